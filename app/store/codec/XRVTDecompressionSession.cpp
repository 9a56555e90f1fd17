#include "app/store/codec/XRVTDecompressionSession.h"

#include "app/pixels/XRColorSpaces.h"
#include "app/store/codec/XRVTCodecSupport.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

using platform::PixelBufferPool;
using platform::PixelBufferRef;

namespace {

// Sides of the format description are outside input: beyond this no recording goes (the file stores u16 sides).
constexpr int kMaxSide = 65535;

QByteArray configurationRecordOf(const XRVTFormatDescription& description, AVCodecID codec)
{
    if (codec == AV_CODEC_ID_H264)
        return description.extensionAtom(QStringLiteral("avcC"));
    if (codec == AV_CODEC_ID_HEVC)
        return description.extensionAtom(QStringLiteral("hvcC"));
    return {};
}

}  // namespace

struct XRVTDecompressionSession::Decoder {
    AVCodecID codecId = AV_CODEC_ID_NONE;
    QByteArray configurationRecord;
    xrvt::CodecContextPtr context;
    xrvt::FramePtr frame;     // the last image decoded, until it is converted
    xrvt::FramePtr received;  // the image being received: a failed decode leaves `frame` as it was
    xrvt::PacketPtr packet;
    xrvt::SwsPtr sws;
    int swsWidth = 0, swsHeight = 0, swsFormat = -1, swsRange = -1;  // what `sws` was made for
    AVBufferRef* sampleBuffer = nullptr;  // reused padded copy of the sample's bytes
    std::shared_ptr<PixelBufferPool> pool;
    int swsColorspace = SWS_CS_ITU709;

    ~Decoder() { av_buffer_unref(&sampleBuffer); }
};

std::unique_ptr<XRVTDecompressionSession> XRVTDecompressionSession::create(XRVTFormatDescriptionRef formatDescription,
                                                                           int* status)
{
    xrvt::quietLibraryLogging();
    *status = 0;
    if (!formatDescription) {
        *status = kVTParameterErr;
        return nullptr;
    }
    const AVCodecID codecId = xrvt::codecIdForCodecType(formatDescription->codecType());
    const AVCodec* codec = codecId == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(codecId);
    if (!codec) {
        *status = kVTCouldNotFindVideoDecoderErr;
        return nullptr;
    }
    const int width = formatDescription->width();
    const int height = formatDescription->height();
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        *status = kVTParameterErr;
        return nullptr;
    }
    auto decoder = std::make_unique<Decoder>();
    decoder->codecId = codecId;
    decoder->configurationRecord = configurationRecordOf(*formatDescription, codecId);
    decoder->context.reset(avcodec_alloc_context3(codec));
    decoder->frame.reset(av_frame_alloc());
    decoder->received.reset(av_frame_alloc());
    decoder->packet.reset(av_packet_alloc());
    if (!decoder->context || !decoder->frame || !decoder->received || !decoder->packet) {
        *status = AVERROR(ENOMEM);
        return nullptr;
    }
    AVCodecContext* c = decoder->context.get();
    c->width = width;
    c->height = height;
    // Slices (and HEVC's wavefront rows, ProRes's slices) decode on as many threads as there are cores: the
    // image stays the one single-threaded decoding gives. Frame threads would hold images back, and each call
    // must give its sample's image.
    c->thread_type = FF_THREAD_SLICE;
    c->thread_count = 0;
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // A damaged stream may announce pictures of any size: nothing larger than the description (padded to whole
    // macroblocks) is decoded.
    c->max_pixels = (std::int64_t(width) + 64) * (std::int64_t(height) + 64);
    if (!decoder->configurationRecord.isEmpty()) {
        const auto size = std::size_t(decoder->configurationRecord.size());
        c->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->extradata) {
            *status = AVERROR(ENOMEM);
            return nullptr;
        }
        std::memcpy(c->extradata, decoder->configurationRecord.constData(), size);
        c->extradata_size = int(size);
    }
    decoder->swsColorspace = xrvt::swsColorspaceForMatrix(
        formatDescription->extensions().value(XRVTFormatDescription::kYCbCrMatrixKey).toString());
    if (const int rc = avcodec_open2(c, codec, nullptr); rc < 0) {
        *status = rc;
        return nullptr;
    }
    return std::unique_ptr<XRVTDecompressionSession>(
        new XRVTDecompressionSession(std::move(formatDescription), std::move(decoder)));
}

