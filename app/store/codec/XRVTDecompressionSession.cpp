#include "app/store/codec/XRVTDecompressionSession.h"

#include "app/pixels/XRColorSpaces.h"
#include "app/store/codec/XRVTCodecSupport.h"
#include "app/store/codec/XRVTYUVToBGRA.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include "platform/Assert.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

using platform::PixelBufferPool;
using platform::PixelBufferRef;

namespace {

// Sides of the format description are outside input: beyond this no recording goes (the file stores u16 sides).
constexpr int kMaxSide = 65535;

// Frame threads past this add memory (a picture each) and delay more than speed: a 1080p H.264 frame decodes in a
// few milliseconds, and the export's encoder wants the other cores.
constexpr int kMaxFrameThreads = 6;

constexpr int kSwsFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND;  // chroma interpolated per pixel

// The conversion of the pictures our own does not take (ProRes's 10-bit 4:4:4, HEVC's 10-bit), of one picture
// size, in slices on every core (sws_scale_frame), which gives the same bytes as one slice. Null when libswscale
// refuses it.
xrvt::SwsPtr makeScaler(int width, int height, int format, int range, int colorspace)
{
    xrvt::SwsPtr scaler(sws_alloc_context());
    SwsContext* sws = scaler.get();
    if (!sws || av_opt_set_int(sws, "srcw", width, 0) < 0 || av_opt_set_int(sws, "srch", height, 0) < 0 ||
        av_opt_set_int(sws, "src_format", format, 0) < 0 || av_opt_set_int(sws, "dstw", width, 0) < 0 ||
        av_opt_set_int(sws, "dsth", height, 0) < 0 || av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGRA, 0) < 0 ||
        av_opt_set_int(sws, "sws_flags", kSwsFlags, 0) < 0 || av_opt_set_int(sws, "threads", 0, 0) < 0 ||
        sws_init_context(sws, nullptr, nullptr) < 0)
        return nullptr;
    const int* matrix = sws_getCoefficients(colorspace);
    sws_setColorspaceDetails(sws, matrix, range, matrix, 1, 0, 1 << 16, 1 << 16);
    return scaler;
}

// Screen recordings change in bands (a line typed, a page scrolled) while most rows stay as they were, and
// unchanged blocks decode to unchanged bytes. A converted row depends only on its own luma and on the chroma
// rows the filter reaches, so rows whose neighbourhood did not change convert to the bytes they had: those are
// copied from the last picture, and only the tiles around changed rows are converted. Bytes are those of
// converting the whole picture; tests compare the two over pictures that change near every tile edge and at
// the borders.
class BandConverter
{
public:
    static constexpr int kTileRows = 32;       // luma rows, even
    static constexpr int kReachChromaRows = 2; // chroma rows on either side whose change reaches a row

    // Whether a picture of this kind converts in bands: one of our own conversion's, of a few tiles.
    static bool canConvert(const AVFrame& frame, int width, int height)
    {
        return hasOwnConversion(frame, width, height) && height >= 4 * kTileRows;
    }
    // 8-bit 4:2:0 of even sides. Odd sides keep libswscale's conversion: the encoders spread (w + 1) / 2 chroma
    // samples over w pixels, not two pixels a sample.
    static bool hasOwnConversion(const AVFrame& frame, int width, int height)
    {
        return (frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P) && width % 2 == 0 &&
               height % 2 == 0;
    }

    void forget() { m_valid = false; }

