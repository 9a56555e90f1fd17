#pragma once

// Linear PCM as the audio settings describe it (bit depth, floating point, byte order), mapped to the FFmpeg
// encoder that writes it. Shared by the asset writer and the audio-only file writer.

#include <QString>
#include <QVariantMap>

namespace XRLinearPCMSettings {

inline const QString AVLinearPCMBitDepthKey = QStringLiteral("AVLinearPCMBitDepthKey");
inline const QString AVLinearPCMIsFloatKey = QStringLiteral("AVLinearPCMIsFloatKey");
inline const QString AVLinearPCMIsBigEndianKey = QStringLiteral("AVLinearPCMIsBigEndianKey");

// "pcm_s16le", "pcm_s24be", "pcm_s32le", "pcm_f32le" ...; null for a depth we do not write (16, 24 and 32-bit
// integers, 32-bit floating point). `bigEndian` is the container's byte order, which wins over the settings'.
inline const char* encoderName(const QVariantMap& settings, int defaultDepth, bool bigEndian)
{
    const int depth = settings.value(AVLinearPCMBitDepthKey, defaultDepth).toInt();
    const bool isFloat = settings.value(AVLinearPCMIsFloatKey, false).toBool();
    if (isFloat)
        return depth == 32 ? (bigEndian ? "pcm_f32be" : "pcm_f32le") : nullptr;
    switch (depth) {
    case 16: return bigEndian ? "pcm_s16be" : "pcm_s16le";
    case 24: return bigEndian ? "pcm_s24be" : "pcm_s24le";
    case 32: return bigEndian ? "pcm_s32be" : "pcm_s32le";
    default: return nullptr;
    }
}

}  // namespace XRLinearPCMSettings
