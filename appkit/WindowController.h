#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// The owner of one window: shows it, and follows it in the responder chain. The window is owned by the
// controller (deleted with it) unless taken back with setWindow(nullptr). Main thread only.

namespace appkit {

class WindowController : public QObject
{
    Q_OBJECT
public:
    explicit WindowController(QWidget* window = nullptr, QObject* parent = nullptr);
    ~WindowController() override;

    QWidget* window() const { return m_window; }
    void setWindow(QWidget* window);
    // The controller that owns `window`, or null.
    static WindowController* windowControllerOf(const QWidget* window);

public slots:
    virtual void showWindow(QObject* sender = nullptr);
    virtual void close();

protected:
    // Called when a window is set, for subclasses that build it lazily or hook its events.
    virtual void windowDidLoad() {}

private:
    QPointer<QWidget> m_window;
};

}  // namespace appkit
