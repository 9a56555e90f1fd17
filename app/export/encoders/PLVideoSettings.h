#pragma once

// The keys and values of the asset-writer video settings ("videoSettings" of the export options), spelt as the
// platform spells them: presets store them, and the export panel writes them.

#include <QString>

namespace PLVideoSettings {

inline const QString AVVideoCodecKey = QStringLiteral("AVVideoCodecKey");
inline const QString AVVideoWidthKey = QStringLiteral("AVVideoWidthKey");
inline const QString AVVideoHeightKey = QStringLiteral("AVVideoHeightKey");
inline const QString AVVideoColorPropertiesKey = QStringLiteral("AVVideoColorPropertiesKey");
inline const QString AVVideoCompressionPropertiesKey = QStringLiteral("AVVideoCompressionPropertiesKey");
inline const QString AVVideoScalingModeKey = QStringLiteral("AVVideoScalingModeKey");
inline const QString AVVideoScalingModeResizeAspect = QStringLiteral("AVVideoScalingModeResizeAspect");

// Inside the colour properties.
inline const QString AVVideoColorPrimariesKey = QStringLiteral("ColorPrimaries");
inline const QString AVVideoTransferFunctionKey = QStringLiteral("TransferFunction");
inline const QString AVVideoYCbCrMatrixKey = QStringLiteral("YCbCrMatrix");
inline const QString AVVideoColorPrimaries_ITU_R_709_2 = QStringLiteral("ITU_R_709_2");
inline const QString AVVideoTransferFunction_ITU_R_709_2 = QStringLiteral("ITU_R_709_2");
inline const QString AVVideoYCbCrMatrix_ITU_R_709_2 = QStringLiteral("ITU_R_709_2");

// Inside the compression properties.
inline const QString AVVideoMaxKeyFrameIntervalKey = QStringLiteral("MaxKeyFrameInterval");
inline const QString AVVideoMaxKeyFrameIntervalDurationKey = QStringLiteral("MaxKeyFrameIntervalDuration");
inline const QString AVVideoAverageBitRateKey = QStringLiteral("AverageBitRate");
inline const QString AVVideoProfileLevelKey = QStringLiteral("ProfileLevel");
inline const QString AVVideoH264EntropyModeKey = QStringLiteral("H264EntropyMode");
inline const QString AVVideoAllowFrameReorderingKey = QStringLiteral("AllowFrameReordering");
inline const QString AVVideoH264EntropyModeCABAC = QStringLiteral("CABAC");
inline const QString AVVideoH264EntropyModeCAVLC = QStringLiteral("CAVLC");
inline const QString AVVideoProfileLevelH264HighAutoLevel = QStringLiteral("H264_High_AutoLevel");
inline const QString kVTProfileLevel_HEVC_Main_AutoLevel = QStringLiteral("HEVC_Main_AutoLevel");

// Codecs (values of AVVideoCodecKey).
inline const QString AVVideoCodecTypeH264 = QStringLiteral("avc1");
inline const QString AVVideoCodecTypeHEVC = QStringLiteral("hvc1");
inline const QString AVVideoCodecTypeAppleProRes4444 = QStringLiteral("ap4h");
inline const QString AVVideoCodecTypeAppleProRes422 = QStringLiteral("apcn");
inline const QString AVVideoCodecTypeAppleProRes422HQ = QStringLiteral("apch");
inline const QString AVVideoCodecTypeAppleProRes422LT = QStringLiteral("apcs");
inline const QString AVVideoCodecTypeAppleProRes422Proxy = QStringLiteral("apco");

}  // namespace PLVideoSettings
