#include "appkit/MVTabBarDragEffect.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace appkit {

MVTabBarDragEffect* MVTabBarDragEffect::sharedTabBarDragEffect()
{
    static MVTabBarDragEffect* effect = new MVTabBarDragEffect;
    return effect;
}

void MVTabBarDragEffect::beginEffectWithTabImage(const QImage& tabImage, const QImage& windowImage, bool assumeInside)
{
    m_insideTabBar = assumeInside;
    beginEffect(tabImage, windowImage, assumeInside);
}

void MVTabBarDragEffect::updatePosition()
{
    const QPoint pointer = pointerLocation();
    bool showTab = m_insideTabBar;
    if (!showTab) {
        // Off the usable area (over a panel) the tab cannot become a window there, so the tab shows.
        if (const QScreen* screen = QGuiApplication::screenAt(pointer))
            showTab = !screen->availableGeometry().contains(pointer);
    }
    setIsInside(showTab);
    MVDragEffect::updatePosition();
}

QImage MVTabBarDragEffect::imageForWindow(QWidget* window)
{
    if (!window)
        return {};
    return window->grab().toImage();
}

}  // namespace appkit
