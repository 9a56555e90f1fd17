#include "app/movies-ui/export/XRExportGeneralViewController.h"

#include "app/export/encoders/PLVideoSettings.h"
#include "app/export/support/XRAssetWriter.h"
#include "app/store/options/XRExportDataRates.h"
#include "foundation/MVByteFormatter.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kVideoEncoderKey = QStringLiteral("videoEncoder");
const QString kVideoQualityStrategyKey = QStringLiteral("videoQualityStrategy");
const QString kVideoQualityKey = QStringLiteral("videoQuality");
const QString kVideoDataRateKey = QStringLiteral("videoDataRate");
const QString kUseManualKeyframingKey = QStringLiteral("useManualKeyframing");
const QString kKeyframeRateKey = QStringLiteral("keyframeRate");
const QString kKeyframeRateIsSecondsKey = QStringLiteral("keyframeRateIsSeconds");
const QString kAudioEncoderKey = QStringLiteral("audioEncoder");
const QString kAudioSampleRateKey = QStringLiteral("audioSampleRate");
const QString kAudioBitRateKey = QStringLiteral("audioBitRate");
const QString kProresCodecKey = QStringLiteral("proresCodec");
const QString kUseVideoDataRateKey = QStringLiteral("useVideoDataRate");
constexpr std::uint32_t kPixelFormatBGRA = 0x42475241;  // 'BGRA'

}  // namespace

QString AVVideoCodecFromXRExportAVFVideoEncoder(unsigned encoder)
{
    using namespace PLVideoSettings;
    switch (encoder) {
    case XRExportAVFVideoEncoderH264: return AVVideoCodecTypeH264;
    case XRExportAVFVideoEncoderProRes4444: return AVVideoCodecTypeAppleProRes4444;
    case XRExportAVFVideoEncoderProRes422: return AVVideoCodecTypeAppleProRes422;
    case XRExportAVFVideoEncoderHEVC: return AVVideoCodecTypeHEVC;
    case XRExportAVFVideoEncoderProRes422HQ: return AVVideoCodecTypeAppleProRes422HQ;
    case XRExportAVFVideoEncoderProRes422LT: return AVVideoCodecTypeAppleProRes422LT;
    case XRExportAVFVideoEncoderProRes422Proxy: return AVVideoCodecTypeAppleProRes422Proxy;
    default: return {};
    }
}

XRExportGeneralViewController::XRExportGeneralViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : XRExporterViewController(std::move(movie), parent), m_fileType(XRAssetWriter::kFileTypeMPEG4)
{
    m_audioSubview = new XRExportAudioSubviewController(this);
    m_audioSubview->setCapturedMovie(capturedMovie());
    connect(m_audioSubview, &XRExportAudioSubviewController::valueChanged, this,
            [this](const QString& key) { didChangeValueForKey(key); });
}

QList<QPair<QString, QString>> XRExportGeneralViewController::fileTypeItems()
{
    return {{QStringLiteral("MPEG-4 (.mp4)"), XRAssetWriter::kFileTypeMPEG4},
            {QStringLiteral("QuickTime (.mov)"), XRAssetWriter::kFileTypeQuickTimeMovie}};
}

QList<QPair<unsigned, QString>> XRExportGeneralViewController::videoEncoderItems() const
{
    return {{XRExportAVFVideoEncoderH264, QStringLiteral("H.264")},
            {XRExportAVFVideoEncoderHEVC, QStringLiteral("HEVC")},
            {XRExportAVFVideoEncoderProRes422, QStringLiteral("ProRes 422")},
            {XRExportAVFVideoEncoderProRes4444, QStringLiteral("ProRes 4444")}};
}

bool XRExportGeneralViewController::showAdvanced() const
{
    return !hasBasicView() || !platform::UserDefaultsStore::standard().boolForKey(kShowBasicDefaultsKey);
}

void XRExportGeneralViewController::setShowAdvanced(bool advanced)
{
    platform::UserDefaultsStore::standard().setValue(kShowBasicDefaultsKey, !advanced);
    didChangeValuesForKeys({QStringLiteral("showAdvanced"), QStringLiteral("summary")});
}

