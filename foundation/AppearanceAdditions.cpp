#include "foundation/AppearanceAdditions.h"

#include <QGuiApplication>
#include <QPalette>

namespace appkit {

bool mv_isDark(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

bool mv_isDark()
{
    if (!qGuiApp)
        return false;
    return mv_isDark(QGuiApplication::palette());
}

bool mv_hasReducedTransparency()
{
    return false;
}

}  // namespace appkit
