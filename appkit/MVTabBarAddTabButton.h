#pragma once

#include <QAbstractButton>
#include <QPointer>

// The add-tab button at the right end of a tab bar. It keeps only the pointer state the bar's style draws from;
// the bar frames it, shows it when its delegate can add tabs, and is its target. Main thread only.

namespace appkit {

class MVTabBarControl;

class MVTabBarAddTabButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit MVTabBarAddTabButton(MVTabBarControl* bar);

    MVTabBarControl* tabBar() const { return m_tabBar; }
    // The pointer is over the button. A move of the button keeps it until the pointer next leaves or enters.
    bool isRollover() const { return m_isRollover; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QPointer<MVTabBarControl> m_tabBar;
    bool m_isRollover = false;
};

}  // namespace appkit
