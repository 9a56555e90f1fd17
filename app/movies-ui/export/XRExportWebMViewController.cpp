#include "app/movies-ui/export/XRExportWebMViewController.h"

#include "app/movies-ui/export/XRExportAudioChoices.h"
#include "app/store/options/XRExportDataRates.h"
#include "foundation/MVByteFormatter.h"
#include "platform/Log.h"

#include <algorithm>

namespace {

const QString kCodecKey = QStringLiteral("Codec");
const QString kAverageBitRateKey = QStringLiteral("AverageBitRate");
const QString kBitRateStrategyKey = QStringLiteral("BitRateStrategy");
const QString kPrioritizeSpeedKey = QStringLiteral("PrioritizeEncodingSpeedOverQuality");
const QString kRealTimeKey = QStringLiteral("RealTime");
const QString kMaxKeyFrameIntervalKey = QStringLiteral("MaxKeyFrameInterval");
const QString kVorbisChannelsKey = QStringLiteral("NumberOfChannels");
const QString kVorbisSampleRateKey = QStringLiteral("SampleRate");
const QString kVorbisBitRateKey = QStringLiteral("BitRate");
constexpr quint32 kCodecVP8 = 0x56503830;   // 'VP80'
constexpr quint32 kCodecVP9 = 0x56503930;   // 'VP90'
constexpr quint32 kPixelFormat420v = 0x34323076;  // '420v'

}  // namespace

XRExportWebMViewController::XRExportWebMViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : XRExporterViewController(std::move(movie), parent)
{
    resetToDefaults();
}

QList<QPair<int, QString>> XRExportWebMViewController::videoEncoderItems()
{
    return {{VP8, QStringLiteral("VP8")}, {VP9, QStringLiteral("VP9")}};
}

void XRExportWebMViewController::setVideoEncoder(int encoder)
{
    m_videoEncoder = encoder;
    didChangeValueForKey(QStringLiteral("videoEncoder"));
}

void XRExportWebMViewController::setUseVideoDataRate(bool use)
{
    m_useVideoDataRate = use;
    didChangeValueForKey(QStringLiteral("useVideoDataRate"));
}

void XRExportWebMViewController::setVideoQuality(double quality)
{
    m_videoQuality = std::clamp(quality, 0.0, 1.0);
    didChangeValueForKey(QStringLiteral("videoQuality"));
}

double XRExportWebMViewController::videoDataRate() const
{
    if (m_useVideoDataRate)
        return m_videoDataRate;
    const QSizeF size = exportOptions() ? exportOptions()->videoSize() : QSizeF();
    return XRExportAVFStandardH264VideoDataRateForQuality(int(size.width()), int(size.height()), m_videoQuality, m_frameRate);
}

void XRExportWebMViewController::setVideoDataRate(double rate)
{
    m_videoDataRate = std::clamp(rate, 1.0, 100.0);
    didChangeValueForKey(QStringLiteral("videoDataRate"));
}

void XRExportWebMViewController::setFrameRate(double rate)
{
    m_frameRate = rate < 1 ? 30.0 : rate;
    didChangeValueForKey(QStringLiteral("frameRate"));
}

void XRExportWebMViewController::setUseManualKeyframing(bool manual)
{
    m_useManualKeyframing = manual;
    didChangeValueForKey(QStringLiteral("useManualKeyframing"));
}

void XRExportWebMViewController::setKeyframeRate(double rate)
{
    m_keyframeRate = std::clamp(rate, 0.0, m_keyframeRateIsSeconds ? 60.0 : 3600.0);
    didChangeValueForKey(QStringLiteral("keyframeRate"));
}

void XRExportWebMViewController::setKeyframeRateIsSeconds(bool seconds)
{
    m_keyframeRateIsSeconds = seconds;
    didChangeValueForKey(QStringLiteral("keyframeRateIsSeconds"));
}

void XRExportWebMViewController::setPrioritizeSpeed(bool prioritize)
{
    m_prioritizeSpeed = prioritize;
    didChangeValueForKey(QStringLiteral("prioritizeSpeed"));
}

void XRExportWebMViewController::setAudioEncoder(unsigned encoder)
{
    m_audioEncoder = encoder;
    didChangeValuesForKeys({QStringLiteral("audioEncoder"), QStringLiteral("validAudioSampleRates")});
    ensureValidAudioSampleRateChosen();
}