void XRExportGeneralViewController::setFileType(const QString& fileType)
{
    const QString required = requiredFileType();
    if (!required.isEmpty())
        m_fileType = required;
    else if (fileType == XRAssetWriter::kFileTypeMPEG4 || fileType == XRAssetWriter::kFileTypeQuickTimeMovie)
        m_fileType = fileType;
    else {
        MVLog(kMVLogLevelWarning, "%s: the file type %s is not one this page writes; using MPEG-4",
              qPrintable(exportIdentifier()), qPrintable(fileType));
        m_fileType = XRAssetWriter::kFileTypeMPEG4;
    }
    didChangeValuesForKeys({QStringLiteral("fileType"), QStringLiteral("fileExtension")});
}

QString XRExportGeneralViewController::fileExtension() const
{
    return m_fileType == XRAssetWriter::kFileTypeQuickTimeMovie ? QStringLiteral("mov") : QStringLiteral("mp4");
}

void XRExportGeneralViewController::setRequiredVideoEncoder(unsigned encoder)
{
    m_requiredVideoEncoder = encoder;
    didChangeValuesForKeys({QStringLiteral("requiredVideoEncoder"), QStringLiteral("hasRequiredVideoEncoder")});
    if (encoder != 0)
        setVideoEncoder(encoder);
}

void XRExportGeneralViewController::storeVideoEncoder(unsigned encoder)
{
    m_videoEncoder = m_requiredVideoEncoder != 0 ? m_requiredVideoEncoder : encoder;
    didChangeValueForKey(kVideoEncoderKey);
    ensureValidVideoQualityStrategy();
}

void XRExportGeneralViewController::setVideoEncoder(unsigned encoder)
{
    storeVideoEncoder(encoder);
}

void XRExportGeneralViewController::setVideoQualityStrategy(unsigned strategy)
{
    m_videoQualityStrategy = strategy;
    didChangeValueForKey(kVideoQualityStrategyKey);
    ensureValidVideoEncoder();
}

void XRExportGeneralViewController::ensureValidVideoEncoder()
{
    if (m_videoQualityStrategy == ByConstantQP && m_videoEncoder != XRExportAVFVideoEncoderH264)
        setVideoEncoder(XRExportAVFVideoEncoderH264);
}

void XRExportGeneralViewController::ensureValidVideoQualityStrategy()
{
    if (m_videoQualityStrategy == ByConstantQP && m_videoEncoder != XRExportAVFVideoEncoderH264) {
        m_videoQualityStrategy = ByQuality;
        didChangeValueForKey(kVideoQualityStrategyKey);
    }
}

void XRExportGeneralViewController::setVideoQuality(double quality)
{
    m_videoQuality = std::clamp(quality, 0.0, 1.0);
    didChangeValueForKey(kVideoQualityKey);
}

void XRExportGeneralViewController::setVideoFrameQP(unsigned qp)
{
    m_videoFrameQP = qp;
    didChangeValueForKey(QStringLiteral("videoFrameQP"));
}

int XRExportGeneralViewController::exportWidth() const
{
    return exportOptions() ? int(exportOptions()->videoWidth()) : 0;
}

int XRExportGeneralViewController::exportHeight() const
{
    return exportOptions() ? int(exportOptions()->videoHeight()) : 0;
}

double XRExportGeneralViewController::videoDataRate() const
{
    if (m_videoQualityStrategy == ByDataRate)
        return m_videoDataRate;
    if (m_videoQualityStrategy >= ByConstantQP)
        return 1.0;
    const QSizeF size = exportOptions() ? exportOptions()->videoSize() : QSizeF();
    switch (m_videoEncoder) {
    case XRExportAVFVideoEncoderH264:
        return XRExportAVFStandardH264VideoDataRateForQuality(int(size.width()), int(size.height()), m_videoQuality,
                                                              m_frameRate);
    case XRExportAVFVideoEncoderHEVC:
        return XRExportAVFStandardHEVCVideoDataRateForQuality(int(size.width()), int(size.height()), m_videoQuality,
                                                              m_frameRate);
    default:
        return m_videoEncoder > XRExportAVFVideoEncoderProRes422Proxy ? m_videoDataRate : 1.0;
    }
}

