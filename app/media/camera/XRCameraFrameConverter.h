#pragma once

// Turns a camera's pictures (YUYV, or MJPEG decoded by libavcodec) into the 4:2:0 BT.709 video-range pictures the
// H.264 encoder takes, and into small RGB images for the preview. The output picture is reused: it stays valid
// until the next call, and the encoder's reference to an earlier one makes the next call write a fresh buffer.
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

    // Null with *error for a codec we cannot read or a picture that does not decode (a damaged JPEG).
    AVFrame* convert(const XRCameraBuffer& buffer, platform::Error* error);
    // The last converted picture as RGB, scaled to fit within `maxWidth` × `maxHeight`, aspect kept.
    QImage previewImage(int maxWidth, int maxHeight);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