void XRExportWebMViewController::setAudioSampleRate(unsigned rate)
{
    m_audioSampleRate = rate;
    didChangeValuesForKeys({QStringLiteral("audioSampleRate"), QStringLiteral("validAudioBitRates")});
    ensureValidAudioBitRateChosen();
}

void XRExportWebMViewController::setAudioBitRate(unsigned rate)
{
    m_audioBitRate = rate;
    didChangeValueForKey(QStringLiteral("audioBitRate"));
}

void XRExportWebMViewController::setKeepAudioTracksSeparate(bool keep)
{
    m_keepAudioTracksSeparate = keep;
    didChangeValueForKey(QStringLiteral("keepAudioTracksSeparate"));
}

QList<unsigned> XRExportWebMViewController::validAudioSampleRates() const
{
    return m_audioEncoder == kVorbis ? XRExportAudioChoices::uncompressedSampleRates() : QList<unsigned>{};
}

QList<unsigned> XRExportWebMViewController::validAudioBitRates() const
{
    return m_audioEncoder == kVorbis ? XRExportAudioChoices::bitRatesForSampleRate(m_audioSampleRate) : QList<unsigned>{};
}

void XRExportWebMViewController::ensureValidAudioSampleRateChosen()
{
    const unsigned chosen = XRExportAudioChoices::chooseValue(validAudioSampleRates(), m_audioSampleRate, 48000);
    if (chosen != m_audioSampleRate)
        setAudioSampleRate(chosen);
    ensureValidAudioBitRateChosen();
}

void XRExportWebMViewController::ensureValidAudioBitRateChosen()
{
    const unsigned chosen = XRExportAudioChoices::chooseValue(bitRateItems(), m_audioBitRate, 128);
    if (chosen != m_audioBitRate)
        setAudioBitRate(chosen);
}

int XRExportWebMViewController::exportWidth() const { return exportOptions() ? int(exportOptions()->videoWidth()) : 0; }
int XRExportWebMViewController::exportHeight() const { return exportOptions() ? int(exportOptions()->videoHeight()) : 0; }

QString XRExportWebMViewController::videoQualityDisplayString() const
{
    const double q = m_videoQuality;
    const char* label = q < 0.25 ? "Least" : q < 0.5 ? "Low" : q < 0.75 ? "Med" : q < 1 ? "High" : "Best";
    return QStringLiteral("%1 (%2)").arg(tr(label), QString::asprintf("%.1f Mbps", videoDataRate()));
}

QString XRExportWebMViewController::keyframeRateUnitDisplayString() const
{
    return m_keyframeRateIsSeconds ? tr("seconds") : tr("frames");
}

bool XRExportWebMViewController::shouldShowMaxDimensionsWarning() const
{
    return (m_videoEncoder == VP8 || m_videoEncoder == VP9)
        && (exportWidth() > kMaxDimension || exportHeight() > kMaxDimension);
}

QString XRExportWebMViewController::maxDimensionsAlertMessage() const
{
    return tr("The exported video's resolution (%1 x %2) is too large for the codec.").arg(exportWidth()).arg(exportHeight());
}

QString XRExportWebMViewController::maxDimensionsAlertInformativeText() const
{
    return tr("Either export the recording with video dimensions equal to or smaller than (16384 × 16384), or choose a "
              "different format and codec supports a larger resolution.");
}

quint64 XRExportWebMViewController::estimatedFileSize() const
{
    const double seconds = scaledTrimmedDuration();
    double bytes = videoDataRate() * 0.125 * 1024 * 1024 * seconds;
    if (capturedMovie() && capturedMovie()->hasAudio())
        bytes += double(audioDataRate()) * 0.125 * 1024 * seconds;
    return bytes > 0 ? quint64(bytes) : 0;
}

QString XRExportWebMViewController::summary() const
{
    // Named as the pop-ups name them; a line that began " at 8.0 mbps" read as a word gone missing.
    const QString video = m_videoEncoder == VP9 ? QStringLiteral("VP9") : QStringLiteral("VP8");
    const QString size = MVByteFormatter().stringForObjectValue(QVariant::fromValue(estimatedFileSize()));
    if (capturedMovie() && capturedMovie()->hasAudio())
        return video + QString::asprintf(" at %.1f mbps\nVorbis at %d kbps\n~", videoDataRate(), int(audioDataRate()))
            + size + QStringLiteral(" max file size.");
    return video + QString::asprintf(" at %.1f mbps\n~", videoDataRate()) + size + QStringLiteral(" max file size.");
}

