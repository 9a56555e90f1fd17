#include "app/movies-ui/export/XRExportAudioOnlyViewController.h"

#include "app/export/formats/XRAudioFileWriter.h"
#include "foundation/MVByteFormatter.h"
#include "platform/Log.h"

using namespace XRExportAudioChoices;
using W = XRAudioFileWriter;

XRExportAudioOnlyViewController::XRExportAudioOnlyViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : XRExporterViewController(std::move(movie), parent), m_fileType(W::kFileTypeAppleM4A)
{
    resetToDefaults();
}

QList<QPair<QString, QString>> XRExportAudioOnlyViewController::fileTypeItems()
{
    return {{QStringLiteral("QuickTime (.mov)"), W::kFileTypeQuickTimeMovie},
            {QStringLiteral("MPEG-4 (.m4a)"), W::kFileTypeAppleM4A},
            {QStringLiteral("AIFF"), W::kFileTypeAIFF},
            {QStringLiteral("WAVE"), W::kFileTypeWAVE}};
}

QString XRExportAudioOnlyViewController::fileExtension() const
{
    if (m_fileType == W::kFileTypeQuickTimeMovie)
        return QStringLiteral("mov");
    if (m_fileType == W::kFileTypeAIFF)
        return QStringLiteral("aiff");
    if (m_fileType == W::kFileTypeWAVE)
        return QStringLiteral("wav");
    return QStringLiteral("m4a");
}

void XRExportAudioOnlyViewController::setFileType(const QString& fileType)
{
    const QList<QPair<QString, QString>> items = fileTypeItems();
    if (std::none_of(items.begin(), items.end(), [&](const auto& item) { return item.second == fileType; })) {
        MVLog(kMVLogLevelWarning, "Audio only: the file type %s is not one we write; using MPEG-4 audio",
              qPrintable(fileType));
        m_fileType = W::kFileTypeAppleM4A;
    } else {
        m_fileType = fileType;
    }
    didChangeValuesForKeys({QStringLiteral("fileType"), QStringLiteral("fileExtension")});
    ensureValidAudioEncoderChosen();
    ensureValidAudioBitDepthChosen();
}

bool XRExportAudioOnlyViewController::isAudioEncoderEnabled(unsigned encoder) const
{
    if (!isAudioEncoderAvailable(encoder))
        return false;
    const bool compressed = isAACFamily(encoder) || encoder == XRExportAVFAudioEncoderAppleLossless;
    if (m_fileType == W::kFileTypeQuickTimeMovie)
        return true;
    if (m_fileType == W::kFileTypeAppleM4A)
        return compressed;
    if (m_fileType == W::kFileTypeAIFF || m_fileType == W::kFileTypeWAVE)
        return encoder == XRExportAVFAudioEncoderLinearPCM;
    return false;
}

void XRExportAudioOnlyViewController::ensureValidAudioEncoderChosen()
{
    if (isAudioEncoderEnabled(m_audioEncoder))
        return;
    for (unsigned encoder : allAudioEncoders()) {
        if (isAudioEncoderEnabled(encoder)) {
            setAudioEncoder(encoder);
            return;
        }
    }
}

void XRExportAudioOnlyViewController::setAudioEncoder(unsigned encoder)
{
    m_audioEncoder = encoder;
    didChangeValuesForKeys({QStringLiteral("audioEncoder"), QStringLiteral("validAudioSampleRates")});
    ensureValidAudioSampleRateChosen();
    ensureValidAudioBitDepthChosen();
}

void XRExportAudioOnlyViewController::setAudioSampleRate(unsigned rate)
{
    m_audioSampleRate = rate;
    didChangeValuesForKeys({QStringLiteral("audioSampleRate"), QStringLiteral("validAudioBitRates")});
    ensureValidAudioBitRateChosen();
}

void XRExportAudioOnlyViewController::setAudioBitRate(unsigned rate)
{
    m_audioBitRate = rate;
    didChangeValueForKey(QStringLiteral("audioBitRate"));
}

QString XRExportAudioOnlyViewController::bitDepthTitle(unsigned depth)
{
    switch (depth) {
    case Depth16: return tr("16-bit");
    case Depth32: return tr("32-bit");
    case Depth32Float: return tr("32-bit floating point");
    default: return {};
    }
}

