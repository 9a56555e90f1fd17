#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// A view controller that links itself into the responder chain behind its view: view, controller, then whatever
// followed the view. When the view leaves its parent (its next responder becomes none) the chain ends at the
// controller. Main thread only.

namespace appkit {

class MVChainedViewController : public QObject
{
    Q_OBJECT
public:
    explicit MVChainedViewController(QObject* parent = nullptr);
    ~MVChainedViewController() override;

    QWidget* view() const { return m_view; }
    void setView(QWidget* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void unlinkView();
    void relink();

    QPointer<QWidget> m_view;
};

}  // namespace appkit