QVariantMap XRExportWebMViewController::videoSettings() const
{
    QVariantMap settings;
    settings.insert(kCodecKey, m_videoEncoder == VP8 ? kCodecVP8 : kCodecVP9);
    settings.insert(kAverageBitRateKey, quint32(videoDataRate() * 1024 * 1024));
    settings.insert(kBitRateStrategyKey, 0u);
    settings.insert(kPrioritizeSpeedKey, m_prioritizeSpeed);
    settings.insert(kRealTimeKey, false);
    if (m_useManualKeyframing)
        settings.insert(kMaxKeyFrameIntervalKey,
                        quint32(m_keyframeRateIsSeconds ? m_keyframeRate * m_frameRate : m_keyframeRate));
    return settings;
}

QVariantMap XRExportWebMViewController::audioSettings() const
{
    QVariantMap settings{{kVorbisChannelsKey, 2u}, {kVorbisSampleRateKey, m_audioSampleRate}};
    if (m_audioBitRate != 0) {
        settings.insert(kVorbisBitRateKey, m_audioBitRate * 1000);
        settings.insert(kBitRateStrategyKey, 0u);
    } else {
        settings.insert(kBitRateStrategyKey, 2u);
    }
    return settings;
}

void XRExportWebMViewController::finalizeExportOptions()
{
    const std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    if (!options)
        return;
    QVariantMap webm;
    webm.insert(XRWebMOptionFileTypeKey, fileType());
    webm.insert(XRWebMOptionVideoSettingsKey, videoSettings());
    webm.insert(XRWebMOptionAudioSettingsKey, audioSettings());
    webm.insert(XRWebMOptionPreferredPixelFormatKey,
                quint32(m_videoEncoder == VP8 || m_videoEncoder == VP9 ? kPixelFormat420v : 0));
    webm.insert(QStringLiteral("videoEncoder"), m_videoEncoder);
    webm.insert(QStringLiteral("useVideoDataRate"), m_useVideoDataRate);
    webm.insert(QStringLiteral("videoQuality"), m_videoQuality);
    webm.insert(QStringLiteral("useManualKeyframing"), m_useManualKeyframing);
    webm.insert(QStringLiteral("keyframeRate"), m_keyframeRate);
    webm.insert(QStringLiteral("keyframeRateIsSeconds"), m_keyframeRateIsSeconds);
    webm.insert(QStringLiteral("audioEncoder"), m_audioEncoder);
    webm.insert(QStringLiteral("audioSampleRate"), m_audioSampleRate);
    webm.insert(QStringLiteral("audioBitRate"), m_audioBitRate);
    options->setWebMOptions(webm);
    options->setFrameRate(m_frameRate);
    options->setIncludeAudio(options->canIncludeAudioWhenTimeScaled());
    options->setFileExtension(fileExtension());
    options->setKeepAudioTracksSeparate(false);
}

void XRExportWebMViewController::resetToDefaults()
{
    setVideoEncoder(VP8);
    setUseVideoDataRate(false);
    setVideoQuality(0.75);
    setVideoDataRate(20);
    setFrameRate(30);
    setUseManualKeyframing(false);
    setKeyframeRateIsSeconds(true);
    setKeyframeRate(5);
    setPrioritizeSpeed(false);
    setAudioEncoder(kVorbis);
    setAudioSampleRate(48000);
    setAudioBitRate(128);
    setKeepAudioTracksSeparate(false);
}

void XRExportWebMViewController::setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options)
{
    XRExporterViewController::setExportOptions(options);
    updateInterfaceFromExportOptions();
}

