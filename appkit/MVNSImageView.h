#pragma once

#include <QByteArray>
#include <QLabel>
#include <QPointer>

// An image view that sends a second action on a double click. Its target is not owned (null sends along the
// responder chain); actions go through the action router. Main thread only.

namespace appkit {

class MVNSImageView : public QLabel
{
    Q_OBJECT
public:
    explicit MVNSImageView(QWidget* parent = nullptr);

    QObject* target() const { return m_target; }
    void setTarget(QObject* target) { m_target = target; }
    QByteArray action() const { return m_action; }
    void setAction(const QByteArray& action) { m_action = action; }
    QByteArray doubleAction() const { return m_doubleAction; }
    void setDoubleAction(const QByteArray& action) { m_doubleAction = action; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointer<QObject> m_target;
    QByteArray m_action;
    QByteArray m_doubleAction;
    bool m_secondClickDown = false;
};

}  // namespace appkit