bool XRExportAudioOnlyViewController::isBitDepthEnabled(unsigned depth) const
{
    if (depth == Depth16 || depth == Depth32)
        return true;
    return depth == Depth32Float && m_fileType == W::kFileTypeQuickTimeMovie;
}

void XRExportAudioOnlyViewController::setAudioBitDepth(unsigned depth)
{
    m_audioBitDepth = depth;
    didChangeValueForKey(QStringLiteral("audioBitDepth"));
}

void XRExportAudioOnlyViewController::ensureValidAudioBitDepthChosen()
{
    const unsigned chosen = bitDepthItems().contains(m_audioBitDepth) && isBitDepthEnabled(m_audioBitDepth) ? m_audioBitDepth : unsigned(Depth32);
    if (chosen != m_audioBitDepth)
        setAudioBitDepth(chosen);
}

void XRExportAudioOnlyViewController::setKeepAudioTracksSeparate(bool keep)
{
    m_keepAudioTracksSeparate = keep;
    didChangeValueForKey(QStringLiteral("keepAudioTracksSeparate"));
}

QList<unsigned> XRExportAudioOnlyViewController::validAudioSampleRates() const
{
    if (m_audioEncoder == XRExportAVFAudioEncoderAppleLossless || m_audioEncoder == XRExportAVFAudioEncoderLinearPCM)
        return uncompressedSampleRates();
    return isAACFamily(m_audioEncoder) ? aacSampleRates() : QList<unsigned>{};
}

QList<unsigned> XRExportAudioOnlyViewController::validAudioBitRates() const
{
    return isAACFamily(m_audioEncoder) ? bitRatesForSampleRate(m_audioSampleRate) : QList<unsigned>{};
}

void XRExportAudioOnlyViewController::ensureValidAudioSampleRateChosen()
{
    const unsigned chosen = chooseValue(validAudioSampleRates(), m_audioSampleRate, 48000);
    if (chosen != m_audioSampleRate)
        setAudioSampleRate(chosen);
    ensureValidAudioBitRateChosen();
}

void XRExportAudioOnlyViewController::ensureValidAudioBitRateChosen()
{
    const unsigned chosen = chooseValue(bitRateItems(), m_audioBitRate, 128);
    if (chosen != m_audioBitRate)
        setAudioBitRate(chosen);
}

QVariantMap XRExportAudioOnlyViewController::AVAudioSettings() const
{
    QVariantMap settings;
    settings.insert(W::AVFormatIDKey, quint32(CAAudioFormatFromXRExportAVFAudioEncoder(m_audioEncoder)));
    settings.insert(W::AVSampleRateKey, m_audioSampleRate == 0 ? 48000.0 : double(m_audioSampleRate));
    settings.insert(W::AVNumberOfChannelsKey, 2);
    settings.insert(W::AVChannelLayoutKey, stereoChannelLayout());
    if (m_audioEncoder == XRExportAVFAudioEncoderAppleLossless) {
        settings.insert(W::AVEncoderBitDepthHintKey, 24);
    } else if (m_audioEncoder == XRExportAVFAudioEncoderLinearPCM) {
        settings.insert(W::AVLinearPCMBitDepthKey, int(m_audioBitDepth & ~1u));
        settings.insert(W::AVLinearPCMIsFloatKey, (m_audioBitDepth & 1u) != 0);
        settings.insert(W::AVLinearPCMIsNonInterleaved, false);
        settings.insert(W::AVLinearPCMIsBigEndianKey, m_fileType == W::kFileTypeAIFF);
    } else {
        settings.insert(W::AVEncoderBitRateKey, quint32(audioDataRate() * 1000));
    }
    return settings;
}

quint64 XRExportAudioOnlyViewController::estimatedFileSize() const
{
    if (!capturedMovie() || !capturedMovie()->hasAudio())
        return 0;
    const double bytes = double(audioDataRate()) * 0.125 * 1024 * scaledTrimmedDuration();
    return bytes > 0 ? quint64(bytes) : 0;
}

QString XRExportAudioOnlyViewController::summary() const
{
    const QString size = MVByteFormatter().stringForObjectValue(QVariant::fromValue(estimatedFileSize()));
    return QString::asprintf("Audio at %d kbps\n~", int(audioDataRate())) + size + QStringLiteral(" max file size.");
}

