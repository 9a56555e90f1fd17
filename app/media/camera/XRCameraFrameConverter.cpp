#include "app/media/camera/XRCameraFrameConverter.h"

#include "app/media/ffmpeg/MediaFFmpegOwners.h"
#include "platform/FFmpeg.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>

namespace {

using media::CodecFree;
using media::FrameFree;
using media::PacketFree;
using media::ScalerFree;

platform::Error decodeError(int code, const QString& what)
{
    return platform::Error(QStringLiteral("FFmpegErrorDomain"), code,
                           {{platform::NSLocalizedDescriptionKey, what + QStringLiteral(": ") + platform::avErrorText(code)}});
}

bool isFullRange(int format)
{
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P
        || format == AV_PIX_FMT_YUVJ440P;
}

}  // namespace

struct XRCameraFrameConverter::State
{
    std::unique_ptr<AVCodecContext, CodecFree> jpeg;
    std::unique_ptr<AVPacket, PacketFree> packet{av_packet_alloc()};
    std::unique_ptr<AVFrame, FrameFree> decoded{av_frame_alloc()};
    std::unique_ptr<SwsContext, ScalerFree> scaler;
    int scalerWidth = 0, scalerHeight = 0, scalerFormat = -1;
    std::unique_ptr<SwsContext, ScalerFree> previewScaler;
    int previewWidth = 0, previewHeight = 0, previewSourceWidth = 0, previewSourceHeight = 0;
};

XRCameraFrameConverter::XRCameraFrameConverter() : m_state(std::make_unique<State>()) {}

XRCameraFrameConverter::~XRCameraFrameConverter() = default;

bool XRCameraFrameConverter::supportsCodec(std::uint32_t codec)
{
    return codec == V4L2_PIX_FMT_YUYV || codec == V4L2_PIX_FMT_MJPEG || codec == V4L2_PIX_FMT_JPEG;
}

