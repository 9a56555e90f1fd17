#include "app/capture/core/XRScreen.h"

#include "platform/X11Screens.h"

QRectF XRScreen::convertRectToBacking(const QRectF& rect) const
{
    const double b = backingScaleFactor;
    return QRectF(rect.x() * b, rect.y() * b, rect.width() * b, rect.height() * b);
}

std::vector<XRScreen> XRScreen::screens(const platform::X11Screens& x11Screens)
{
    const std::vector<platform::X11Monitor> monitors = x11Screens.monitors();
    const QRect primary = monitors.front().geometry;
    std::vector<XRScreen> result;
    result.reserve(monitors.size());
    for (const platform::X11Monitor& monitor : monitors)
        result.push_back({monitor.displayID, platform::X11Screens::globalRectFromX11(monitor.geometry, primary), 1.0});
    return result;
}

std::vector<XRScreen> XRScreen::screens(platform::Error* error)
{
    const std::unique_ptr<platform::X11Screens> x11Screens = platform::X11Screens::open(error);
    if (!x11Screens)
        return {};
    return screens(*x11Screens);
}

std::optional<XRScreen> XRScreen::screenWithDisplayID(std::uint32_t displayID)
{
    for (const XRScreen& screen : screens(nullptr))
        if (screen.displayID == displayID)
            return screen;
    return std::nullopt;
}