    // Converts `frame` (sized width x height) into `output` when the last picture it converted was of the same
    // kind and most of the picture is unchanged; false leaves the conversion to the caller, who then hands the
    // result to remember().
    bool convert(const AVFrame& frame, int width, int height, const xrvt::YUVToBGRA& converter, int range,
                 int colorspace, std::uint8_t* output, std::size_t outputBytesPerRow)
    {
        if (!m_valid || width != m_width || height != m_height || frame.format != m_format || range != m_range ||
            colorspace != m_colorspace)
            return false;
        const int chromaWidth = (width + 1) / 2;
        const int chromaRows = height / 2;
        m_changed.assign(std::size_t(chromaRows), false);
        for (int c = 0; c < chromaRows; ++c) {
            m_changed[std::size_t(c)] =
                std::memcmp(frame.data[0] + std::ptrdiff_t(2 * c) * frame.linesize[0], lumaRow(2 * c), width) != 0 ||
                std::memcmp(frame.data[0] + std::ptrdiff_t(2 * c + 1) * frame.linesize[0], lumaRow(2 * c + 1),
                            width) != 0 ||
                std::memcmp(frame.data[1] + std::ptrdiff_t(c) * frame.linesize[1], chromaRow(m_u, c), chromaWidth) !=
                    0 ||
                std::memcmp(frame.data[2] + std::ptrdiff_t(c) * frame.linesize[2], chromaRow(m_v, c), chromaWidth) != 0;
        }
        const int tiles = (height + kTileRows - 1) / kTileRows;
        m_needed.assign(std::size_t(tiles), false);
        int neededCount = 0;
        for (int t = 0; t < tiles; ++t) {
            const int first = std::max(0, t * kTileRows / 2 - kReachChromaRows);
            const int last = std::min(chromaRows, std::min(height, (t + 1) * kTileRows) / 2 + kReachChromaRows);
            for (int c = first; c < last && !m_needed[std::size_t(t)]; ++c)
                m_needed[std::size_t(t)] = m_changed[std::size_t(c)];
            neededCount += m_needed[std::size_t(t)] ? 1 : 0;
        }
        // Nearly all of the picture changed: one whole conversion is cheaper than bands and copies.
        if (neededCount * 10 > tiles * 9)
            return false;

        const std::size_t rowBytes = std::size_t(width) * 4;
        for (int t = 0; t < tiles;) {
            if (!m_needed[std::size_t(t)]) {
                const int rowEnd = std::min(height, (t + 1) * kTileRows);
                for (int y = t * kTileRows; y < rowEnd; ++y)
                    std::memcpy(output + std::size_t(y) * outputBytesPerRow, pictureRow(y), rowBytes);
                ++t;
                continue;
            }
            int end = t;
            while (end < tiles && m_needed[std::size_t(end)])
                ++end;
            const int top = t * kTileRows, bottom = std::min(height, end * kTileRows);
            converter.convertRows(frame.data[0], frame.linesize[0], frame.data[1], frame.linesize[1], frame.data[2],
                                  frame.linesize[2], width, height, top, bottom, output, outputBytesPerRow);
            for (int y = top; y < bottom; ++y)
                std::memcpy(pictureRow(y), output + std::size_t(y) * outputBytesPerRow, rowBytes);
            t = end;
        }
        keepPlanes(frame);
        m_wholeStreak = 0;
        return true;
    }

