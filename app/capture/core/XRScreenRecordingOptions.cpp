#include "app/capture/core/XRScreenRecordingOptions.h"

#include "app/store/options/XRExportDataRates.h"
#include "app/store/codec/XRVTFormatDescription.h"
#include "platform/Assert.h"
#include "platform/Exception.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kMaximumCaptureScale = 1.00001;
constexpr double kPresetScaleStep = 0.00001;

// The platform-like scaling (the height follows the rounded width), kept defined for empty sizes, whose aspect
// ratio would divide by zero.
QSizeF scaledSize(const QSizeF& size, double scale)
{
    if (size.width() > 0 && size.height() > 0)
        return QSizeF(std::round(scale * size.width()), std::round(std::round(scale * size.width()) /
                                                                   (size.width() / size.height())));
    return QSizeF(std::round(scale * std::max(0.0, size.width())), std::round(scale * std::max(0.0, size.height())));
}

std::int32_t toInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    return std::int32_t(std::clamp(value, double(std::numeric_limits<std::int32_t>::min()),
                                   double(std::numeric_limits<std::int32_t>::max())));
}

bool fitsIn(const QSizeF& size, const QSizeF& box)
{
    return size.width() <= box.width() && size.height() <= box.height();
}

// The largest scale, from the ratio of the sides down in steps of 0.00001, whose scaled size fits the box.
double presetScale(const QSizeF& size, const QSizeF& box)
{
    if (fitsIn(size, box))
        return 1.0;
    double scale = std::min(box.width() / size.width(), box.height() / size.height());
    while (scale > 0 && !fitsIn(scaledSize(size, scale), box))
        scale -= kPresetScaleStep;
    return scale;
}

}  // namespace

const MVObservableClass& XRScreenRecordingOptions::staticObservableClass()
{
    static const MVObservableClass cls =
        MVObservableClass("XRScreenRecordingOptions", &MVObservable::staticObservableClass())
            .property(kCaptureRectKey, [](const MVObservable& object) {
                const XRCaptureRect rect = static_cast<const XRScreenRecordingOptions&>(object).captureRect();
                return QVariant(QVariantMap{{QStringLiteral("globalCaptureRect"), rect.globalCaptureRect},
                                            {QStringLiteral("captureRectInScreenBacking"),
                                             rect.captureRectInScreenBacking}});
            });
    return cls;
}

QRectF XRScreenRecordingOptions::integerizeGlobalCaptureRect(const QRectF& rect)
{
    return QRectF(std::floor(rect.x()), std::floor(rect.y()), std::round(rect.width()), std::round(rect.height()));
}

double XRScreenRecordingOptions::calculateActualCaptureScale(const XRScreen& screen, const QRectF& globalCaptureRect,
                                                             bool recordFullRetina, double captureScalePref)
{
    const QRectF rect = integerizeGlobalCaptureRect(globalCaptureRect);
    const QSizeF size = (recordFullRetina || screen.backingScaleFactor <= 1.0)
                            ? screen.convertRectToBacking(rect).size()
                            : rect.size();
    double scale = captureScalePref;
    if (std::isfinite(captureScalePref)) {
        const double preset =
            captureScalePref < 101 ? std::round(100 * captureScalePref) : std::round(captureScalePref);
        if (preset == 100)
            scale = 1.0;
        else if (preset == 720)
            scale = presetScale(size, QSizeF(1280, 720));
        else if (preset == 1080)
            scale = presetScale(size, QSizeF(1920, 1080));
    }
    // The preference comes from the user defaults, which anyone can edit: a value the area selection never
    // writes records at full size instead of ending the application.
    if (!(scale > 0.0 && scale <= kMaximumCaptureScale)) {
        MVLog(2, "[XRScreenRecordingOptions] capture scale preference %g gives the scale %g, outside (0, 1]: "
                 "recording at 1.0",
              captureScalePref, scale);
        return 1.0;
    }
    return scale;
}

XRCaptureRect XRScreenRecordingOptions::calculateCaptureRect(const std::optional<XRScreen>& screen,
                                                             const QRectF& globalCaptureRect, bool recordFullRetina,
                                                             double captureScale)
{
    MV_METHOD_ASSERT(screen.has_value(), QStringLiteral("Screen cannot be nil."));
    XRCaptureRect result;
    result.globalCaptureRect = integerizeGlobalCaptureRect(globalCaptureRect);
    const QRectF local = result.globalCaptureRect.translated(-screen->frame.topLeft());
    const QRectF backing = recordFullRetina ? screen->convertRectToBacking(local) : local;
    const QSizeF size = scaledSize(backing.size(), captureScale);
    result.captureRectInScreenBacking = QRectF(std::floor(captureScale * backing.x()),
                                               std::floor(captureScale * backing.y()), size.width(), size.height());
    return result;
}

