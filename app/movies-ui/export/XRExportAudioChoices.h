#pragma once

// What the audio choosers of the export pages share: the encoders and their format codes, which of them this
// system can encode, the sample rates and bit rates each offers, the pop-up titles, and the stereo channel layout.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

// The audio encoders, as the pages store them ("audioEncoder").
enum XRExportAVFAudioEncoder : unsigned {
    XRExportAVFAudioEncoderAAC = 1,
    XRExportAVFAudioEncoderHEAAC = 2,
    XRExportAVFAudioEncoderHEAACv2 = 3,
    XRExportAVFAudioEncoderAACLD = 4,
    XRExportAVFAudioEncoderAACELD = 5,
    XRExportAVFAudioEncoderAppleLossless = 100,
    XRExportAVFAudioEncoderLinearPCM = 101,
};

namespace XRExportAudioChoices {

// The encoders a pop-up lists, in its order.
QList<unsigned> allAudioEncoders();
// The encoder's title in a pop-up ("AAC", "HE-AAC", ..., "Apple Lossless", "Linear PCM").
QString audioEncoderTitle(unsigned encoder);
// One of the values above.
bool isKnownAudioEncoder(unsigned encoder);
bool isAACFamily(unsigned encoder);
// Whether this system can write it: FFmpeg's aac encoder is LC only, so the HE and low-delay kinds are not.
bool isAudioEncoderAvailable(unsigned encoder);
// A stored encoder as a page opens it: unknown, unavailable or absent (`present` false) encoders open as AAC,
// with a log line naming `page`.
unsigned restoredAudioEncoder(bool present, unsigned stored, const char* page);

// 'aac ', 'aach', 'aacp', 'aacl', 'aace', 'alac', 'lpcm'; 0 for anything else.
std::uint32_t CAAudioFormatFromXRExportAVFAudioEncoder(unsigned encoder);

// The rates the AAC encoder encodes, in its own order (else 44100 and 48000).
QList<unsigned> aacSampleRates();
// Apple Lossless, linear PCM and Vorbis: 44100, 48000, 88200, 96000.
QList<unsigned> uncompressedSampleRates();
// Kilobits per second offered at a sample rate (the AAC family and Vorbis).
QList<unsigned> bitRatesForSampleRate(unsigned sampleRate);
// "44.100 kHz", "48 kHz": the same in every locale.
QString sampleRateTitle(unsigned sampleRate);
// "128 kbps"; 0 is "Auto".
QString bitRateTitle(unsigned bitRate);

// The rate chosen among `valid`: the current one, else `preferred`, else the first; 0 when the list is empty.
unsigned chooseValue(const QList<unsigned>& valid, unsigned current, unsigned preferred);

// The stereo layout as the audio settings carry it (32 bytes).
QByteArray stereoChannelLayout();

}  // namespace XRExportAudioChoices
