#pragma once

#include <QPointer>
#include <QToolButton>

class QMenu;

// The pull-down button of a tab bar that lists the tabs that do not fit. Its menu's first item is the pull-down's
// title and is not shown; the bar fills the rest. The bar's style draws it, or it keeps the platform's look when
// the style declines. Main thread only.

namespace appkit {

class MVTabBarControl;

class MVTabBarOverflowButton : public QToolButton
{
    Q_OBJECT
public:
    explicit MVTabBarOverflowButton(MVTabBarControl* bar);

    MVTabBarControl* tabBar() const { return m_tabBar; }
    // The menu is open.
    bool isMenuOpen() const { return m_isDown; }
    // Opens the menu as a press does.
    void openMenu();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void menuDidEndTracking();

    QPointer<MVTabBarControl> m_tabBar;
    bool m_isDown = false;
};

}  // namespace appkit
