#pragma once

#include "appkit/MVDragEffect.h"

// The drag effect of a tab torn off a tab bar: the inside picture is the tab, the outside picture the window it
// would become. The tab shows while the pointer is over a bar that takes it, or off the usable area of its screen
// (over a panel); the window shows elsewhere. Main thread only.

namespace appkit {

class MVTabBarDragEffect : public MVDragEffect
{
    Q_OBJECT
public:
    static MVTabBarDragEffect* sharedTabBarDragEffect();

    void beginEffectWithTabImage(const QImage& tabImage, const QImage& windowImage, bool assumeInside);
    bool isShowingTab() const { return isInside(); }
    void setShowingTab(bool showing) { setIsInside(showing); }
    bool isInsideTabBar() const { return m_insideTabBar; }
    void setIsInsideTabBar(bool inside) { m_insideTabBar = inside; }
    void updatePosition() override;

    // A picture of the window alone, without its frame.
    static QImage imageForWindow(QWidget* window);

private:
    MVTabBarDragEffect() = default;
    bool m_insideTabBar = false;
};

}  // namespace appkit