void XRExportGeneralViewController::setVideoDataRate(double rate)
{
    m_videoDataRate = std::clamp(rate, 1.0, 100.0);
    didChangeValueForKey(kVideoDataRateKey);
}

void XRExportGeneralViewController::setFrameRate(double rate)
{
    m_frameRate = rate < 1.0 ? 30.0 : rate;
    didChangeValueForKey(QStringLiteral("frameRate"));
}

void XRExportGeneralViewController::setUseManualKeyframing(bool manual)
{
    m_useManualKeyframing = manual;
    didChangeValueForKey(kUseManualKeyframingKey);
}

void XRExportGeneralViewController::setKeyframeRate(double rate)
{
    m_keyframeRate = std::clamp(rate, 0.0, m_keyframeRateIsSeconds ? 60.0 : 3600.0);
    didChangeValueForKey(kKeyframeRateKey);
}

void XRExportGeneralViewController::setKeyframeRateIsSeconds(bool seconds)
{
    m_keyframeRateIsSeconds = seconds;
    didChangeValueForKey(kKeyframeRateIsSecondsKey);
}

void XRExportGeneralViewController::setAllowFrameReordering(bool allow)
{
    m_allowFrameReordering = allow;
    didChangeValueForKey(QStringLiteral("allowFrameReordering"));
}

void XRExportGeneralViewController::setPrioritizeSpeed(bool prioritize)
{
    m_prioritizeSpeed = prioritize;
    didChangeValueForKey(QStringLiteral("prioritizeSpeed"));
}

void XRExportGeneralViewController::setOptimizeForNetworkUse(bool optimize)
{
    m_optimizeForNetworkUse = optimize;
    didChangeValueForKey(QStringLiteral("optimizeForNetworkUse"));
}

QString XRExportGeneralViewController::videoQualityDisplayString() const
{
    if (m_videoQualityStrategy >= ByConstantQP) {
        const double p = (double(m_videoFrameQP) - kVideoFrameQPMinimum) / double(kVideoFrameQPMaximum - kVideoFrameQPMinimum);
        const char* label = p < 0.125 ? "Best" : p < 0.375 ? "Higher" : p < 0.625 ? "High" : p < 0.875 ? "Med" : "Low";
        return QStringLiteral("%1 (%2)").arg(tr(label), QString::asprintf("QP %d", int(m_videoFrameQP)));
    }
    const double q = m_videoQuality;
    const char* label = q < 0.125 ? "Low" : q < 0.375 ? "Med" : q < 0.625 ? "High" : q < 0.875 ? "Higher" : "Best";
    return QStringLiteral("%1 (%2)").arg(tr(label), QString::asprintf("%.1f Mbps", videoDataRate()));
}

QString XRExportGeneralViewController::keyframeRateUnitDisplayString() const
{
    return m_keyframeRateIsSeconds ? tr("seconds") : tr("frames");
}

bool XRExportGeneralViewController::shouldShowMaxDimensionsWarning() const
{
    return m_videoEncoder == XRExportAVFVideoEncoderH264
        && (exportWidth() > kMaxH264Width || exportHeight() > kMaxH264Height);
}

QString XRExportGeneralViewController::maxDimensionsAlertMessage() const
{
    return tr("The exported video's resolution (%1 x %2) is too large for the H.264 codec.")
        .arg(exportWidth())
        .arg(exportHeight());
}

QString XRExportGeneralViewController::maxDimensionsAlertInformativeText() const
{
    return tr("Either export the recording with video dimensions equal to or smaller than (4096 × 2304), or choose a "
              "different format and codec supports a larger resolution.");
}

quint64 XRExportGeneralViewController::estimatedFileSize() const
{
    const double seconds = scaledTrimmedDuration();
    double bytes = videoDataRate() * 0.125 * 1024 * 1024 * seconds;
    if (capturedMovie() && capturedMovie()->hasAudio())
        bytes += double(m_audioSubview->audioDataRate()) * 0.125 * 1024 * seconds;
    return bytes > 0 ? quint64(bytes) : 0;
}

