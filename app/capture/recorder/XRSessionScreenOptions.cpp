#include "app/capture/recorder/XRSessionScreenOptions.h"

#include "platform/Assert.h"

#include <cmath>

XRSessionScreenOptions::XRSessionScreenOptions() : XRSessionScreenOptions(std::make_shared<XRScreenRecordingOptions>())
{
}

XRSessionScreenOptions::XRSessionScreenOptions(std::shared_ptr<XRScreenRecordingOptions> options)
    : m_options(std::move(options))
{
    MV_ASSERT(m_options != nullptr);
}

void XRSessionScreenOptions::setRecordingSettings(std::int32_t cameraMode, double framesPerSecond,
                                                  bool displayMovieBounds)
{
    m_options->setInitialCameraMode(cameraMode);
    m_options->setCameraMode(cameraMode);
    m_options->setNumberOfFramesPerSecond(framesPerSecond);
    m_options->setDisplayMovieBounds(displayMovieBounds);
}

void XRSessionScreenOptions::setScreen(std::uint32_t displayID, const QRectF& screenFrame,
                                       const QRectF& globalCaptureRect, bool recordFullRetina, double captureScalePref)
{
    XRScreen screen{displayID, screenFrame, 1.0};
    if (const std::optional<XRScreen> live = XRScreen::screenWithDisplayID(displayID))
        screen.backingScaleFactor = live->backingScaleFactor;
    m_options->setScreen(screen, globalCaptureRect, recordFullRetina, captureScalePref);
}

std::uint32_t XRSessionScreenOptions::displayID() const
{
    const std::optional<XRScreen> screen = m_options->screen();
    return screen ? screen->displayID : 0;
}

QRectF XRSessionScreenOptions::screenFrame() const
{
    const std::optional<XRScreen> screen = m_options->screen();
    return screen ? screen->frame : QRectF();
}

QSize XRSessionScreenOptions::captureSizeInScreenBacking() const
{
    const QRectF backing = m_options->captureRect().captureRectInScreenBacking;
    return QSize(static_cast<int>(std::lround(backing.width())), static_cast<int>(std::lround(backing.height())));
}

void XRSessionScreenOptions::updateGlobalCaptureRectTo(const QRectF& globalCaptureRect)
{
    // The follow-the-mouse camera moves the area before any screen is chosen only by mistake; the record would
    // raise for a missing screen.
    if (m_options->screen())
        m_options->updateGlobalCaptureRectTo(globalCaptureRect);
}

void XRSessionScreenOptions::setContentFilter(bool hideTessaroWindows, std::int64_t recordApplicationsMode,
                                              const QStringList& recordApplicationsList)
{
    XRScreenContentFilterOptions filter;
    filter.setHideTessaroWindows(hideTessaroWindows);
    filter.setRecordApplicationsMode(static_cast<std::uint64_t>(std::max<std::int64_t>(0, recordApplicationsMode)));
    filter.setRecordApplicationsList(recordApplicationsList);
    m_options->setScreenContentFilterOptions(filter);
}

QStringList XRSessionScreenOptions::descriptionLines() const
{
    const auto rect = [](const QRectF& r) {
        return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    const XRCaptureRect capture = m_options->captureRect();
    return {
        QStringLiteral("displayID = %1").arg(displayID()),
        QStringLiteral("screenFrame = %1").arg(rect(screenFrame())),
        QStringLiteral("globalCaptureRect = %1").arg(rect(capture.globalCaptureRect)),
        QStringLiteral("captureRectInScreenBacking = %1").arg(rect(capture.captureRectInScreenBacking)),
        QStringLiteral("captureScale = %1").arg(m_options->captureScale()),
        QStringLiteral("framesPerSecond = %1").arg(m_options->numberOfFramesPerSecond()),
        QStringLiteral("cameraMode = %1").arg(m_options->cameraMode()),
    };
}
