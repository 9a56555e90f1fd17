#include "app/movies-ui/export/XRExportServiceViewController.h"

#include "app/export/encoders/PLVideoSettings.h"
#include "app/export/formats/XRAudioFileWriter.h"
#include "app/export/support/XRAssetWriter.h"
#include "app/movies-ui/export/XRExportAudioChoices.h"
#include "app/store/options/XRExportDataRates.h"
#include "foundation/MVByteFormatter.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>

namespace {

const QString kMaxDimensionsOptionKey = QStringLiteral("maxDimensionsOption");

QSize sizeLimit(int tag)
{
    switch (tag) {
    case XRExportServiceViewController::SizeAtMost720p: return {1280, 720};
    case XRExportServiceViewController::SizeAtMost1080p: return {1920, 1080};
    case XRExportServiceViewController::SizeAtMost1440p: return {2560, 1440};
    case XRExportServiceViewController::SizeAtMost2160p: return {3840, 2160};
    default: return {};
    }
}

}  // namespace

XRExportServiceViewController::XRExportServiceViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : XRExporterViewController(std::move(movie), parent)
{
}

QList<QPair<int, QString>> XRExportServiceViewController::sizeItems()
{
    return {{SizeUnscaled, tr("Original Size")},
            {SizeAtMost720p, tr("720p (at most 1280 × 720)")},
            {SizeAtMost1080p, tr("1080p (at most 1920 × 1080)")},
            {SizeAtMost1440p, tr("1440p (at most 2560 × 1440)")},
            {SizeAtMost2160p, tr("4K (at most 3840 × 2160)")}};
}

bool XRExportServiceViewController::isSizeItemEnabled(int tag) const
{
    if (tag != SizeAtMost1080p && tag != SizeAtMost1440p && tag != SizeAtMost2160p)
        return true;
    const QSizeF original = exportOptions() ? exportOptions()->videoOriginalSize() : QSizeF();
    const QSize limit = sizeLimit(tag);
    return original.width() >= limit.width() && original.height() >= limit.height();
}

void XRExportServiceViewController::videoSizePopupChanged(int tag)
{
    m_selectedSizeOption = tag;
    setExportOptionsVideoSizeFromOption(tag);
    didChangeValueForKey(QStringLiteral("selectedSizeOption"));
}

void XRExportServiceViewController::setExportOptionsVideoSizeFromOption(int tag)
{
    const std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    if (!options)
        return;
    if (tag == SizeUnscaled) {
        options->setVideoSizeOption(XRMovieExportOptions::kVideoSizeOptionSource);
        return;
    }
    const QSize limit = sizeLimit(tag);
    const double limitW = limit.isValid() ? limit.width() : INFINITY;
    const double limitH = limit.isValid() ? limit.height() : INFINITY;
    const QSizeF original = options->videoOriginalSize();
    const double aspect = original.height() > 0 ? original.width() / original.height() : 1.0;
    const XRCapturedMovieInfo::Size cropped =
        capturedMovie() ? capturedMovie()->croppedDimensions() : XRCapturedMovieInfo::Size{int(original.width()), int(original.height())};
    double width = original.width();
    double height = original.height();
    // A result one pixel past the other limit is rounding, not a wider picture: it snaps to the limit.
    if (cropped.width > limitW) {
        const double h = std::round(limitW / aspect);
        width = limitW;
        height = h <= limitH ? h : (h - limitH <= 1 ? limitH : h);
    }
    // Only while the height still exceeds its limit: a wide recording already fitted to the width would
    // otherwise be widened again past the width limit (1600 × 800 at 1280 × 720 would become 1440 × 720).
    if (cropped.height > limitH && height > limitH) {
        const double w = std::round(aspect * limitH);
        height = limitH;
        width = w <= limitW ? w : (w - limitW <= 1 ? limitW : w);
    }
    options->setVideoSizeOption(XRMovieExportOptions::kVideoSizeOptionCustom);
    options->setVideoWidth(float(width));
    options->setVideoHeight(float(height));
}

