#pragma once

// Export options for the WebM and GIF workers as their export pages write them, for the tests of those formats
// and the table over every format.

#include "ExportTestSupport.h"

#include "app/export/gif/XRMovieExporterGIF.h"
#include "app/export/webm/VPXEncoder.h"
#include "app/export/webm/XRMovieExporterWebM.h"

namespace exporttest {

struct WebMSpec {
    std::uint32_t codec = VPXEncoder::kCodecVP8;
    QString fileType = QStringLiteral("webm");
    bool includeAudio = true;
    bool separateTracks = false;
    // The quality setting: best as the export page sends it, good for speed over quality, or real time.
    std::uint64_t deadline = VPXEncoder::kDeadlineBestQuality;
};

inline std::shared_ptr<XRCompositedMovieOptions> webmOptions(const WebMSpec& spec)
{
    // As the export page writes them: megabits × 2^20, never real time; speed over quality counts only without
    // the real-time key.
    QVariantMap video{{"Codec", spec.codec}, {"AverageBitRate", 2 * 1048576}, {"MaxKeyFrameInterval", 30}};
    if (spec.deadline == VPXEncoder::kDeadlineGoodQuality)
        video.insert("PrioritizeEncodingSpeedOverQuality", true);
    else
        video.insert("RealTime", spec.deadline == VPXEncoder::kDeadlineRealTime);
    const QVariantMap audio{{"NumberOfChannels", 2}, {"SampleRate", 48000}, {"BitRateStrategy", 2}};
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setWebMOptions({{XRWebMOptionFileTypeKey, spec.fileType},
                                   {XRWebMOptionVideoSettingsKey, video},
                                   {XRWebMOptionAudioSettingsKey, audio},
                                   {XRWebMOptionPreferredPixelFormatKey, qint64(platform::PixelFormat::BGRA32)}});
    return compositedOptions(exportOptions, 320.0, 180.0, 30.0, spec.includeAudio, spec.separateTracks);
}

constexpr int kGIFWidth = 320;
constexpr int kGIFHeight = 180;

inline const QVariantMap kGIFSettings{{XRMovieExporterGIF::kLoopingKey, true},
                                      {XRMovieExporterGIF::kColorStrategyKey, 0},
                                      {XRMovieExporterGIF::kDitheringKey, 0.0},
                                      {XRMovieExporterGIF::kDurationOfLastFrameKey, 0.5}};

inline std::shared_ptr<XRCompositedMovieOptions> gifOptions(const QVariantMap& settings, double fps = 30.0)
{
    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setGIFOptions(settings);
    return compositedOptions(exportOptions, kGIFWidth, kGIFHeight, fps, false);
}

}  // namespace exporttest