bool XRCameraFrameConverter::convert(const XRCameraBuffer& buffer, AVFrame* out, platform::Error* error)
{
    State& s = *m_state;
    const std::uint8_t* sourceData[4] = {};
    int sourceStride[4] = {};
    int sourceFormat = AV_PIX_FMT_NONE;
    int width = buffer.width;
    int height = buffer.height;
    bool fullRange = false;

    if (buffer.codec == V4L2_PIX_FMT_YUYV) {
        const int stride = buffer.bytesPerLine > 0 ? buffer.bytesPerLine : width * 2;
        if (width <= 0 || height <= 0 || std::size_t(stride) * std::size_t(height) > buffer.bytes)
            return platform::fail(error, decodeError(AVERROR_INVALIDDATA, QStringLiteral("A short camera picture"))),
                   false;
        sourceData[0] = buffer.data;
        sourceStride[0] = stride;
        sourceFormat = AV_PIX_FMT_YUYV422;
    } else if (buffer.codec == V4L2_PIX_FMT_MJPEG || buffer.codec == V4L2_PIX_FMT_JPEG) {
        if (!s.jpeg) {
            const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
            s.jpeg.reset(decoder ? avcodec_alloc_context3(decoder) : nullptr);
            if (!s.jpeg || avcodec_open2(s.jpeg.get(), decoder, nullptr) < 0) {
                s.jpeg.reset();
                return platform::fail(error, decodeError(AVERROR_DECODER_NOT_FOUND, QStringLiteral("MJPEG"))), false;
            }
        }
        // The packet borrows the driver's buffer: the decoder reads it before send_packet returns.
        av_packet_unref(s.packet.get());
        s.packet->data = const_cast<std::uint8_t*>(buffer.data);
        s.packet->size = int(buffer.bytes);
        int rc = avcodec_send_packet(s.jpeg.get(), s.packet.get());
        s.packet->data = nullptr;
        s.packet->size = 0;
        if (rc >= 0)
            rc = avcodec_receive_frame(s.jpeg.get(), s.decoded.get());
        if (rc < 0)
            return platform::fail(error, decodeError(rc, QStringLiteral("Decoding a camera picture"))), false;
        AVFrame* d = s.decoded.get();
        for (int i = 0; i < 4; ++i) {
            sourceData[i] = d->data[i];
            sourceStride[i] = d->linesize[i];
        }
        sourceFormat = d->format;
        width = d->width;
        height = d->height;
        fullRange = isFullRange(d->format) || d->color_range == AVCOL_RANGE_JPEG;
    } else {
        return platform::fail(error, decodeError(AVERROR_PATCHWELCOME, QStringLiteral("Camera pixel format"))), false;
    }

    if (!s.scaler || s.scalerWidth != width || s.scalerHeight != height || s.scalerFormat != sourceFormat) {
        s.scaler.reset(sws_getContext(width, height, AVPixelFormat(sourceFormat), width, height, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!s.scaler)
            return platform::fail(error, decodeError(AVERROR(ENOMEM), QStringLiteral("Converting a camera picture"))),
                   false;
        // JPEG pictures use the full range; the movie the video range.
        sws_setColorspaceDetails(s.scaler.get(), sws_getCoefficients(SWS_CS_ITU601), fullRange ? 1 : 0,
                                 sws_getCoefficients(SWS_CS_ITU601), 0, 0, 1 << 16, 1 << 16);
        s.scalerWidth = width;
        s.scalerHeight = height;
        s.scalerFormat = sourceFormat;
    }
    if (out->width != width || out->height != height || !out->buf[0]) {
        av_frame_unref(out);
        out->format = AV_PIX_FMT_YUV420P;
        out->width = width;
        out->height = height;
        if (const int rc = av_frame_get_buffer(out, 0); rc < 0)
            return platform::fail(error, decodeError(rc, QStringLiteral("Camera picture buffer"))), false;
    } else if (const int rc = av_frame_make_writable(out); rc < 0) {
        return platform::fail(error, decodeError(rc, QStringLiteral("Camera picture buffer"))), false;
    }
    sws_scale(s.scaler.get(), sourceData, sourceStride, 0, height, out->data, out->linesize);
    out->color_primaries = AVCOL_PRI_BT709;
    out->color_trc = AVCOL_TRC_BT709;
    // The camera's own matrix is kept (converting it takes libswscale off its fast path, twenty times slower at
    // 1080p), and said as it is, so that readers do not shift the colours.
    out->colorspace = AVCOL_SPC_SMPTE170M;
    out->color_range = AVCOL_RANGE_MPEG;
    return true;
}

QImage XRCameraFrameConverter::previewImage(const AVFrame* source, int maxWidth, int maxHeight)
{
    State& s = *m_state;
    if (!source || source->width <= 0 || source->height <= 0 || !source->data[0])
        return {};
    const double scale = std::min({1.0, double(maxWidth) / source->width, double(maxHeight) / source->height});
    const int width = std::max(2, int(std::lround(source->width * scale)) & ~1);
    const int height = std::max(2, int(std::lround(source->height * scale)) & ~1);
    if (!s.previewScaler || s.previewWidth != width || s.previewHeight != height
        || s.previewSourceWidth != source->width || s.previewSourceHeight != source->height) {
        s.previewScaler.reset(sws_getContext(source->width, source->height, AV_PIX_FMT_YUV420P, width, height,
                                             AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!s.previewScaler)
            return {};
        sws_setColorspaceDetails(s.previewScaler.get(), sws_getCoefficients(SWS_CS_ITU601), 0,
                                 sws_getCoefficients(SWS_CS_ITU601), 1, 0, 1 << 16, 1 << 16);
        s.previewWidth = width;
        s.previewHeight = height;
        s.previewSourceWidth = source->width;
        s.previewSourceHeight = source->height;
    }
    QImage image(width, height, QImage::Format_RGB32);
    std::uint8_t* destination[4] = {image.bits(), nullptr, nullptr, nullptr};
    int destinationStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(s.previewScaler.get(), source->data, source->linesize, 0, source->height, destination, destinationStride);
    return image;
}