QString XRExportGeneralViewController::summary() const
{
    // The codecs chosen, by the titles their pop-ups show: a ProRes or HEVC movie is not summed up as H.264.
    QString video = QStringLiteral("H.264");
    for (const auto& [encoder, title] : videoEncoderItems())
        if (encoder == videoEncoder())
            video = title;
    const QString size = MVByteFormatter().stringForObjectValue(QVariant::fromValue(estimatedFileSize()));
    const QString videoLine = video + QString::asprintf(" at %.1f mbps\n", videoDataRate());
    if (capturedMovie() && capturedMovie()->hasAudio())
        return videoLine + XRExportAudioChoices::audioEncoderTitle(m_audioSubview->audioEncoder())
            + QString::asprintf(" at %d kbps\n~", int(m_audioSubview->audioDataRate())) + size
            + QStringLiteral(" max file size.");
    return videoLine + QStringLiteral("~") + size + QStringLiteral(" max file size.");
}

QVariantMap XRExportGeneralViewController::AVVideoCompressionProperties() const
{
    using namespace PLVideoSettings;
    QVariantMap properties;
    const bool h264 = m_videoEncoder == XRExportAVFVideoEncoderH264;
    if (!h264 && m_videoEncoder != XRExportAVFVideoEncoderHEVC)
        return properties;
    properties.insert(AVVideoProfileLevelKey, h264 ? AVVideoProfileLevelH264HighAutoLevel : kVTProfileLevel_HEVC_Main_AutoLevel);
    if (m_videoQualityStrategy == ByQuality || m_videoQualityStrategy == ByDataRate)
        properties.insert(AVVideoAverageBitRateKey, quint32(videoDataRate() * 1024 * 1024));
    properties.insert(AVVideoAllowFrameReorderingKey, m_allowFrameReordering);
    if (m_useManualKeyframing && m_keyframeRateIsSeconds)
        properties.insert(AVVideoMaxKeyFrameIntervalDurationKey, m_keyframeRate);
    else if (m_useManualKeyframing)
        properties.insert(AVVideoMaxKeyFrameIntervalKey, quint32(m_keyframeRate));
    else
        properties.insert(AVVideoMaxKeyFrameIntervalKey, quint32(std::max(m_frameRate * 5, 240.0)));
    return properties;
}

QVariantMap XRExportGeneralViewController::AVVideoSettings() const
{
    using namespace PLVideoSettings;
    QVariantMap settings;
    settings.insert(AVVideoCodecKey, AVVideoCodecFromXRExportAVFVideoEncoder(m_videoEncoder));
    settings.insert(AVVideoWidthKey, exportWidth());
    settings.insert(AVVideoHeightKey, exportHeight());
    settings.insert(AVVideoScalingModeKey, AVVideoScalingModeResizeAspect);
    settings.insert(AVVideoColorPropertiesKey, QVariantMap{{AVVideoColorPrimariesKey, AVVideoColorPrimaries_ITU_R_709_2},
                                                           {AVVideoTransferFunctionKey, AVVideoTransferFunction_ITU_R_709_2},
                                                           {AVVideoYCbCrMatrixKey, AVVideoYCbCrMatrix_ITU_R_709_2}});
    const QVariantMap compression = AVVideoCompressionProperties();
    if (!compression.isEmpty())
        settings.insert(AVVideoCompressionPropertiesKey, compression);
    return settings;
}