void XRExportWebMViewController::updateInterfaceFromExportOptions()
{
    const std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    const QVariantMap webm = options ? options->WebMOptions() : QVariantMap();
    if (webm.isEmpty()) {
        resetToDefaults();
        return;
    }
    if (webm.contains(QStringLiteral("videoEncoder"))) {
        const int encoder = webm.value(QStringLiteral("videoEncoder")).toInt();
        if (encoder != VP8 && encoder != VP9) {
            MVLog(kMVLogLevelWarning, "WebM: the stored video encoder %d is not one we know; using VP8", encoder);
            setVideoEncoder(VP8);
        } else {
            setVideoEncoder(encoder);
        }
    }
    setUseVideoDataRate(webm.value(QStringLiteral("useVideoDataRate")).toBool());
    const QVariantMap video = webm.value(XRWebMOptionVideoSettingsKey).toMap();
    if (webm.contains(QStringLiteral("videoDataRate")))
        setVideoDataRate(webm.value(QStringLiteral("videoDataRate")).toDouble());
    else if (video.contains(kAverageBitRateKey))
        setVideoDataRate(double(video.value(kAverageBitRateKey).toULongLong() >> 20));
    if (webm.contains(QStringLiteral("videoQuality")))
        setVideoQuality(webm.value(QStringLiteral("videoQuality")).toDouble());
    if (options->frameRate() >= 1)
        setFrameRate(options->frameRate());
    else
        setFrameRate(capturedMovie() && capturedMovie()->captureRate() >= 31 ? 60 : 30);
    setUseManualKeyframing(webm.value(QStringLiteral("useManualKeyframing")).toBool());
    if (m_useManualKeyframing) {
        setKeyframeRateIsSeconds(webm.value(QStringLiteral("keyframeRateIsSeconds")).toBool());
        setKeyframeRate(webm.value(QStringLiteral("keyframeRate")).toDouble());
    }
    setPrioritizeSpeed(video.value(kPrioritizeSpeedKey, false).toBool());
    if (webm.contains(QStringLiteral("audioEncoder"))) {
        const unsigned encoder = webm.value(QStringLiteral("audioEncoder")).toUInt();
        if (encoder != kVorbis)
            MVLog(kMVLogLevelWarning, "WebM: the stored audio encoder %u is not one we know; using Vorbis", encoder);
        m_audioEncoder = kVorbis;
    }
    if (webm.contains(QStringLiteral("audioSampleRate")))
        m_audioSampleRate = webm.value(QStringLiteral("audioSampleRate")).toUInt();
    if (webm.contains(QStringLiteral("audioBitRate")))
        m_audioBitRate = webm.value(QStringLiteral("audioBitRate")).toUInt();
    setKeepAudioTracksSeparate(options->keepAudioTracksSeparate());
    didChangeValuesForKeys({QStringLiteral("audioEncoder"), QStringLiteral("audioSampleRate"), QStringLiteral("audioBitRate")});
    ensureValidAudioSampleRateChosen();
}

QStringList XRExportWebMViewController::dependentKeys(const QString& key) const
{
    static const QHash<QString, QStringList> dependencies = {
        {QStringLiteral("useVideoDataRate"), {QStringLiteral("videoDataRate")}},
        {QStringLiteral("videoQuality"), {QStringLiteral("videoDataRate"), QStringLiteral("videoQualityDisplayString")}},
        {QStringLiteral("frameRate"), {QStringLiteral("videoDataRate"), QStringLiteral("videoQualityDisplayString"), QStringLiteral("summary")}},
        {QStringLiteral("videoDataRate"), {QStringLiteral("videoQualityDisplayString"), QStringLiteral("summary")}},
        {QStringLiteral("audioEncoder"), {QStringLiteral("audioDataRate")}},
        {QStringLiteral("audioSampleRate"), {QStringLiteral("audioDataRate")}},
        {QStringLiteral("audioBitRate"), {QStringLiteral("audioDataRate")}},
        {QStringLiteral("audioDataRate"), {QStringLiteral("summary")}},
        {QStringLiteral("keyframeRateIsSeconds"), {QStringLiteral("keyframeRateUnitDisplayString")}},
        {QStringLiteral("videoEncoder"), {QStringLiteral("shouldShowMaxDimensionsWarning")}},
        {QStringLiteral("videoWidth"), {QStringLiteral("shouldShowMaxDimensionsWarning"), QStringLiteral("videoDataRate"), QStringLiteral("summary")}},
        {QStringLiteral("videoHeight"), {QStringLiteral("shouldShowMaxDimensionsWarning"), QStringLiteral("videoDataRate"), QStringLiteral("summary")}},
        {QStringLiteral("videoSizeOption"), {QStringLiteral("videoDataRate"), QStringLiteral("summary")}},
        {QStringLiteral("timeScaleValue"), {QStringLiteral("summary")}},
        {QStringLiteral("timeScaleOption"), {QStringLiteral("summary")}},
        {QStringLiteral("shouldShowMaxDimensionsWarning"), {QStringLiteral("exportOptionsAreValid")}},
        {QStringLiteral("exportOptions"), {QStringLiteral("shouldShowMaxDimensionsWarning"), QStringLiteral("videoDataRate")}},
    };
    return dependencies.value(key);
}