void XRExportServiceViewController::ensureValidDimensionsChosen()
{
    if (!isSizeItemEnabled(m_selectedSizeOption)) {
        m_selectedSizeOption = SizeUnscaled;
        setExportOptionsVideoSizeFromOption(SizeUnscaled);
        didChangeValueForKey(QStringLiteral("selectedSizeOption"));
    }
}

void XRExportServiceViewController::videoFrameRatePopupChanged(int option)
{
    m_frameRateOption = option;
    didChangeValuesForKeys({QStringLiteral("frameRateOption"), QStringLiteral("frameRate")});
    if (exportOptions())
        exportOptions()->setFrameRate(frameRate());
}

double XRExportServiceViewController::frameRate() const
{
    if (m_frameRateOption == 60)
        return 60;
    if (m_frameRateOption != 0)
        return 30;
    return capturedMovie() && capturedMovie()->averageCaptureRate() > 35 ? 60 : 30;
}

int XRExportServiceViewController::exportWidth() const { return exportOptions() ? int(exportOptions()->videoWidth()) : 0; }
int XRExportServiceViewController::exportHeight() const { return exportOptions() ? int(exportOptions()->videoHeight()) : 0; }

bool XRExportServiceViewController::shouldShowMaxDimensionsWarning() const
{
    return exportWidth() > 4096 || exportHeight() > 2304;
}

QString XRExportServiceViewController::maxDimensionsAlertMessage() const
{
    return tr("The exported video's resolution (%1 x %2) is too large for the H.264 codec.").arg(exportWidth()).arg(exportHeight());
}

QString XRExportServiceViewController::maxDimensionsAlertInformativeText() const
{
    return tr("Either export the recording with video dimensions equal to or smaller than (4096 × 2304), or choose a "
              "different format and codec supports a larger resolution.");
}

quint64 XRExportServiceViewController::estimatedFileSize() const
{
    const double seconds = scaledTrimmedDuration();
    double bytes = videoDataRate() * 0.125 * 1024 * 1024 * seconds;
    if (capturedMovie() && capturedMovie()->hasAudio())
        bytes += double(kAudioDataRate) * 0.125 * 1024 * seconds;
    return bytes > 0 ? quint64(bytes) : 0;
}

QString XRExportServiceViewController::summary() const
{
    const QString size = MVByteFormatter().stringForObjectValue(QVariant::fromValue(estimatedFileSize()));
    return QString::asprintf("H.264 at %.1f mbps\nAAC at %d kbps\n~", videoDataRate(), int(kAudioDataRate)) + size
        + QStringLiteral(" max file size.");
}

QString XRExportServiceViewController::fileType() const { return XRAssetWriter::kFileTypeMPEG4; }

QVariantMap XRExportServiceViewController::AVVideoSettings() const
{
    using namespace PLVideoSettings;
    const QString codec = videoCodec();
    QVariantMap settings;
    settings.insert(AVVideoCodecKey, codec);
    settings.insert(AVVideoWidthKey, exportWidth());
    settings.insert(AVVideoHeightKey, exportHeight());
    settings.insert(AVVideoScalingModeKey, AVVideoScalingModeResizeAspect);
    settings.insert(AVVideoColorPropertiesKey, QVariantMap{{AVVideoColorPrimariesKey, AVVideoColorPrimaries_ITU_R_709_2},
                                                           {AVVideoTransferFunctionKey, AVVideoTransferFunction_ITU_R_709_2},
                                                           {AVVideoYCbCrMatrixKey, AVVideoYCbCrMatrix_ITU_R_709_2}});
    if (codec == AVVideoCodecTypeH264 || codec == AVVideoCodecTypeHEVC) {
        settings.insert(AVVideoCompressionPropertiesKey,
                        QVariantMap{{AVVideoAverageBitRateKey, qint32(std::floor(videoDataRate()) * 1048576)},
                                    {AVVideoMaxKeyFrameIntervalKey, maxKeyFrameInterval()},
                                    {AVVideoProfileLevelKey, codec == AVVideoCodecTypeH264 ? AVVideoProfileLevelH264HighAutoLevel
                                                                                           : kVTProfileLevel_HEVC_Main_AutoLevel}});
    }
    return settings;
}