void XRExportGeneralViewController::finalizeExportOptions()
{
    std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    if (!options)
        return;
    if (!showAdvanced()) {
        setVideoEncoder(XRExportAVFVideoEncoderH264);
        setVideoQualityStrategy(ByQuality);
        setVideoQuality(0.5);
        setVideoFrameQP(22);
        setFrameRate(capturedMovie() ? capturedMovie()->captureRate() : 30);
        setUseManualKeyframing(false);
        setAllowFrameReordering(true);
        m_audioSubview->setAudioEncoder(XRExportAVFAudioEncoderAAC);
        m_audioSubview->setAudioSampleRate(48000);
        m_audioSubview->setAudioBitRate(192);
        m_audioSubview->setKeepAudioTracksSeparate(false);
    }

    QVariantMap avf;
    avf.insert(XRAVFOptionFileTypeKey, m_fileType);
    avf.insert(XRAVFOptionFrameRateKey, m_frameRate);
    avf.insert(XRAVFOptionPrioritizeSpeedKey, false);
    avf.insert(XRAVFOptionVideoSettingsKey, AVVideoSettings());
    avf.insert(XRAVFOptionAudioSettingsKey, m_audioSubview->AVAudioSettings());
    avf.insert(XRAVFOptionPreferredPixelFormatKey, quint32(m_videoEncoder < 8 ? kPixelFormatBGRA : 0));
    avf.insert(XRAVFOptionOptimizeForNetworkUseKey, m_optimizeForNetworkUse);
    avf.insert(kVideoEncoderKey, m_videoEncoder);
    avf.insert(kVideoQualityStrategyKey, m_videoQualityStrategy);
    avf.insert(kVideoQualityKey, m_videoQuality);
    avf.insert(kUseManualKeyframingKey, m_useManualKeyframing);
    avf.insert(kKeyframeRateKey, m_keyframeRate);
    avf.insert(kKeyframeRateIsSecondsKey, m_keyframeRateIsSeconds);
    avf.insert(kAudioEncoderKey, m_audioSubview->audioEncoder());
    avf.insert(kAudioSampleRateKey, m_audioSubview->audioSampleRate());
    avf.insert(kAudioBitRateKey, m_audioSubview->audioBitRate());
    if (m_videoQualityStrategy == ByConstantQP && m_videoEncoder == XRExportAVFVideoEncoderH264)
        avf.insert(XRAVFOptionVideoFrameQP, m_videoFrameQP);
    MVLog(kMVLogLevelInfo, "Finalizing AVFOptions to: %s", qPrintable(QVariant(avf).toString()));

    options->setAVFOptions(avf);
    options->setFrameRate(m_frameRate);
    options->setIncludeAudio(options->canIncludeAudioWhenTimeScaled());
    options->setKeepAudioTracksSeparate(m_audioSubview->keepAudioTracksSeparate());
    options->setFileExtension(fileExtension());
}

void XRExportGeneralViewController::resetToDefaults()
{
    setFileType(XRAssetWriter::kFileTypeMPEG4);
    setVideoEncoder(XRExportAVFVideoEncoderH264);
    setVideoQualityStrategy(ByQuality);
    setVideoQuality(0.5);
    setVideoFrameQP(22);
    setVideoDataRate(20);
    setFrameRate(30);
    setUseManualKeyframing(false);
    setKeyframeRateIsSeconds(true);
    setKeyframeRate(5);
    setAllowFrameReordering(false);
    setPrioritizeSpeed(false);
    setOptimizeForNetworkUse(true);
    m_audioSubview->setAudioEncoder(XRExportAVFAudioEncoderAAC);
    m_audioSubview->setAudioSampleRate(48000);
    m_audioSubview->setAudioBitRate(128);
    m_audioSubview->setKeepAudioTracksSeparate(false);
}

void XRExportGeneralViewController::setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options)
{
    XRExporterViewController::setExportOptions(options);
    m_audioSubview->setExportOptions(exportOptions());
    updateInterfaceFromExportOptions();
}