XRVTDecompressionSession::XRVTDecompressionSession(XRVTFormatDescriptionRef formatDescription,
                                                   std::unique_ptr<Decoder> decoder)
    : m_formatDescription(std::move(formatDescription)), m_decoder(std::move(decoder))
{
}

XRVTDecompressionSession::~XRVTDecompressionSession() = default;

bool XRVTDecompressionSession::canAcceptFormatDescription(const XRVTFormatDescription& formatDescription) const
{
    const AVCodecID codecId = xrvt::codecIdForCodecType(formatDescription.codecType());
    return codecId == m_decoder->codecId && formatDescription.width() == m_formatDescription->width() &&
           formatDescription.height() == m_formatDescription->height() &&
           configurationRecordOf(formatDescription, codecId) == m_decoder->configurationRecord;
}

XRVTDecompressionSession::Outcome XRVTDecompressionSession::decodeFrame(const XRVTSample& sample,
                                                                       PixelBufferRef* pixelBuffer, int* status)
{
    *status = 0;
    if (pixelBuffer)
        pixelBuffer->reset();
    if (sample.formatDescription && !canAcceptFormatDescription(*sample.formatDescription)) {
        *status = kVTFormatDescriptionChangeNotSupportedErr;
        return Outcome::Refused;
    }
    if (!sample.data || sample.size == 0 || sample.size > std::size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        *status = kVTVideoDecoderBadDataErr;
        return Outcome::Refused;
    }

    std::lock_guard lock(m_mutex);
    Decoder& d = *m_decoder;
    // libavcodec reads a little past the end of a packet: give it a zero-padded copy, reused while no one else
    // holds it.
    const std::size_t needed = sample.size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!d.sampleBuffer || !av_buffer_is_writable(d.sampleBuffer) || d.sampleBuffer->size < needed) {
        av_buffer_unref(&d.sampleBuffer);
        d.sampleBuffer = av_buffer_alloc(needed);
        if (!d.sampleBuffer) {
            *status = AVERROR(ENOMEM);
            return Outcome::Refused;
        }
    }
    std::memcpy(d.sampleBuffer->data, sample.data, sample.size);
    std::memset(d.sampleBuffer->data + sample.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);

    AVPacket* packet = d.packet.get();
    av_packet_unref(packet);
    packet->buf = av_buffer_ref(d.sampleBuffer);
    if (!packet->buf) {
        *status = AVERROR(ENOMEM);
        return Outcome::Refused;
    }
    packet->data = d.sampleBuffer->data;
    packet->size = int(sample.size);
    packet->pts = packet->dts = AV_NOPTS_VALUE;
    if (sample.attachments.isKeyFrame())
        packet->flags |= AV_PKT_FLAG_KEY;
    int rc = avcodec_send_packet(d.context.get(), packet);
    av_packet_unref(packet);
    if (rc < 0) {
        *status = rc;
        return Outcome::Refused;
    }
    rc = avcodec_receive_frame(d.context.get(), d.received.get());
    if (rc < 0) {
        *status = rc == AVERROR(EAGAIN) ? kVTVideoDecoderBadDataErr : rc;
        return Outcome::NoImage;
    }
    av_frame_unref(d.frame.get());
    av_frame_move_ref(d.frame.get(), d.received.get());
    if (!pixelBuffer)
        return Outcome::Decoded;
    return convertFrame(pixelBuffer, status);
}

XRVTDecompressionSession::Outcome XRVTDecompressionSession::lastImage(PixelBufferRef* pixelBuffer, int* status)
{
    *status = 0;
    pixelBuffer->reset();
    std::lock_guard lock(m_mutex);
    if (!m_decoder->frame->buf[0]) {
        *status = kVTVideoDecoderBadDataErr;
        return Outcome::NoImage;
    }
    return convertFrame(pixelBuffer, status);
}