QVariantMap XRExportServiceViewController::AVAudioSettings() const
{
    using W = XRAudioFileWriter;
    return {{W::AVFormatIDKey, quint32(W::kAudioFormatMPEG4AAC)},
            {W::AVSampleRateKey, 48000.0},
            {W::AVEncoderBitRateKey, quint32(kAudioDataRate * 1024)},
            {W::AVNumberOfChannelsKey, 2},
            {W::AVChannelLayoutKey, XRExportAudioChoices::stereoChannelLayout()}};
}

void XRExportServiceViewController::finalizeExportOptions()
{
    const std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    if (!options)
        return;
    QVariantMap avf;
    avf.insert(XRAVFOptionFileTypeKey, fileType());
    avf.insert(XRAVFOptionFrameRateKey, frameRate());
    avf.insert(XRAVFOptionOptimizeForNetworkUseKey, false);
    avf.insert(XRAVFOptionVideoSettingsKey, AVVideoSettings());
    avf.insert(XRAVFOptionAudioSettingsKey, AVAudioSettings());
    avf.insert(serviceOptionKey(), serviceOption());
    avf.insert(kMaxDimensionsOptionKey, m_selectedSizeOption);
    options->setAVFOptions(avf);
    options->setFrameRate(frameRate());
    options->setIncludeAudio(options->canIncludeAudioWhenTimeScaled());
    options->setKeepAudioTracksSeparate(false);
    options->setFileExtension(fileExtension());
}

void XRExportServiceViewController::setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options)
{
    XRExporterViewController::setExportOptions(options);
    updateInterfaceFromExportOptions();
}

void XRExportServiceViewController::updateInterfaceFromExportOptions()
{
    const QVariantMap avf = exportOptions() ? exportOptions()->AVFOptions() : QVariantMap();
    restoreServiceOption(avf);
    const double storedRate = avf.value(XRAVFOptionFrameRateKey).toDouble();
    m_frameRateOption = storedRate > 30 ? 60 : storedRate == 30 ? 30 : 0;
    int tag = avf.contains(kMaxDimensionsOptionKey) ? avf.value(kMaxDimensionsOptionKey).toInt() : int(SizeAtMost1080p);
    const QList<QPair<int, QString>> items = sizeItems();
    if (std::none_of(items.begin(), items.end(), [tag](const auto& item) { return item.first == tag; })) {
        MVLog(kMVLogLevelWarning, "%s: the stored size option %d is not one we offer; using 1080p",
              qPrintable(exportIdentifier()), tag);
        tag = SizeAtMost1080p;
    }
    m_selectedSizeOption = tag;
    setExportOptionsVideoSizeFromOption(tag);
    ensureValidDimensionsChosen();
    if (exportOptions())
        exportOptions()->setFrameRate(frameRate());
    didChangeValuesForKeys({QStringLiteral("frameRateOption"), QStringLiteral("frameRate"),
                            QStringLiteral("selectedSizeOption"), serviceOptionKey()});
}