    // The picture just converted whole, kept for the next. While every picture changes throughout (full motion),
    // only every 16th is kept: an older picture kept with its own planes still gives exact rows, only fewer.
    void remember(const AVFrame& frame, int width, int height, int range, int colorspace, const std::uint8_t* output,
                  std::size_t outputBytesPerRow)
    {
        const bool sameKind = m_valid && width == m_width && height == m_height && frame.format == m_format &&
                              range == m_range && colorspace == m_colorspace;
        ++m_wholeStreak;
        if (sameKind && m_wholeStreak > 4 && m_wholeStreak % 16 != 0)
            return;
        m_width = width;
        m_height = height;
        m_format = frame.format;
        m_range = range;
        m_colorspace = colorspace;
        m_picture.resize(std::size_t(width) * 4 * std::size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(pictureRow(y), output + std::size_t(y) * outputBytesPerRow, std::size_t(width) * 4);
        keepPlanes(frame);
        m_valid = true;
    }

private:
    void keepPlanes(const AVFrame& frame)
    {
        const int chromaWidth = (m_width + 1) / 2;
        const int chromaRows = m_height / 2;
        m_y.resize(std::size_t(m_width) * std::size_t(m_height));
        m_u.resize(std::size_t(chromaWidth) * std::size_t(chromaRows));
        m_v.resize(m_u.size());
        for (int y = 0; y < m_height; ++y)
            std::memcpy(m_y.data() + std::size_t(y) * std::size_t(m_width),
                        frame.data[0] + std::ptrdiff_t(y) * frame.linesize[0], std::size_t(m_width));
        for (int c = 0; c < chromaRows; ++c) {
            std::memcpy(m_u.data() + std::size_t(c) * std::size_t(chromaWidth),
                        frame.data[1] + std::ptrdiff_t(c) * frame.linesize[1], std::size_t(chromaWidth));
            std::memcpy(m_v.data() + std::size_t(c) * std::size_t(chromaWidth),
                        frame.data[2] + std::ptrdiff_t(c) * frame.linesize[2], std::size_t(chromaWidth));
        }
    }

    const std::uint8_t* lumaRow(int y) const { return m_y.data() + std::size_t(y) * std::size_t(m_width); }
    const std::uint8_t* chromaRow(const std::vector<std::uint8_t>& plane, int c) const
    {
        return plane.data() + std::size_t(c) * std::size_t((m_width + 1) / 2);
    }
    std::uint8_t* pictureRow(int y) { return m_picture.data() + std::size_t(y) * std::size_t(m_width) * 4; }

    bool m_valid = false;
    int m_wholeStreak = 0;  // pictures converted whole in a row
    int m_width = 0, m_height = 0, m_format = -1, m_range = -1, m_colorspace = -1;
    std::vector<std::uint8_t> m_y, m_u, m_v;  // the planes the kept picture was converted from
    std::vector<std::uint8_t> m_picture;     // the last picture converted, BGRA rows without padding
    std::vector<bool> m_changed, m_needed;   // by chroma row and by tile, for the picture being converted
};

QByteArray configurationRecordOf(const XRVTFormatDescription& description, AVCodecID codec)
{
    if (codec == AV_CODEC_ID_H264)
        return description.extensionAtom(QStringLiteral("avcC"));
    if (codec == AV_CODEC_ID_HEVC)
        return description.extensionAtom(QStringLiteral("hvcC"));
    return {};
}

}  // namespace

struct XRVTDecompressionSession::DecodedImage {
    xrvt::FramePtr frame;
};

struct XRVTDecompressionSession::Delivery {
    DeliveryHandler handler;
    DecodedImageRef image;
    int status = 0;
};

struct XRVTDecompressionSession::Decoder {
    struct Waiting {
        std::int64_t sequence = 0;  // the packet's pts, which its image carries out
        DeliveryHandler handler;
    };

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
    std::optional<xrvt::YUVToBGRA> yuv;  // 8-bit 4:2:0 pictures' conversion, made for yuvRange
    int yuvRange = -1;
    BandConverter bands;
    std::deque<Waiting> waiting;  // enqueued samples whose image has not come out, in order
    std::int64_t nextSequence = 0;

    ~Decoder() { av_buffer_unref(&sampleBuffer); }
};

int XRVTDecompressionSession::frameThreadCount()
{
    return std::clamp(int(std::thread::hardware_concurrency()), 2, kMaxFrameThreads);
}