void XRScreenRecordingOptions::setScreen(const std::optional<XRScreen>& screen, const QRectF& globalCaptureRect,
                                         bool recordFullRetina, double captureScalePref)
{
    MV_METHOD_ASSERT(screen.has_value(), QStringLiteral("Screen cannot be nil."));
    const double scale = calculateActualCaptureScale(*screen, globalCaptureRect, recordFullRetina, captureScalePref);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_screen = screen;
        m_initialScreenFrame = screen->frame;
        m_recordFullRetina = recordFullRetina;
        m_captureScalePref = captureScalePref;
        m_captureScale = scale;
    }
    updateGlobalCaptureRectTo(globalCaptureRect);
}

void XRScreenRecordingOptions::updateGlobalCaptureRectTo(const QRectF& globalCaptureRect)
{
    std::optional<XRScreen> screen;
    bool recordFullRetina = false;
    double scale = 1.0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        screen = m_screen;
        recordFullRetina = m_recordFullRetina;
        scale = m_captureScale;
    }
    const XRCaptureRect rect = calculateCaptureRect(screen, globalCaptureRect, recordFullRetina, scale);
    willChangeValueForKey(kCaptureRectKey);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_captureRect = rect;
    }
    didChangeValueForKey(kCaptureRectKey);
}

XRCaptureRect XRScreenRecordingOptions::captureRect() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_captureRect;
}

QSize XRScreenRecordingOptions::expectedPixelDimensions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    MV_ASSERT(m_screen.has_value());
    const QSizeF size = m_initialCameraMode != 0 ? m_screen->frame.size() : m_captureRect.globalCaptureRect.size();
    const double backing = m_screen->backingScaleFactor;
    double factor = 1.0;
    if (backing > 1.0 && !m_recordFullRetina)
        factor = 1.0 / backing;
    if (std::round(100 * m_captureScale) != 100)
        factor *= m_captureScale;
    const QSizeF scaled = scaledSize(size, factor * backing);
    return QSize(toInt32(scaled.width()), toInt32(scaled.height()));
}

void XRScreenRecordingOptions::setVideoCodecFromPreferences()
{
    const QSize dimensions = expectedPixelDimensions();
    platform::UserDefaultsStore& defaults = platform::UserDefaultsStore::standard();
    // Always back to the dirty-rectangle codec: only a launch argument, which the defaults search first, picks
    // another one.
    defaults.setValue(kVideoRecordingCompressionKey, 1);
    const qint64 compression = defaults.integerForKey(kVideoRecordingCompressionKey);

    std::uint32_t codec = XRVTFormatDescription::kCodecTypePLJ1;
    QVariantMap options;
    const bool hardware = XRMacSupportsHWAcceleratedVideoCompression();
    if (compression == 3 && hardware) {
        codec = XRVTFormatDescription::kCodecTypeProRes4444;
    } else if (compression != 1 && compression != 3 && hardware) {
        if (dimensions.width() <= 4096 && dimensions.height() <= 2304)
            codec = XRVTFormatDescription::kCodecTypeH264;
        else if (XRMacSupportsHWAcceleratedHEVC())
            codec = XRVTFormatDescription::kCodecTypeHEVC;
    }
    if (codec == XRVTFormatDescription::kCodecTypePLJ1)
        options.insert(kRecordingQualityLevelOptionKey, defaults.integerForKey(kRecordingQualityLevelKey));
    setVideoCodec(codec, options);
}

std::uint32_t XRScreenRecordingOptions::videoCodec()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_videoCodec != 0)
            return m_videoCodec;
    }
    setVideoCodecFromPreferences();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_videoCodec;
}

QVariantMap XRScreenRecordingOptions::videoCodecOptions()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_videoCodecOptions)
            return *m_videoCodecOptions;
    }
    setVideoCodecFromPreferences();
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_videoCodecOptions.value_or(QVariantMap());
}

void XRScreenRecordingOptions::setVideoCodec(std::uint32_t codec, const QVariantMap& options)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_videoCodec = codec;
    m_videoCodecOptions = options;
}