QStringList XRExportServiceViewController::dependentKeys(const QString& key) const
{
    static const QStringList rateAndSummary = {QStringLiteral("videoDataRate"), QStringLiteral("summary")};
    static const QStringList sizeDependents = {QStringLiteral("videoDataRate"), QStringLiteral("summary"),
                                               QStringLiteral("shouldShowMaxDimensionsWarning")};
    if (key == QLatin1String("frameRate") || key == QLatin1String("formatOption"))
        return rateAndSummary;
    if (key == QLatin1String("videoWidth") || key == QLatin1String("videoHeight") || key == QLatin1String("videoSizeOption")
        || key == QLatin1String("exportOptions"))
        return sizeDependents;
    if (key == QLatin1String("timeScaleValue") || key == QLatin1String("timeScaleOption") || key == QLatin1String("videoDataRate"))
        return {QStringLiteral("summary")};
    if (key == QLatin1String("shouldShowMaxDimensionsWarning"))
        return {QStringLiteral("exportOptionsAreValid")};
    return {};
}

XRExportYouTubeViewController::XRExportYouTubeViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : XRExportServiceViewController(std::move(movie), parent)
{
}

void XRExportYouTubeViewController::setPreferSmallerUpload(int prefer)
{
    m_preferSmallerUpload = prefer;
    didChangeValueForKey(QStringLiteral("preferSmallerUpload"));
}

double XRExportYouTubeViewController::videoDataRate() const
{
    const QSizeF size = exportOptions() ? exportOptions()->videoSize() : QSizeF();
    return XRExportYouTubeH264VideoDataRateForQuality(int(size.width()), int(size.height()), 1.0, frameRate());
}

QString XRExportYouTubeViewController::videoCodec() const { return PLVideoSettings::AVVideoCodecTypeH264; }

quint32 XRExportYouTubeViewController::maxKeyFrameInterval() const
{
    const int fps = int(frameRate());
    if (m_preferSmallerUpload != 0)
        return quint32(std::max(5 * fps, 240));
    return quint32(fps * 0.5);
}

void XRExportYouTubeViewController::restoreServiceOption(const QVariantMap& avf)
{
    m_preferSmallerUpload = avf.value(QStringLiteral("preferSmallerUpload"), 0).toInt();
}

XRExportVimeoViewController::XRExportVimeoViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : XRExportServiceViewController(std::move(movie), parent)
{
}

void XRExportVimeoViewController::setFormatOption(int option)
{
    m_formatOption = std::clamp(option, int(FormatProRes422), int(FormatHEVC));
    didChangeValuesForKeys({QStringLiteral("formatOption"), QStringLiteral("fileExtension")});
}

QString XRExportVimeoViewController::fileExtension() const
{
    return m_formatOption == FormatProRes422 ? QStringLiteral("mov") : QStringLiteral("mp4");
}

QString XRExportVimeoViewController::fileType() const
{
    return m_formatOption == FormatProRes422 ? XRAssetWriter::kFileTypeQuickTimeMovie : XRAssetWriter::kFileTypeMPEG4;
}

double XRExportVimeoViewController::videoDataRate() const
{
    const QSizeF size = exportOptions() ? exportOptions()->videoSize() : QSizeF();
    return XRExportVimeoH264VideoDataRateForQuality(int(size.width()), int(size.height()), 1.0, frameRate());
}

QString XRExportVimeoViewController::videoCodec() const
{
    switch (m_formatOption) {
    case FormatProRes422: return PLVideoSettings::AVVideoCodecTypeAppleProRes422;
    case FormatHEVC: return PLVideoSettings::AVVideoCodecTypeHEVC;
    default: return PLVideoSettings::AVVideoCodecTypeH264;
    }
}

quint32 XRExportVimeoViewController::maxKeyFrameInterval() const
{
    return quint32(std::max(5 * int(frameRate()), 240));
}

void XRExportVimeoViewController::restoreServiceOption(const QVariantMap& avf)
{
    const int option = avf.value(QStringLiteral("formatOption"), int(FormatH264)).toInt();
    if (option < FormatProRes422 || option > FormatHEVC) {
        MVLog(kMVLogLevelWarning, "Vimeo: the stored format %d is not one we offer; using H.264", option);
        m_formatOption = FormatH264;
    } else {
        m_formatOption = option;
    }
}
