#include "app/movies-ui/export/XRExportAudioSubviewController.h"

#include "app/export/formats/XRAudioFileWriter.h"
#include "platform/Log.h"

using namespace XRExportAudioChoices;

XRExportAudioSubviewController::XRExportAudioSubviewController(QObject* parent) : QObject(parent) {}

void XRExportAudioSubviewController::announce(const QStringList& keys)
{
    for (const QString& key : keys)
        emit valueChanged(key);
}

void XRExportAudioSubviewController::setRequiredAudioEncoder(unsigned encoder)
{
    m_requiredAudioEncoder = encoder;
    announce({QStringLiteral("requiredAudioEncoder"), QStringLiteral("hasRequiredAudioEncoder")});
    if (encoder != 0)
        setAudioEncoder(encoder);
}

void XRExportAudioSubviewController::setAllowsLPCMAudioEncoder(bool allows)
{
    m_allowsLPCMAudioEncoder = allows;
    announce({QStringLiteral("allowsLPCMAudioEncoder")});
}

QList<unsigned> XRExportAudioSubviewController::offeredAudioEncoders() const
{
    QList<unsigned> encoders = allAudioEncoders();
    if (!m_allowsLPCMAudioEncoder)
        encoders.removeAll(XRExportAVFAudioEncoderLinearPCM);
    return encoders;
}

bool XRExportAudioSubviewController::isAudioEncoderEnabled(unsigned encoder) const
{
    return offeredAudioEncoders().contains(encoder) && isAudioEncoderAvailable(encoder);
}

void XRExportAudioSubviewController::setAudioEncoder(unsigned encoder)
{
    m_audioEncoder = m_requiredAudioEncoder != 0 ? m_requiredAudioEncoder : encoder;
    announce({QStringLiteral("audioEncoder"), QStringLiteral("audioDataRate"), QStringLiteral("validAudioSampleRates")});
    ensureValidAudioSampleRateChosen();
}

void XRExportAudioSubviewController::setAudioSampleRate(unsigned rate)
{
    m_audioSampleRate = rate;
    announce({QStringLiteral("audioSampleRate"), QStringLiteral("audioDataRate"), QStringLiteral("validAudioBitRates")});
    ensureValidAudioBitRateChosen();
}

void XRExportAudioSubviewController::setAudioBitRate(unsigned rate)
{
    m_audioBitRate = rate;
    announce({QStringLiteral("audioBitRate"), QStringLiteral("audioDataRate")});
}

void XRExportAudioSubviewController::setKeepAudioTracksSeparate(bool keep)
{
    m_keepAudioTracksSeparate = keep;
    announce({QStringLiteral("keepAudioTracksSeparate")});
}

unsigned XRExportAudioSubviewController::audioDataRate() const
{
    return isAACFamily(m_audioEncoder) ? m_audioBitRate : 0;
}

bool XRExportAudioSubviewController::recordingHasMultipleAudioTracks() const
{
    return m_capturedMovie && m_capturedMovie->hasAudio() && m_capturedMovie->hasSystemAudio()
        && m_capturedMovie->hasMicrophoneAudio();
}

QList<unsigned> XRExportAudioSubviewController::validAudioSampleRates() const
{
    if (m_audioEncoder == XRExportAVFAudioEncoderAppleLossless || m_audioEncoder == XRExportAVFAudioEncoderLinearPCM)
        return uncompressedSampleRates();
    if (isAACFamily(m_audioEncoder))
        return aacSampleRates();
    return {};
}

QList<unsigned> XRExportAudioSubviewController::validAudioBitRates() const
{
    return isAACFamily(m_audioEncoder) ? bitRatesForSampleRate(m_audioSampleRate) : QList<unsigned>{};
}

QList<unsigned> XRExportAudioSubviewController::bitRateItems() const
{
    return QList<unsigned>{0} + validAudioBitRates();
}

void XRExportAudioSubviewController::ensureValidAudioSampleRateChosen()
{
    setAudioSampleRate(chooseValue(validAudioSampleRates(), m_audioSampleRate, 48000));
    ensureValidAudioBitRateChosen();
}

void XRExportAudioSubviewController::ensureValidAudioBitRateChosen()
{
    const unsigned chosen = chooseValue(bitRateItems(), m_audioBitRate, 128);
    if (chosen != m_audioBitRate)
        setAudioBitRate(chosen);
}

QVariantMap XRExportAudioSubviewController::AVAudioSettings() const
{
    using W = XRAudioFileWriter;
    QVariantMap settings;
    settings.insert(W::AVFormatIDKey, quint32(CAAudioFormatFromXRExportAVFAudioEncoder(m_audioEncoder)));
    settings.insert(W::AVSampleRateKey, m_audioSampleRate == 0 ? 48000.0 : double(m_audioSampleRate));
    settings.insert(W::AVNumberOfChannelsKey, 2);
    settings.insert(W::AVChannelLayoutKey, stereoChannelLayout());
    if (m_audioEncoder == XRExportAVFAudioEncoderAppleLossless) {
        settings.insert(W::AVEncoderBitDepthHintKey, 24);
    } else if (m_audioEncoder == XRExportAVFAudioEncoderLinearPCM) {
        settings.insert(W::AVLinearPCMBitDepthKey, 32);
        settings.insert(W::AVLinearPCMIsFloatKey, true);
        settings.insert(W::AVLinearPCMIsNonInterleaved, false);
        settings.insert(W::AVLinearPCMIsBigEndianKey, false);
    } else {
        settings.insert(W::AVEncoderBitRateKey, quint32(audioDataRate() * 1000));
    }
    return settings;
}

void XRExportAudioSubviewController::updateInterfaceFromExportOptions()
{
    if (!m_exportOptions)
        return;
    const QVariantMap avf = m_exportOptions->AVFOptions();
    if (avf.isEmpty())
        return;
    const QVariant encoder = avf.value(QStringLiteral("audioEncoder"));
    m_audioEncoder = restoredAudioEncoder(encoder.isValid(), encoder.toUInt(), "The audio settings");
    if (m_requiredAudioEncoder != 0) {
        m_audioEncoder = m_requiredAudioEncoder;
    } else if (!isAudioEncoderEnabled(m_audioEncoder)) {
        MVLog(kMVLogLevelWarning, "The audio settings: linear PCM is not offered on this page; opening with AAC");
        m_audioEncoder = XRExportAVFAudioEncoderAAC;
    }
    if (avf.contains(QStringLiteral("audioSampleRate")))
        m_audioSampleRate = avf.value(QStringLiteral("audioSampleRate")).toUInt();
    if (avf.contains(QStringLiteral("audioBitRate")))
        m_audioBitRate = avf.value(QStringLiteral("audioBitRate")).toUInt();
    m_keepAudioTracksSeparate = m_exportOptions->keepAudioTracksSeparate();
    announce({QStringLiteral("audioEncoder"), QStringLiteral("keepAudioTracksSeparate"),
              QStringLiteral("validAudioSampleRates")});
    ensureValidAudioSampleRateChosen();
}
