#pragma once

// Setting up a libavcodec video encoder: the one place that fills an encoder context and opens it, for the
// recording's compression session, the export's and the camera's movie writer. What a caller leaves unset keeps
// libavcodec's default or the encoder's own, so each caller asks only for what it chooses.

#include "platform/FFmpeg.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <QStringList>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct AVCodec;

namespace platform::av {

struct VideoEncoderOptions {
    int width = 0;
    int height = 0;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    AVRational timeBase{0, 1};  // the units of the frames' pts
    AVRational frameRate{0, 1};
    std::optional<int> threadCount;  // 0 lets the encoder take one per core
    std::optional<int> threadType;   // FF_THREAD_SLICE, FF_THREAD_FRAME
    std::optional<int> keyFrameInterval;  // frames between key frames, at most (gop_size)
    std::optional<int> maxBFrames;
    std::optional<int> profile;  // FF_PROFILE_*
    std::int64_t bitRate = 0;    // bits per second; 0 keeps the encoder's constant quality
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    std::optional<AVRational> sampleAspectRatio;
    // The parameter sets in the context's extradata (for a configuration record) rather than in the key frames.
    bool globalHeader = false;
    // The encoder's own options ("preset", "profile", "x264-params", ...), applied in this order.
    std::vector<std::pair<std::string, std::string>> privateOptions;
};

// An opened encoder, or null with *status FFmpeg's code (AVERROR(ENOMEM), avcodec_open2's failure). The names
// of private options the encoder did not take go to `unusedOptions` when asked for; the encoder is opened
// without them either way.
CodecPtr openVideoEncoder(const AVCodec* codec, const VideoEncoderOptions& options, int* status,
                          QStringList* unusedOptions = nullptr);

}  // namespace platform::av
