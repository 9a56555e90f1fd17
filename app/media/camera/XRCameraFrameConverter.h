#pragma once

// Turns a camera's pictures (YUYV, or MJPEG decoded by libavcodec) into the 4:2:0 video-range pictures the H.264
// encoder takes, and into small RGB images for the preview. Pictures go into frames the caller owns (pooled), so
// a picture can wait for the encoder while the next one is converted; a frame still referenced elsewhere gets a
// fresh buffer.
//
// The camera's matrix is kept: converting it to BT.709 would take swscale off its fast path (about 9 ms instead of
// 0.4 ms a 1080p picture), more than the encoder's share of a real-time frame; the movie is tagged BT.709.
//
// One thread at a time (the camera's capture thread).

#include "app/media/camera/XRV4L2Camera.h"
#include "platform/Error.h"

#include <QImage>

#include <memory>

struct AVFrame;

class XRCameraFrameConverter
{
public:
    XRCameraFrameConverter();
    ~XRCameraFrameConverter();
    XRCameraFrameConverter(const XRCameraFrameConverter&) = delete;
    XRCameraFrameConverter& operator=(const XRCameraFrameConverter&) = delete;

    // Whether pictures of this codec can be converted.
    static bool supportsCodec(std::uint32_t codec);

    // False with *error for a codec we cannot read or a picture that does not decode (a damaged JPEG).
    bool convert(const XRCameraBuffer& buffer, AVFrame* output, platform::Error* error);
    // A converted picture as RGB, scaled to fit within `maxWidth` × `maxHeight`, aspect kept.
    QImage previewImage(const AVFrame* picture, int maxWidth, int maxHeight);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
