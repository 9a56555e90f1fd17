#pragma once

// Writes the phone's compressed samples unchanged into `Camera.mov`: one video track whose codec parameters
// come from the first sample's format (H.264 or HEVC with its parameter sets), in the phone's frame timescale,
// fragmented every 60 seconds so that a recording cut short still plays up to its last fragment.
//
// One thread at a time (the sample queue's handler, then the stop).

#include "app/media/phone/RemoteCameraSample.h"
#include "platform/Error.h"

#include <QString>

#include <memory>

class RemoteCameraMovieWriter
{
public:
    static std::unique_ptr<RemoteCameraMovieWriter> create(const QString& path, const RemoteCameraFormat& format,
                                                           std::int32_t timescale, platform::Error* error);
    ~RemoteCameraMovieWriter();
    RemoteCameraMovieWriter(const RemoteCameraMovieWriter&) = delete;
    RemoteCameraMovieWriter& operator=(const RemoteCameraMovieWriter&) = delete;

    // `time` in the writer's timescale, later than the previous sample's.
    bool append(const RemoteCameraSample& sample, std::int64_t time, bool isKeyFrame, platform::Error* error);
    bool finish(platform::Error* error);

private:
    struct State;
    explicit RemoteCameraMovieWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
    bool m_finished = false;
};

// Decodes the phone's samples into small pictures for the camera preview. One thread at a time.
class RemoteCameraPictureDecoder
{
public:
    RemoteCameraPictureDecoder();
    ~RemoteCameraPictureDecoder();
    // A null image until a picture comes out (the first key frame, a format it can open).
    QImage decode(const RemoteCameraSample& sample, int maxWidth, int maxHeight);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