XRVTDecompressionSession::Outcome XRVTDecompressionSession::convertFrame(PixelBufferRef* pixelBuffer, int* status)
{
    Decoder& d = *m_decoder;
    AVFrame* frame = d.frame.get();
    // Odd sides were padded by the encoder; the format description's size is the picture's.
    const int width = std::min(frame->width, m_formatDescription->width());
    const int height = std::min(frame->height, m_formatDescription->height());
    if (width <= 0 || height <= 0) {
        av_frame_unref(frame);
        *status = kVTVideoDecoderBadDataErr;
        return Outcome::NoImage;
    }
    PixelBufferPool::Attributes attributes;
    attributes.pixelFormat = platform::PixelFormat::BGRA32;
    attributes.colorSpace = CGColorSpaceForRec709();
    std::int32_t poolStatus = 0;
    if (!PixelBufferPool::poolOfSize(d.pool, width, height, attributes, &poolStatus)) {
        av_frame_unref(frame);
        *status = poolStatus;
        return Outcome::NoImage;
    }
    std::int32_t bufferStatus = 0;
    PixelBufferRef output = d.pool->createPixelBuffer(&bufferStatus);
    if (!output) {
        av_frame_unref(frame);
        *status = bufferStatus;
        return Outcome::NoImage;
    }
    constexpr int kSwsFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND;  // chroma interpolated per pixel
    const int range = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (!d.sws || d.swsWidth != width || d.swsHeight != height || d.swsFormat != frame->format || d.swsRange != range) {
        // This exact conversion costs about as much as decoding five frames: it runs in slices on every core
        // (sws_scale_frame), which gives the same bytes as one slice.
        d.sws.reset(sws_alloc_context());
        SwsContext* sws = d.sws.get();
        if (!sws || av_opt_set_int(sws, "srcw", width, 0) < 0 || av_opt_set_int(sws, "srch", height, 0) < 0 ||
            av_opt_set_int(sws, "src_format", frame->format, 0) < 0 || av_opt_set_int(sws, "dstw", width, 0) < 0 ||
            av_opt_set_int(sws, "dsth", height, 0) < 0 || av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGRA, 0) < 0 ||
            av_opt_set_int(sws, "sws_flags", kSwsFlags, 0) < 0 || av_opt_set_int(sws, "threads", 0, 0) < 0 ||
            sws_init_context(sws, nullptr, nullptr) < 0) {
            d.sws.reset();
            av_frame_unref(frame);
            *status = AVERROR(EINVAL);
            return Outcome::NoImage;
        }
        const int* matrix = sws_getCoefficients(d.swsColorspace);
        sws_setColorspaceDetails(sws, matrix, range, matrix, 1, 0, 1 << 16, 1 << 16);
        d.swsWidth = width;
        d.swsHeight = height;
        d.swsFormat = frame->format;
        d.swsRange = range;
    }
    // The picture's own bytes as the destination: a buffer that frees nothing, for the frame's reference.
    xrvt::FramePtr destination(av_frame_alloc());
    AVBufferRef* bytes = destination
        ? av_buffer_create(output->baseAddress(), output->bytesPerRow() * std::size_t(height),
                           [](void*, std::uint8_t*) {}, nullptr, 0)
        : nullptr;
    if (!bytes) {
        av_frame_unref(frame);
        *status = AVERROR(ENOMEM);
        return Outcome::NoImage;
    }
    destination->buf[0] = bytes;
    destination->data[0] = output->baseAddress();
    destination->linesize[0] = int(output->bytesPerRow());
    destination->format = AV_PIX_FMT_BGRA;
    destination->width = width;
    destination->height = height;
    // The decoder's image may be larger than the picture (padded sides): the scaler reads its top left.
    const int codedWidth = frame->width, codedHeight = frame->height;
    frame->width = width;
    frame->height = height;
    output->lockBaseAddress(0);
    const int scaled = sws_scale_frame(d.sws.get(), destination.get(), frame);
    output->unlockBaseAddress(0);
    frame->width = codedWidth;
    frame->height = codedHeight;
    if (scaled < 0) {
        av_frame_unref(frame);
        *status = scaled;
        return Outcome::NoImage;
    }
    av_frame_unref(frame);
    *pixelBuffer = std::move(output);
    return Outcome::Decoded;
}