std::unique_ptr<XRVTDecompressionSession> XRVTDecompressionSession::create(XRVTFormatDescriptionRef formatDescription,
                                                                           int* status, Threading threading)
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
    // image stays the one single-threaded decoding gives, and each call gives its sample's image. Frame threads
    // hold images back (libavcodec turns them off for a low-delay decoder); a codec without them (ProRes) decodes
    // in slices on the same threads instead.
    int outputDelay = 0;
    if (threading == Threading::Frames) {
        c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        c->thread_count = frameThreadCount();
    } else {
        c->thread_type = FF_THREAD_SLICE;
        c->thread_count = 0;
        c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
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
    // Frame threads fill one after another: an image comes out once every thread has a sample.
    if (threading == Threading::Frames && (c->active_thread_type & FF_THREAD_FRAME))
        outputDelay = std::max(0, c->thread_count - 1);
    return std::unique_ptr<XRVTDecompressionSession>(
        new XRVTDecompressionSession(std::move(formatDescription), std::move(decoder), threading, outputDelay));
}

XRVTDecompressionSession::XRVTDecompressionSession(XRVTFormatDescriptionRef formatDescription,
                                                   std::unique_ptr<Decoder> decoder, Threading threading,
                                                   int outputDelay)
    : m_formatDescription(std::move(formatDescription)),
      m_threading(threading),
      m_outputDelay(outputDelay),
      m_decoder(std::move(decoder))
{
}

XRVTDecompressionSession::~XRVTDecompressionSession()
{
    // Every accepted sample's handler runs once, even when the session goes first.
    if (m_threading == Threading::Frames)
        finishDelayedFrames();
}

bool XRVTDecompressionSession::canAcceptFormatDescription(const XRVTFormatDescription& formatDescription) const
{
    const AVCodecID codecId = xrvt::codecIdForCodecType(formatDescription.codecType());
    return codecId == m_decoder->codecId && formatDescription.width() == m_formatDescription->width() &&
           formatDescription.height() == m_formatDescription->height() &&
           configurationRecordOf(formatDescription, codecId) == m_decoder->configurationRecord;
}

bool XRVTDecompressionSession::preparePacket(const XRVTSample& sample, int* status)
{
    if (sample.formatDescription && !canAcceptFormatDescription(*sample.formatDescription)) {
        *status = kVTFormatDescriptionChangeNotSupportedErr;
        return false;
    }
    if (!sample.data || sample.size == 0 || sample.size > std::size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        *status = kVTVideoDecoderBadDataErr;
        return false;
    }
    Decoder& d = *m_decoder;
    // libavcodec reads a little past the end of a packet: give it a zero-padded copy, reused while no one else
    // holds it (a frame thread keeps its packet until it has decoded it).
    const std::size_t needed = sample.size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!d.sampleBuffer || !av_buffer_is_writable(d.sampleBuffer) || d.sampleBuffer->size < needed) {
        av_buffer_unref(&d.sampleBuffer);
        d.sampleBuffer = av_buffer_alloc(needed);
        if (!d.sampleBuffer) {
            *status = AVERROR(ENOMEM);
            return false;
        }
    }
    std::memcpy(d.sampleBuffer->data, sample.data, sample.size);
    std::memset(d.sampleBuffer->data + sample.size, 0, AV_INPUT_BUFFER_PADDING_SIZE);

    AVPacket* packet = d.packet.get();
    av_packet_unref(packet);
    packet->buf = av_buffer_ref(d.sampleBuffer);
    if (!packet->buf) {
        *status = AVERROR(ENOMEM);
        return false;
    }
    packet->data = d.sampleBuffer->data;
    packet->size = int(sample.size);
    packet->pts = packet->dts = AV_NOPTS_VALUE;
    if (sample.attachments.isKeyFrame())
        packet->flags |= AV_PKT_FLAG_KEY;
    return true;
}

XRVTDecompressionSession::Outcome XRVTDecompressionSession::decodeFrame(const XRVTSample& sample,
                                                                       PixelBufferRef* pixelBuffer, int* status)
{
    MV_ASSERT(m_threading == Threading::Slices);
    *status = 0;
    if (pixelBuffer)
        pixelBuffer->reset();
    std::lock_guard lock(m_mutex);
    Decoder& d = *m_decoder;
    if (!preparePacket(sample, status))
        return Outcome::Refused;
    AVPacket* packet = d.packet.get();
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
    std::lock_guard convertLock(m_convertMutex);
    const Outcome outcome = convertFrame(*d.frame, pixelBuffer, status);
    av_frame_unref(d.frame.get());
    return outcome;
}

