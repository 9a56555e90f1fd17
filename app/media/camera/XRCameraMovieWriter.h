#pragma once

// Writes `Camera.mov`: one H.264 video track (Main profile, no B-frames, a key frame at least every 3 seconds,
// BT.709 tags) in a QuickTime movie fragmented every 60 seconds, so that a recording cut short by a kill or a full
// disk still plays up to its last fragment. No audio track: the camera's sound is never recorded.
//
// One thread at a time (the camera's capture thread, then whoever finishes the file after that thread ended).

#include "platform/Error.h"
#include "platform/MediaTime.h"

#include <QString>

#include <cstdint>
#include <memory>

struct AVFrame;

class XRCameraMovieWriter
{
public:
    static constexpr std::int32_t kTimescale = 90000;
    static constexpr double kMaxKeyFrameIntervalSeconds = 3.0;
    // x264 keeps up with a 1080p30 camera in real time on one or two cores at this preset (bench/CameraBench).
    static constexpr const char* kPreset = "veryfast";

    // Creates the file and the encoder for pictures of this size at about `frameRate` per second. Null with *error
    // when either cannot be made; nothing is left on disk then.
    static std::unique_ptr<XRCameraMovieWriter> create(const QString& path, std::int32_t width, std::int32_t height,
                                                       double frameRate, platform::Error* error);
    ~XRCameraMovieWriter();
    XRCameraMovieWriter(const XRCameraMovieWriter&) = delete;
    XRCameraMovieWriter& operator=(const XRCameraMovieWriter&) = delete;

    // A 4:2:0 picture of the writer's size at `time` (recording time; later than the previous picture's).
    bool append(AVFrame* picture, platform::MediaTime time, platform::Error* error);
    // Drains the encoder, writes the trailer and closes the file. Called once; append() is refused after.
    bool finish(platform::Error* error);
    std::uint64_t framesAppended() const { return m_framesAppended; }
    std::uint64_t bytesWritten() const;

private:
    struct State;
    explicit XRCameraMovieWriter(std::unique_ptr<State> state);
    bool drainPackets(platform::Error* error);

    std::unique_ptr<State> m_state;
    std::uint64_t m_framesAppended = 0;
    bool m_finished = false;
};