void XRExportGeneralViewController::updateInterfaceFromExportOptions()
{
    const std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    const QVariantMap avf = options ? options->AVFOptions() : QVariantMap();
    if (avf.isEmpty()) {
        resetToDefaults();
        return;
    }
    const QByteArray pageName = exportIdentifier().toUtf8();
    const char* page = pageName.constData();
    setFileType(options->fileExtension() == QLatin1String("mov") ? XRAssetWriter::kFileTypeQuickTimeMovie
                                                                  : XRAssetWriter::kFileTypeMPEG4);

    // Values come back from the user defaults and from preset files, which may be damaged or newer than us.
    if (avf.contains(kVideoEncoderKey)) {
        const unsigned encoder = avf.value(kVideoEncoderKey).toUInt();
        if (AVVideoCodecFromXRExportAVFVideoEncoder(encoder).isEmpty()) {
            MVLog(kMVLogLevelWarning, "%s: the stored video encoder %u is not one we know; using the page's default",
                  page, encoder);
            setVideoEncoder(defaultVideoEncoder());
        } else {
            setVideoEncoder(encoder);
        }
    } else if (avf.contains(kProresCodecKey)) {
        setVideoEncoder(avf.value(kProresCodecKey).toUInt() == 0 ? XRExportAVFVideoEncoderProRes4444
                                                                 : XRExportAVFVideoEncoderProRes422);
    }

    const QVariantMap compression = avf.value(XRAVFOptionVideoSettingsKey)
                                        .toMap()
                                        .value(PLVideoSettings::AVVideoCompressionPropertiesKey)
                                        .toMap();
    const auto restoreDataRate = [&] {
        if (avf.contains(kVideoDataRateKey))
            setVideoDataRate(avf.value(kVideoDataRateKey).toDouble());
        else if (compression.contains(PLVideoSettings::AVVideoAverageBitRateKey))
            setVideoDataRate(double(compression.value(PLVideoSettings::AVVideoAverageBitRateKey).toULongLong() >> 20));
    };
    if (avf.contains(kVideoQualityStrategyKey)) {
        unsigned strategy = avf.value(kVideoQualityStrategyKey).toUInt();
        if (strategy > ByConstantQP) {
            MVLog(kMVLogLevelWarning, "%s: the stored quality strategy %u is not one we know; using quality", page, strategy);
            strategy = ByQuality;
        }
        setVideoQualityStrategy(strategy);
        if (strategy == ByDataRate)
            restoreDataRate();
    } else if (!avf.contains(kUseVideoDataRateKey)) {
        setVideoDataRate(20);
    } else if (avf.value(kUseVideoDataRateKey).toBool()) {
        restoreDataRate();
    }
    if (avf.contains(kVideoQualityKey))
        setVideoQuality(avf.value(kVideoQualityKey).toDouble());
    if (avf.contains(XRAVFOptionVideoFrameQP))
        setVideoFrameQP(std::min(avf.value(XRAVFOptionVideoFrameQP).toUInt(), kVideoFrameQPMaximum));

    if (options->frameRate() >= 1)
        setFrameRate(options->frameRate());
    else
        setFrameRate(capturedMovie() && capturedMovie()->captureRate() >= 31 ? 60 : 30);

    setUseManualKeyframing(avf.value(kUseManualKeyframingKey).toBool());
    if (m_useManualKeyframing) {
        setKeyframeRateIsSeconds(avf.value(kKeyframeRateIsSecondsKey).toBool());
        setKeyframeRate(avf.value(kKeyframeRateKey).toDouble());
    }
    setAllowFrameReordering(compression.value(PLVideoSettings::AVVideoAllowFrameReorderingKey, false).toBool());
    if (avf.contains(XRAVFOptionPrioritizeSpeedKey))
        setPrioritizeSpeed(avf.value(XRAVFOptionPrioritizeSpeedKey).toBool());
    if (avf.contains(XRAVFOptionOptimizeForNetworkUseKey))
        setOptimizeForNetworkUse(avf.value(XRAVFOptionOptimizeForNetworkUseKey).toBool());

    m_audioSubview->updateInterfaceFromExportOptions();
}

QVariant XRExportGeneralViewController::validatedValue(const QString& key, const QVariant& value)
{
    const bool empty = !value.isValid() || value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isEmpty());
    if (!empty)
        return value;
    if (key == QLatin1String("frameRate"))
        return 30.0;
    if (key == kVideoDataRateKey)
        return 20.0;
    if (key == kKeyframeRateKey)
        return 30.0;
    return value;
}