bool XRVTDecompressionSession::enqueueFrame(const XRVTSample& sample, DeliveryHandler handler, int* status)
{
    MV_ASSERT(m_threading == Threading::Frames);
    MV_ASSERT(handler);
    *status = 0;
    std::vector<Delivery> ready;
    {
        std::lock_guard lock(m_mutex);
        Decoder& d = *m_decoder;
        if (!preparePacket(sample, status))
            return false;
        AVPacket* packet = d.packet.get();
        const std::int64_t sequence = d.nextSequence++;
        packet->pts = sequence;
        // The decoder takes a packet once its images are out: a frame thread's failure comes back from a later
        // call, for an earlier sample, which the pairing below reports when a later image passes it.
        int rc = avcodec_send_packet(d.context.get(), packet);
        if (rc == AVERROR(EAGAIN)) {
            receiveImages(&ready);
            rc = avcodec_send_packet(d.context.get(), packet);
        }
        av_packet_unref(packet);
        if (rc < 0) {
            *status = rc;
        } else {
            d.waiting.push_back({sequence, std::move(handler)});
        }
        receiveImages(&ready);
    }
    for (Delivery& delivery : ready)
        delivery.handler(std::move(delivery.image), delivery.status);
    return *status == 0;
}

void XRVTDecompressionSession::finishDelayedFrames()
{
    MV_ASSERT(m_threading == Threading::Frames);
    std::vector<Delivery> ready;
    {
        std::lock_guard lock(m_mutex);
        Decoder& d = *m_decoder;
        if (avcodec_send_packet(d.context.get(), nullptr) >= 0)
            receiveImages(&ready);
        for (Decoder::Waiting& waiting : d.waiting)
            ready.push_back({std::move(waiting.handler), nullptr, kVTVideoDecoderBadDataErr});
        d.waiting.clear();
        avcodec_flush_buffers(d.context.get());
    }
    for (Delivery& delivery : ready)
        delivery.handler(std::move(delivery.image), delivery.status);
}

void XRVTDecompressionSession::receiveImages(std::vector<Delivery>* ready)
{
    Decoder& d = *m_decoder;
    for (;;) {
        xrvt::FramePtr frame(av_frame_alloc());
        if (!frame)
            return;
        const int rc = avcodec_receive_frame(d.context.get(), frame.get());
        if (rc < 0)
            return;
        const std::int64_t sequence = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
        // Samples before this image's gave none (they did not decode); an image whose sample was let go already
        // is not waited for.
        while (!d.waiting.empty() && sequence != AV_NOPTS_VALUE && d.waiting.front().sequence < sequence) {
            ready->push_back({std::move(d.waiting.front().handler), nullptr, kVTVideoDecoderBadDataErr});
            d.waiting.pop_front();
        }
        if (d.waiting.empty() || (sequence != AV_NOPTS_VALUE && d.waiting.front().sequence != sequence))
            continue;
        auto image = std::make_shared<DecodedImage>();
        image->frame = std::move(frame);
        ready->push_back({std::move(d.waiting.front().handler), std::move(image), 0});
        d.waiting.pop_front();
    }
}

XRVTDecompressionSession::Outcome XRVTDecompressionSession::convertImage(const DecodedImage& image,
                                                                        PixelBufferRef* pixelBuffer, int* status)
{
    *status = 0;
    pixelBuffer->reset();
    std::lock_guard lock(m_convertMutex);
    return convertFrame(*image.frame, pixelBuffer, status);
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
    std::lock_guard convertLock(m_convertMutex);
    const Outcome outcome = convertFrame(*m_decoder->frame, pixelBuffer, status);
    av_frame_unref(m_decoder->frame.get());
    return outcome;
}