void XRExportAudioOnlyViewController::finalizeExportOptions()
{
    const std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    if (!options)
        return;
    options->setAudioOnlyOptions({{XRAudioOptionFileTypeKey, m_fileType},
                                  {XRAudioOptionAudioSettingsKey, AVAudioSettings()},
                                  {XRAudioOptionMixingChoiceKey, m_keepAudioTracksSeparate ? 1u : 0u},
                                  {QStringLiteral("audioEncoder"), m_audioEncoder},
                                  {QStringLiteral("audioSampleRate"), m_audioSampleRate},
                                  {QStringLiteral("audioBitRate"), m_audioBitRate},
                                  {QStringLiteral("audioBitDepth"), m_audioBitDepth}});
    options->setIncludeAudio(true);
    options->setKeepAudioTracksSeparate(m_keepAudioTracksSeparate);
    options->setFileExtension(fileExtension());
}

void XRExportAudioOnlyViewController::resetToDefaults()
{
    m_fileType = W::kFileTypeAppleM4A;
    setAudioEncoder(XRExportAVFAudioEncoderAAC);
    setAudioSampleRate(48000);
    setAudioBitRate(128);
    setAudioBitDepth(Depth32Float);
    setKeepAudioTracksSeparate(false);
    didChangeValuesForKeys({QStringLiteral("fileType"), QStringLiteral("fileExtension")});
}

void XRExportAudioOnlyViewController::setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options)
{
    XRExporterViewController::setExportOptions(options);
    updateInterfaceFromExportOptions();
}

void XRExportAudioOnlyViewController::updateInterfaceFromExportOptions()
{
    const std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    const QVariantMap audio = options ? options->AudioOnlyOptions() : QVariantMap();
    if (audio.isEmpty()) {
        resetToDefaults();
        return;
    }
    // Values come back from the user defaults and preset files, which may be damaged or newer than us.
    if (audio.contains(XRAudioOptionFileTypeKey)) {
        m_fileType = audio.value(XRAudioOptionFileTypeKey).toString();
        const QList<QPair<QString, QString>> items = fileTypeItems();
        if (std::none_of(items.begin(), items.end(), [&](const auto& item) { return item.second == m_fileType; })) {
            MVLog(kMVLogLevelWarning, "Audio only: the stored file type %s is not one we write; using MPEG-4 audio",
                  qPrintable(m_fileType));
            m_fileType = W::kFileTypeAppleM4A;
        }
    }
    const QVariant encoder = audio.value(QStringLiteral("audioEncoder"));
    m_audioEncoder = restoredAudioEncoder(encoder.isValid(), encoder.toUInt(), "Audio only");
    if (audio.contains(QStringLiteral("audioSampleRate")))
        m_audioSampleRate = audio.value(QStringLiteral("audioSampleRate")).toUInt();
    if (audio.contains(QStringLiteral("audioBitRate")))
        m_audioBitRate = audio.value(QStringLiteral("audioBitRate")).toUInt();
    if (audio.contains(QStringLiteral("audioBitDepth")))
        m_audioBitDepth = audio.value(QStringLiteral("audioBitDepth")).toUInt();
    m_keepAudioTracksSeparate = options->keepAudioTracksSeparate();
    didChangeValuesForKeys({QStringLiteral("fileType"), QStringLiteral("fileExtension"), QStringLiteral("audioEncoder"),
                            QStringLiteral("audioSampleRate"), QStringLiteral("audioBitRate"),
                            QStringLiteral("audioBitDepth"), QStringLiteral("keepAudioTracksSeparate")});
    ensureValidAudioEncoderChosen();
    ensureValidAudioSampleRateChosen();
    ensureValidAudioBitDepthChosen();
}

QStringList XRExportAudioOnlyViewController::dependentKeys(const QString& key) const
{
    static const QStringList rateKeys = {QStringLiteral("audioEncoder"), QStringLiteral("audioSampleRate"),
                                         QStringLiteral("audioBitRate"), QStringLiteral("audioBitDepth")};
    if (rateKeys.contains(key))
        return {QStringLiteral("audioDataRate")};
    if (key == QLatin1String("audioDataRate") || key == QLatin1String("timeScaleValue")
        || key == QLatin1String("timeScaleOption") || key == QLatin1String("exportOptions"))
        return {QStringLiteral("summary")};
    return {};
}