QStringList XRExportGeneralViewController::dependentKeys(const QString& key) const
{
    static const QHash<QString, QStringList> dependencies = {
        {QStringLiteral("videoQualityStrategy"), {QStringLiteral("videoDataRate"), QStringLiteral("videoQualityDisplayString")}},
        {QStringLiteral("videoFrameQP"), {QStringLiteral("videoDataRate"), QStringLiteral("videoQualityDisplayString")}},
        {QStringLiteral("videoQuality"), {QStringLiteral("videoDataRate"), QStringLiteral("videoQualityDisplayString")}},
        {QStringLiteral("frameRate"), {QStringLiteral("videoDataRate"), QStringLiteral("videoQualityDisplayString"), QStringLiteral("summary")}},
        {QStringLiteral("videoEncoder"), {QStringLiteral("videoDataRate"), QStringLiteral("shouldShowMaxDimensionsWarning")}},
        {QStringLiteral("videoDataRate"), {QStringLiteral("videoQualityDisplayString"), QStringLiteral("estimatedFileSize")}},
        {QStringLiteral("keyframeRateIsSeconds"), {QStringLiteral("keyframeRateUnitDisplayString")}},
        {QStringLiteral("videoWidth"), {QStringLiteral("shouldShowMaxDimensionsWarning"), QStringLiteral("videoDataRate"), QStringLiteral("videoFrameQP"), QStringLiteral("summary")}},
        {QStringLiteral("videoHeight"), {QStringLiteral("shouldShowMaxDimensionsWarning"), QStringLiteral("videoDataRate"), QStringLiteral("videoFrameQP"), QStringLiteral("summary")}},
        {QStringLiteral("videoSizeOption"), {QStringLiteral("videoDataRate"), QStringLiteral("summary")}},
        {QStringLiteral("timeScaleValue"), {QStringLiteral("estimatedFileSize"), QStringLiteral("summary")}},
        {QStringLiteral("timeScaleOption"), {QStringLiteral("estimatedFileSize"), QStringLiteral("summary")}},
        {QStringLiteral("shouldShowMaxDimensionsWarning"), {QStringLiteral("exportOptionsAreValid")}},
        {QStringLiteral("audioDataRate"), {QStringLiteral("estimatedFileSize"), QStringLiteral("summary")}},
        {QStringLiteral("estimatedFileSize"), {QStringLiteral("summary")}},
        {QStringLiteral("exportOptions"), {QStringLiteral("shouldShowMaxDimensionsWarning"), QStringLiteral("videoDataRate"), QStringLiteral("summary")}},
    };
    return dependencies.value(key);
}

XRExportWebAndDevicesViewController::XRExportWebAndDevicesViewController(std::shared_ptr<XRCapturedMovie> movie,
                                                                         QObject* parent)
    : XRExportGeneralViewController(std::move(movie), parent)
{
    resetToDefaults();
}

XRExportProResViewController::XRExportProResViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : XRExportGeneralViewController(std::move(movie), parent)
{
    audioSubview()->setAllowsLPCMAudioEncoder(true);
    resetToDefaults();
}

void XRExportProResViewController::resetToDefaults()
{
    XRExportGeneralViewController::resetToDefaults();
    setFileType(XRAssetWriter::kFileTypeQuickTimeMovie);
    setVideoEncoder(XRExportAVFVideoEncoderProRes4444);
    audioSubview()->setAudioEncoder(XRExportAVFAudioEncoderAAC);
}

void XRExportProResViewController::setVideoEncoder(unsigned encoder)
{
    if (encoder > XRExportAVFVideoEncoderProRes422Proxy)
        return;
    if (encoder == 0 || encoder == XRExportAVFVideoEncoderH264 || encoder == XRExportAVFVideoEncoderHEVC)
        encoder = XRExportAVFVideoEncoderProRes4444;
    storeVideoEncoder(encoder);
}

QString XRExportProResViewController::requiredFileType() const { return XRAssetWriter::kFileTypeQuickTimeMovie; }

QList<QPair<unsigned, QString>> XRExportProResViewController::videoEncoderItems() const
{
    return {{XRExportAVFVideoEncoderProRes4444, QStringLiteral("ProRes 4444")},
            {XRExportAVFVideoEncoderProRes422HQ, QStringLiteral("ProRes 422 HQ")},
            {XRExportAVFVideoEncoderProRes422, QStringLiteral("ProRes 422")},
            {XRExportAVFVideoEncoderProRes422LT, QStringLiteral("ProRes 422 LT")},
            {XRExportAVFVideoEncoderProRes422Proxy, QStringLiteral("ProRes 422 Proxy")}};
}