XRVTDecompressionSession::Outcome XRVTDecompressionSession::convertFrame(const AVFrame& image,
                                                                        PixelBufferRef* pixelBuffer, int* status)
{
    Decoder& d = *m_decoder;
    const AVFrame* frame = &image;
    // Odd sides were padded by the encoder; the format description's size is the picture's.
    const int width = std::min(frame->width, m_formatDescription->width());
    const int height = std::min(frame->height, m_formatDescription->height());
    if (width <= 0 || height <= 0) {
        *status = kVTVideoDecoderBadDataErr;
        return Outcome::NoImage;
    }
    PixelBufferPool::Attributes attributes;
    attributes.pixelFormat = platform::PixelFormat::BGRA32;
    attributes.colorSpace = CGColorSpaceForRec709();
    std::int32_t poolStatus = 0;
    if (!PixelBufferPool::poolOfSize(d.pool, width, height, attributes, &poolStatus)) {
        *status = poolStatus;
        return Outcome::NoImage;
    }
    std::int32_t bufferStatus = 0;
    PixelBufferRef output = d.pool->createPixelBuffer(&bufferStatus);
    if (!output) {
        *status = bufferStatus;
        return Outcome::NoImage;
    }
    const int range = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    if (BandConverter::hasOwnConversion(*frame, width, height)) {
        if (!d.yuv || d.yuvRange != range) {
            d.yuv.emplace(d.swsColorspace == SWS_CS_ITU601 ? xrvt::YUVToBGRA::Matrix::BT601
                                                           : xrvt::YUVToBGRA::Matrix::BT709,
                          range == 1);
            d.yuvRange = range;
        }
        output->lockBaseAddress(0);
        const bool bands = BandConverter::canConvert(*frame, width, height);
        if (!bands || !d.bands.convert(*frame, width, height, *d.yuv, range, d.swsColorspace, output->baseAddress(),
                                       output->bytesPerRow())) {
            d.yuv->convertRows(frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                               frame->linesize[2], width, height, 0, height, output->baseAddress(),
                               output->bytesPerRow());
            if (bands)
                d.bands.remember(*frame, width, height, range, d.swsColorspace, output->baseAddress(),
                                 output->bytesPerRow());
            else
                d.bands.forget();
        }
        output->unlockBaseAddress(0);
        *pixelBuffer = std::move(output);
        return Outcome::Decoded;
    }
    d.bands.forget();
    if (!d.sws || d.swsWidth != width || d.swsHeight != height || d.swsFormat != frame->format || d.swsRange != range) {
        d.sws = makeScaler(width, height, frame->format, range, d.swsColorspace);
        if (!d.sws) {
                *status = AVERROR(EINVAL);
            return Outcome::NoImage;
        }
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
        *status = AVERROR(ENOMEM);
        return Outcome::NoImage;
    }
    destination->buf[0] = bytes;
    destination->data[0] = output->baseAddress();
    destination->linesize[0] = int(output->bytesPerRow());
    destination->format = AV_PIX_FMT_BGRA;
    destination->width = width;
    destination->height = height;
    // The decoder's image may be larger than the picture (padded sides): the scaler reads its top left, through
    // a second reference to its planes.
    xrvt::FramePtr source(av_frame_alloc());
    if (!source || av_frame_ref(source.get(), frame) < 0) {
        *status = AVERROR(ENOMEM);
        return Outcome::NoImage;
    }
    source->width = width;
    source->height = height;
    output->lockBaseAddress(0);
    const int scaled = sws_scale_frame(d.sws.get(), destination.get(), source.get());
    output->unlockBaseAddress(0);
    if (scaled < 0) {
        *status = scaled;
        return Outcome::NoImage;
    }
    *pixelBuffer = std::move(output);
    return Outcome::Decoded;
}
