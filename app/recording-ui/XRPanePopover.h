#pragma once

// The record pane's popovers: a dark, transient window (Qt::Popup) that holds one content widget beside the
// control it belongs to, on that control's right edge, and closes when the user clicks elsewhere or presses
// Escape. A detachable one carries a pin button; pressing it closes the popover with the reason Detached, and its
// owner moves the content into a window of its own. Main thread only.

#include <QPointer>
#include <QWidget>

class QToolButton;

class XRPanePopover : public QWidget
{
    Q_OBJECT
public:
    enum class CloseReason { Standard, Detached };

    explicit XRPanePopover(bool detachable, QWidget* parent = nullptr);

    // The popover takes the widget as its child; the previous content is handed back to no one (kept by its owner).
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return m_content; }
    QToolButton* pinButton() const { return m_pin; }

    // Next to `anchor`'s right edge, vertically centred on it, kept on the anchor's screen.
    void showRelativeTo(QWidget* anchor);
    void detach();
    bool isDetachable() const { return m_pin != nullptr; }

signals:
    void closed(XRPanePopover::CloseReason reason);

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_content;
    QToolButton* m_pin = nullptr;
    bool m_detaching = false;
};
