#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QProgressBar;
class XRRemoteController;

// The group row of the remote pane's list: its progress indicator spins while the computer advertises, for as
// long as the row is shown.
class PLRRemoteGroupTableCellView : public QWidget
{
    Q_OBJECT

public:
    // `link` null: the application's link.
    explicit PLRRemoteGroupTableCellView(XRRemoteController* link = nullptr, QWidget* parent = nullptr);

    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    bool isAnimating() const { return m_animating; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void setAnimating(bool animating);

    QPointer<XRRemoteController> m_link;
    QProgressBar* m_progressIndicator;
    QMetaObject::Connection m_binding;
    bool m_animating = false;
};
