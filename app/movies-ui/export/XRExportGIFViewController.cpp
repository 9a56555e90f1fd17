#include "app/movies-ui/export/XRExportGIFViewController.h"

#include "platform/Log.h"

#include <algorithm>

namespace {

const QString kColorStrategyKey = QStringLiteral("colorStrategy");
const QString kDitheringKey = QStringLiteral("dithering");
const QString kLoopingKey = QStringLiteral("looping");
const QString kDurationOfLastFrameKey = QStringLiteral("durationOfLastFrame");

}  // namespace

XRExportGIFViewController::XRExportGIFViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : XRExporterViewController(std::move(movie), parent)
{
}

QString XRExportGIFViewController::colorStrategyText(unsigned strategy)
{
    switch (strategy) {
    case GlobalColorMap: return tr("One global color map, using first frame.");
    case ColorMapPerFrame: return tr("Unique color map per frame. (Larger, but best quality.)");
    case WebSafeColors: return tr("\"Web safe\" colors with extra grays.");
    default: return {};
    }
}

void XRExportGIFViewController::setFrameRate(double rate)
{
    m_frameRate = rate < 1 ? 30.0 : rate;
    didChangeValueForKey(QStringLiteral("frameRate"));
}

void XRExportGIFViewController::setColorStrategy(unsigned strategy)
{
    m_colorStrategy = strategy;
    didChangeValueForKey(kColorStrategyKey);
}

void XRExportGIFViewController::setDithering(double dithering)
{
    m_dithering = dithering;
    didChangeValueForKey(kDitheringKey);
}

void XRExportGIFViewController::setLooping(bool looping)
{
    m_looping = looping;
    didChangeValueForKey(kLoopingKey);
}

void XRExportGIFViewController::setDurationOfLastFrame(double seconds)
{
    m_durationOfLastFrame = std::max(0.0, seconds);
    didChangeValueForKey(kDurationOfLastFrameKey);
}

QString XRExportGIFViewController::summary() const
{
    return tr("Export as an animated \".gif\" image, with no audio. %1").arg(colorStrategyText(m_colorStrategy));
}

void XRExportGIFViewController::finalizeExportOptions()
{
    const std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    if (!options)
        return;
    options->setFrameRate(m_frameRate);
    options->setIncludeAudio(false);
    options->setFileExtension(fileExtension());
    options->setGIFOptions({{kColorStrategyKey, m_colorStrategy},
                            {kDitheringKey, m_dithering},
                            {kLoopingKey, m_looping},
                            {kDurationOfLastFrameKey, m_durationOfLastFrame}});
}

void XRExportGIFViewController::setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options)
{
    XRExporterViewController::setExportOptions(options);
    updateInterfaceFromExportOptions();
}

void XRExportGIFViewController::updateInterfaceFromExportOptions()
{
    const std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    const QVariantMap gif = options ? options->GIFOptions() : QVariantMap();
    setFrameRate(options && options->frameRate() >= 1 ? options->frameRate() : 10.0);
    if (gif.contains(kLoopingKey)) {
        setLooping(gif.value(kLoopingKey).toBool());
    } else {
        setLooping(true);
        setDurationOfLastFrame(0);
    }
    unsigned strategy = gif.value(kColorStrategyKey, 0u).toUInt();
    if (strategy > WebSafeColors) {
        MVLog(kMVLogLevelWarning, "GIF: the stored colour strategy %u is not one we know; using one global map", strategy);
        strategy = GlobalColorMap;
    }
    setColorStrategy(strategy);
    setDithering(gif.value(kDitheringKey, 0.0).toDouble());
    setDurationOfLastFrame(gif.value(kDurationOfLastFrameKey, 0.0).toDouble());
}

QStringList XRExportGIFViewController::dependentKeys(const QString& key) const
{
    static const QStringList summaryKeys = {
        kColorStrategyKey, kDitheringKey, kLoopingKey, QStringLiteral("videoSizeOption"), QStringLiteral("videoWidth"),
        QStringLiteral("videoHeight"), QStringLiteral("timeScaleValue"), QStringLiteral("timeScaleOption"),
        QStringLiteral("exportOptions")};
    return summaryKeys.contains(key) ? QStringList{QStringLiteral("summary")} : QStringList{};
}
