#include "app/movies-ui/export/XRExportAudioChoices.h"

#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstring>

namespace XRExportAudioChoices {

QList<unsigned> allAudioEncoders()
{
    return {XRExportAVFAudioEncoderAAC,    XRExportAVFAudioEncoderHEAAC,         XRExportAVFAudioEncoderHEAACv2,
            XRExportAVFAudioEncoderAACLD,  XRExportAVFAudioEncoderAACELD,        XRExportAVFAudioEncoderAppleLossless,
            XRExportAVFAudioEncoderLinearPCM};
}

QString audioEncoderTitle(unsigned encoder)
{
    switch (encoder) {
    case XRExportAVFAudioEncoderAAC: return QStringLiteral("AAC");
    case XRExportAVFAudioEncoderHEAAC: return QStringLiteral("HE-AAC");
    case XRExportAVFAudioEncoderHEAACv2: return QStringLiteral("HE-AAC v2");
    case XRExportAVFAudioEncoderAACLD: return QStringLiteral("AAC-LD");
    case XRExportAVFAudioEncoderAACELD: return QStringLiteral("AAC-ELD");
    case XRExportAVFAudioEncoderAppleLossless: return QStringLiteral("Apple Lossless");
    case XRExportAVFAudioEncoderLinearPCM: return QStringLiteral("Linear PCM");
    default: return {};
    }
}

bool isKnownAudioEncoder(unsigned encoder) { return CAAudioFormatFromXRExportAVFAudioEncoder(encoder) != 0; }

bool isAACFamily(unsigned encoder) { return encoder >= 1 && encoder <= 5; }

bool isAudioEncoderAvailable(unsigned encoder)
{
    return encoder == XRExportAVFAudioEncoderAAC || encoder == XRExportAVFAudioEncoderAppleLossless
        || encoder == XRExportAVFAudioEncoderLinearPCM;
}

unsigned restoredAudioEncoder(bool present, unsigned stored, const char* page)
{
    if (present && isAudioEncoderAvailable(stored))
        return stored;
    if (present)
        MVLog(kMVLogLevelWarning, "%s: the stored audio encoder %u is not one we can write; opening with AAC", page, stored);
    else
        MVLog(kMVLogLevelInfo, "%s: the stored options name no audio encoder; opening with AAC", page);
    return XRExportAVFAudioEncoderAAC;
}

std::uint32_t CAAudioFormatFromXRExportAVFAudioEncoder(unsigned encoder)
{
    switch (encoder) {
    case XRExportAVFAudioEncoderAAC: return 0x61616320;            // 'aac '
    case XRExportAVFAudioEncoderHEAAC: return 0x61616368;          // 'aach'
    case XRExportAVFAudioEncoderHEAACv2: return 0x61616370;        // 'aacp'
    case XRExportAVFAudioEncoderAACLD: return 0x6161636c;          // 'aacl'
    case XRExportAVFAudioEncoderAACELD: return 0x61616365;         // 'aace'
    case XRExportAVFAudioEncoderAppleLossless: return 0x616c6163;  // 'alac'
    case XRExportAVFAudioEncoderLinearPCM: return 0x6c70636d;      // 'lpcm'
    default: return 0;
    }
}

QList<unsigned> aacSampleRates()
{
    static const QList<unsigned> rates = [] {
        QList<unsigned> found;
        if (const AVCodec* codec = avcodec_find_encoder_by_name("aac"); codec && codec->supported_samplerates) {
            for (const int* r = codec->supported_samplerates; *r != 0; ++r)
                found.append(unsigned(*r));
        }
        if (found.isEmpty())
            found = {44100, 48000};
        return found;
    }();
    return rates;
}

QList<unsigned> uncompressedSampleRates() { return {44100, 48000, 88200, 96000}; }

QList<unsigned> bitRatesForSampleRate(unsigned sampleRate)
{
    if (sampleRate >= 44100)
        return {64, 96, 128, 192, 320};
    if (sampleRate >= 32000)
        return {64, 96, 128, 192};
    if (sampleRate >= 16000)
        return {64, 96, 128};
    if (sampleRate >= 8001)
        return {32, 64};
    if (sampleRate == 8000)
        return {32};
    return {};
}

QString sampleRateTitle(unsigned sampleRate)
{
    QString number = QString::asprintf("%u", sampleRate / 1000);
    if (sampleRate % 1000 != 0)
        number += QString::asprintf(".%03u", sampleRate % 1000);
    return QStringLiteral("%1 kHz").arg(number);
}

QString bitRateTitle(unsigned bitRate)
{
    return bitRate == 0 ? QStringLiteral("Auto") : QString::asprintf("%u kbps", bitRate);
}

unsigned chooseValue(const QList<unsigned>& valid, unsigned current, unsigned preferred)
{
    if (valid.contains(current))
        return current;
    if (valid.contains(preferred))
        return preferred;
    return valid.isEmpty() ? 0 : valid.first();
}

QByteArray stereoChannelLayout()
{
    // tag, bitmap, number of descriptions, then one description's room (label, flags, three coordinates).
    QByteArray layout(32, '\0');
    const std::uint32_t tag = 0x00650002;
    std::memcpy(layout.data(), &tag, sizeof tag);
    return layout;
}

}  // namespace XRExportAudioChoices
