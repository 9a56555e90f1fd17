#include "app/capture/streams/XRScreenAreaReader.h"

#include "app/pixels/XRGeometry.h"
#include "app/pixels/XRPixelBufferUtilities.h"
#include "platform/PixelBufferPool.h"
#include "platform/X11ScreenCapture.h"
#include "platform/X11Screens.h"

#include <algorithm>
#include <cmath>

XRScreenAreaReader::XRScreenAreaReader() = default;
XRScreenAreaReader::~XRScreenAreaReader() = default;

std::unique_ptr<XRScreenAreaReader> XRScreenAreaReader::open(platform::Error* error)
{
    std::unique_ptr<XRScreenAreaReader> reader(new XRScreenAreaReader);
    reader->m_capture = platform::X11ScreenCapture::open(error);
    if (!reader->m_capture)
        return nullptr;
    reader->m_screens = platform::X11Screens::open(error);
    if (!reader->m_screens)
        return nullptr;
    reader->m_monitors = reader->m_screens->monitors();
    return reader;
}

bool XRScreenAreaReader::updateScreens(bool reread)
{
    if (!m_screens->takeConfigurationChanged() && !reread)
        return false;
    return rereadMonitors();
}

bool XRScreenAreaReader::updateScreensIf(bool layoutChanged, bool lookAgain)
{
    if (layoutChanged) {
        m_screens->takeConfigurationChanged();
        return rereadMonitors();
    }
    if (std::optional<std::vector<platform::X11Monitor>> answered = m_screens->takeRequestedMonitors())
        return adoptMonitors(std::move(*answered));
    if (lookAgain)
        m_screens->requestMonitors();
    return false;
}

bool XRScreenAreaReader::rereadMonitors()
{
    return adoptMonitors(m_screens->monitors());
}

bool XRScreenAreaReader::adoptMonitors(std::vector<platform::X11Monitor> monitors)
{
    const bool changed = !std::equal(monitors.begin(), monitors.end(), m_monitors.begin(), m_monitors.end(),
                                     [](const platform::X11Monitor& a, const platform::X11Monitor& b) {
                                         return a.displayID == b.displayID && a.geometry == b.geometry;
                                     });
    m_monitors = std::move(monitors);
    return changed;
}

bool XRScreenAreaReader::hasDisplay(std::uint32_t displayID) const
{
    return std::any_of(m_monitors.begin(), m_monitors.end(),
                       [&](const platform::X11Monitor& m) { return m.displayID == displayID; });
}

QRect XRScreenAreaReader::x11RectForArea(std::uint32_t displayID, const QRectF& area) const
{
    const auto monitor = std::find_if(m_monitors.begin(), m_monitors.end(),
                                      [&](const platform::X11Monitor& m) { return m.displayID == displayID; });
    if (monitor == m_monitors.end())
        return QRect();
    // Screen-local bottom-left points → global → X11, through the one conversion.
    const QRect primary = m_monitors.front().geometry;
    const QRectF screenFrame = platform::X11Screens::globalRectFromX11(QRectF(monitor->geometry), primary);
    const QRectF local = area.isEmpty() ? QRectF(QPointF(0, 0), screenFrame.size()) : area;
    return platform::X11Screens::x11RectFromGlobal(local.translated(screenFrame.topLeft()), primary)
        .toAlignedRect()
        .intersected(monitor->geometry);
}

platform::PixelBufferRef XRScreenAreaReader::readChanges(const QRect& x11Rect, const platform::PixelBuffer& previous,
                                                         const std::vector<QRect>& changed, platform::Error* error)
{
    return m_capture->captureChanges(x11Rect, previous, changed, error);
}

const std::vector<QRect>* XRScreenAreaReader::changesOfLastRead() const
{
    return m_capture->changesOfLastImage();
}

platform::PixelBufferRef XRScreenAreaReader::read(const QRect& x11Rect, double scale, platform::Error* error)
{
    if (x11Rect.isEmpty()) {
        platform::fail(error, platform::X11Connection::makeError(platform::kX11ErrorRectangleOutsideScreen,
                                                                 QStringLiteral("The area lies off the display.")));
        return nullptr;
    }
    platform::PixelBufferRef image = m_capture->captureImage(x11Rect, error);
    if (!image)
        return nullptr;
    if (std::lround(scale * 1000) == 1000)
        return image;
    const QSize scaled = XRSizeScaledLikeAVFoundation(QSizeF(x11Rect.size()), scale).toSize();
    if (scaled.isEmpty() || !platform::PixelBufferPool::poolOfSize(m_scaledPool, scaled.width(), scaled.height())) {
        platform::fail(error, platform::X11Connection::makeError(platform::kX11ErrorRectangleOutsideScreen,
                                                                 QStringLiteral("The scaled area is empty.")));
        return nullptr;
    }
    platform::PixelBufferRef result =
        XRResizePixelBuffer(image, 0, scaled.width(), scaled.height(), m_scaledPool, nullptr);
    if (!result)
        platform::fail(error, platform::X11Connection::makeError(platform::kX11ErrorSharedMemory,
                                                                 QStringLiteral("No scaled image buffer is free.")));
    return result;
}
