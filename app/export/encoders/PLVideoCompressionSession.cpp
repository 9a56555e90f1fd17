#include "app/export/encoders/PLVideoCompressionSession.h"

#include "app/export/encoders/PLRGBToYUV420.h"
#include "app/store/codec/XRVTCodecSupport.h"
#include "platform/FFmpegVideoEncoder.h"
#include "platform/Log.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <QStringList>

#include <algorithm>
#include <cstring>

using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

constexpr std::uint32_t fourCC(const char (&c)[5])
{
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}

struct EncoderChoice {
    std::uint32_t codecType;
    const char* encoderName;
    AVPixelFormat pixelFormat;
    const char* proresProfile;  // prores_ks's profile, or null
    const char* atom;           // the configuration record, or null
    // x264 and x265 presets: the default, and the one for "prioritise speed". Chosen by measurement on 1080p
    // screen content with eight cores (bench/): the default keeps an export well above real time.
    const char* preset;
    const char* fastPreset;
};

constexpr EncoderChoice kEncoders[] = {
    {fourCC("avc1"), "libx264", AV_PIX_FMT_YUV420P, nullptr, "avcC", "veryfast", "superfast"},
    {fourCC("hvc1"), "libx265", AV_PIX_FMT_YUV420P, nullptr, "hvcC", "veryfast", "ultrafast"},
    {fourCC("ap4h"), "prores_ks", AV_PIX_FMT_YUV444P10LE, "4444", nullptr, nullptr, nullptr},
    {fourCC("apcn"), "prores_ks", AV_PIX_FMT_YUV422P10LE, "standard", nullptr, nullptr, nullptr},
    {fourCC("apch"), "prores_ks", AV_PIX_FMT_YUV422P10LE, "hq", nullptr, nullptr, nullptr},
    {fourCC("apcs"), "prores_ks", AV_PIX_FMT_YUV422P10LE, "lt", nullptr, nullptr, nullptr},
    {fourCC("apco"), "prores_ks", AV_PIX_FMT_YUV422P10LE, "proxy", nullptr, nullptr, nullptr},
};

const EncoderChoice* encoderChoice(std::uint32_t codecType)
{
    for (const EncoderChoice& choice : kEncoders)
        if (choice.codecType == codecType)
            return &choice;
    return nullptr;
}

// "H264_High_AutoLevel", "H264_Main_4_1", "HEVC_Main_AutoLevel": the profile and the level ("" for auto).
bool parseProfileLevel(const QString& text, bool h264, QString* profile, QString* level)
{
    const QStringList parts = text.split(QLatin1Char('_'));
    if (parts.size() < 3 || parts[0] != (h264 ? QLatin1String("H264") : QLatin1String("HEVC")))
        return false;
    const QString name = parts[1];
    if (h264) {
        if (name == QLatin1String("Baseline"))
            *profile = QStringLiteral("baseline");
        else if (name == QLatin1String("Main"))
            *profile = QStringLiteral("main");
        else if (name == QLatin1String("High"))
            *profile = QStringLiteral("high");
        else
            return false;
    } else {
        if (name != QLatin1String("Main"))
            return false;  // 8-bit pictures: Main only
        *profile = QStringLiteral("main");
    }
    if (parts.size() == 3 && parts[2] == QLatin1String("AutoLevel")) {
        level->clear();
        return true;
    }
    bool okMajor = false, okMinor = true;
    const int major = parts[2].toInt(&okMajor);
    const int minor = parts.size() > 3 ? parts[3].toInt(&okMinor) : 0;
    if (!okMajor || !okMinor || major < 1 || major > 6 || minor < 0 || minor > 3 || parts.size() > 4)
        return false;
    *level = QStringLiteral("%1.%2").arg(major).arg(minor);
    return true;
}

// Rewrites an Annex B packet whose start codes are all four bytes (what libx264 and libx265 write for one slice
// per frame) into 4-byte big-endian NAL lengths where it lies: no copy. False, untouched, for anything else.
bool lengthPrefixInPlace(AVPacket* packet)
{
    constexpr int kMaxUnits = 64;
    int starts[kMaxUnits];
    int count = 0;
    const std::uint8_t* d = packet->data;
    const int n = packet->size;
    for (int i = 0; i + 3 < n;) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 0 && d[i + 3] == 1) {
            if (count == kMaxUnits)
                return false;
            starts[count++] = i;
            i += 4;
        } else if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            return false;
        } else {
            ++i;
        }
    }
    if (count == 0 || starts[0] != 0 || av_packet_make_writable(packet) < 0)
        return false;
    std::uint8_t* w = packet->data;
    for (int k = 0; k < count; ++k) {
        const std::uint32_t length = std::uint32_t((k + 1 < count ? starts[k + 1] : n) - starts[k] - 4);
        w[starts[k]] = std::uint8_t(length >> 24);
        w[starts[k] + 1] = std::uint8_t(length >> 16);
        w[starts[k] + 2] = std::uint8_t(length >> 8);
        w[starts[k] + 3] = std::uint8_t(length);
    }
    return true;
}

}  // namespace

struct PLVideoCompressionSession::Encoder {
    const EncoderChoice* choice = nullptr;
    const AVCodec* codec = nullptr;
    xrvt::CodecContextPtr context;
    xrvt::FramePtr frame;
    xrvt::PacketPtr packet;
    xrvt::SwsPtr sws;
    xrvt::BufferPoolPtr framePool;
    PixelFormat swsSourceFormat = PixelFormat::BGRA32;
    std::int64_t frameDuration = 1;
    std::int32_t timescale = 1;
    std::vector<std::uint8_t> sampleBytes;
};

std::unique_ptr<PLVideoCompressionSession> PLVideoCompressionSession::create(std::uint32_t codecType, int width,
                                                                             int height, int* status)
{
    xrvt::quietLibraryLogging();
    *status = 0;
    const EncoderChoice* choice = encoderChoice(codecType);
    const AVCodec* codec = choice ? avcodec_find_encoder_by_name(choice->encoderName) : nullptr;
    if (!codec) {
        *status = kVTCouldNotFindVideoEncoderErr;
        return nullptr;
    }
    // 4:2:0 halves both sides: the exporter rounds odd sizes down before compositing, so an odd one here is a
    // caller's mistake, and padding would shift the picture against the compositor's.
    const bool subsampled = choice->pixelFormat == AV_PIX_FMT_YUV420P;
    if (width <= 0 || height <= 0 || av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) < 0 ||
        (subsampled && ((width | height) & 1))) {
        *status = kVTParameterErr;
        return nullptr;
    }
    auto encoder = std::make_unique<Encoder>();
    encoder->choice = choice;
    encoder->codec = codec;
    encoder->frame.reset(av_frame_alloc());
    encoder->packet.reset(av_packet_alloc());
    if (!encoder->frame || !encoder->packet) {
        *status = AVERROR(ENOMEM);
        return nullptr;
    }
    return std::unique_ptr<PLVideoCompressionSession>(
        new PLVideoCompressionSession(codecType, width, height, std::move(encoder)));
}

QStringList PLVideoCompressionSession::supportedEncoders()
{
    QStringList list;
    for (const EncoderChoice& choice : kEncoders)
        if (avcodec_find_encoder_by_name(choice.encoderName))
            list << QStringLiteral("%1 (%2)").arg(xrvt::codecTypeText(choice.codecType),
                                                 QString::fromLatin1(choice.encoderName));
    return list;
}

bool PLVideoCompressionSession::supportsBaseFrameQP(std::uint32_t codecType)
{
    const EncoderChoice* choice = encoderChoice(codecType);
    return choice && !choice->proresProfile;
}

PLVideoCompressionSession::PLVideoCompressionSession(std::uint32_t codecType, int width, int height,
                                                     std::unique_ptr<Encoder> encoder)
    : m_codecType(codecType), m_width(width), m_height(height), m_encoder(std::move(encoder))
{
}

PLVideoCompressionSession::~PLVideoCompressionSession() = default;

int PLVideoCompressionSession::prepareToEncodeFrames(const Properties& properties)
{
    Encoder& e = *m_encoder;
    if (m_format)
        return 0;
    m_properties = properties;
    if (properties.timescale <= 0 || properties.frameDuration <= 0 || properties.maxKeyFrameInterval <= 0 ||
        properties.averageBitRate < 0)
        return kVTParameterErr;
    const bool h264 = e.choice->codecType == fourCC("avc1");
    const bool hevc = e.choice->codecType == fourCC("hvc1");
    e.timescale = properties.timescale;
    e.frameDuration = properties.frameDuration;

    platform::av::VideoEncoderOptions options;
    options.width = m_width;
    options.height = m_height;
    options.pixelFormat = e.choice->pixelFormat;
    // Frames are numbered on the frame grid; packets come back in the grid's units and are scaled to the
    // time scale when they leave.
    AVRational frameTime{1, 30};
    av_reduce(&frameTime.num, &frameTime.den, properties.frameDuration, properties.timescale, INT32_MAX);
    options.timeBase = frameTime;
    options.frameRate = av_inv_q(frameTime);
    options.primaries = AVCOL_PRI_BT709;
    options.transfer = AVCOL_TRC_BT709;
    options.matrix = AVCOL_SPC_BT709;
    options.range = AVCOL_RANGE_MPEG;
    options.sampleAspectRatio = AVRational{1, 1};
    options.keyFrameInterval = properties.maxKeyFrameInterval;
    // libavcodec's default is one thread: libx264 would encode on one core and ProRes a slice at a time.
    // Zero lets each encoder pick one per core, as the ffmpeg tool does; the bytes depend only on the count.
    options.threadCount = properties.threadCount;
    if (!properties.allowFrameReordering)
        options.maxBFrames = 0;
    options.globalHeader = e.choice->atom != nullptr;
    if (e.choice->atom && !properties.baseFrameQP)
        options.bitRate = properties.averageBitRate;

    const auto set = [&options](const char* key, const QString& value) {
        options.privateOptions.emplace_back(key, value.toStdString());
    };
    if (h264 || hevc) {
        QString profile, level;
        if (!properties.profileLevel.isEmpty()) {
            if (!parseProfileLevel(properties.profileLevel, h264, &profile, &level))
                return kVTParameterErr;
        } else {
            profile = h264 ? QStringLiteral("high") : QStringLiteral("main");
        }
        set("preset", QString::fromLatin1(properties.prioritizeSpeed ? e.choice->fastPreset : e.choice->preset));
        set("profile", profile);
        if (!level.isEmpty())
            set("level", level);
        if (h264) {
            // Key frames at scene cuts still count against the interval; "open" groups would let B-frames
            // reach across a key frame, which a cut at any key frame must not see.
            if (!properties.entropyMode.isEmpty()) {
                if (properties.entropyMode == QLatin1String("CABAC"))
                    set("coder", QStringLiteral("cabac"));
                else if (properties.entropyMode == QLatin1String("CAVLC"))
                    set("coder", QStringLiteral("cavlc"));
                else
                    return kVTParameterErr;
                if (profile == QLatin1String("baseline") && properties.entropyMode == QLatin1String("CABAC"))
                    return kVTParameterErr;
            }
            if (properties.baseFrameQP) {
                // One quantiser for every frame: key frames too, not the usual finer ones.
                set("qp", QString::number(*properties.baseFrameQP));
                set("x264-params", QStringLiteral("ipratio=1:pbratio=1"));
            }
        } else {
            if (!properties.entropyMode.isEmpty())
                return kVTParameterErr;
            QString params = QStringLiteral("log-level=error");
            if (!properties.allowFrameReordering)
                params += QStringLiteral(":bframes=0");
            if (properties.baseFrameQP)
                params += QStringLiteral(":qp=%1:ipratio=1:pbratio=1").arg(*properties.baseFrameQP);
            set("x265-params", params);
        }
    } else {
        set("profile", QString::fromLatin1(e.choice->proresProfile));
        set("vendor", QStringLiteral("apl0"));
        if (!properties.profileLevel.isEmpty() || !properties.entropyMode.isEmpty())
            return kVTParameterErr;
    }
    if (properties.baseFrameQP && (*properties.baseFrameQP < 0 || *properties.baseFrameQP > 51))
        return kVTParameterErr;
    int rc = 0;
    QStringList unusedOptions;
    e.context = platform::av::openVideoEncoder(e.codec, options, &rc, &unusedOptions);
    if (!e.context)
        return rc;
    if (!unusedOptions.isEmpty())
        return kVTParameterErr;
    AVCodecContext* c = e.context.get();

    platform::av::ParametersPtr parameters(avcodec_parameters_alloc());
    if (!parameters)
        return AVERROR(ENOMEM);
    if ((rc = avcodec_parameters_from_context(parameters.get(), c)) < 0)
        return rc;
    parameters->codec_tag = m_codecType >> 24 | ((m_codecType >> 8) & 0xff00) | ((m_codecType << 8) & 0xff0000) |
                            (m_codecType << 24);
    if (e.choice->atom) {
        // The configuration record instead of the encoder's Annex B headers; the packets follow suit.
        const QByteArray record = xrvt::configurationRecord(c, e.choice->atom, &rc);
        if (record.isEmpty())
            return rc < 0 ? rc : AVERROR_BUG;
        av_freep(&parameters->extradata);
        parameters->extradata = static_cast<std::uint8_t*>(av_mallocz(std::size_t(record.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!parameters->extradata)
            return AVERROR(ENOMEM);
        std::memcpy(parameters->extradata, record.constData(), std::size_t(record.size()));
        parameters->extradata_size = int(record.size());
    }
    e.framePool.reset(av_buffer_pool_init(
        std::size_t(av_image_get_buffer_size(c->pix_fmt, m_width, m_height, 64)), av_buffer_alloc));
    if (!e.framePool)
        return AVERROR(ENOMEM);
    m_format = std::make_shared<const PLEncodedVideoFormat>(m_codecType, m_width, m_height, std::move(parameters));
    return 0;
}

int PLVideoCompressionSession::encodeFrame(const PixelBufferRef& pixelBuffer, const OutputHandler& handler,
                                           bool forceKeyFrame, std::int64_t frameNumber)
{
    Encoder& e = *m_encoder;
    AVCodecContext* c = e.context.get();
    if (!m_format || m_completed)
        return kVTInvalidSessionErr;
    if (frameNumber >= 0 && frameNumber < m_nextFrameNumber)
        return kVTParameterErr;
    if (!pixelBuffer || !platform::isPixelFormat32Bit(pixelBuffer->pixelFormat()) ||
        pixelBuffer->width() != m_width || pixelBuffer->height() != m_height)
        return kVTParameterErr;
    const PixelBuffer& source = *pixelBuffer;
    const AVPixelFormat sourceFormat = source.pixelFormat() == PixelFormat::BGRA32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;

    AVFrame* frame = e.frame.get();
    av_frame_unref(frame);
    frame->buf[0] = av_buffer_pool_get(e.framePool.get());
    if (!frame->buf[0])
        return AVERROR(ENOMEM);
    av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, c->pix_fmt, m_width, m_height, 64);
    frame->format = c->pix_fmt;
    frame->width = m_width;
    frame->height = m_height;
    frame->color_primaries = c->color_primaries;
    frame->color_trc = c->color_trc;
    frame->colorspace = c->colorspace;
    frame->color_range = c->color_range;

    if (c->pix_fmt == AV_PIX_FMT_YUV420P && source.pixelFormat() == PixelFormat::BGRA32) {
        pixelBuffer->lockBaseAddress(platform::kPixelBufferLockReadOnly);
        PLRGBToYUV420::convert(source.baseAddress(), std::ptrdiff_t(source.bytesPerRow()), m_width, m_height,
                               frame->data[0], frame->linesize[0], frame->data[1], frame->linesize[1], frame->data[2],
                               frame->linesize[2]);
        pixelBuffer->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
        return sendFrame(handler, forceKeyFrame, frameNumber);
    }

    // BT.709 studio range from full-range RGB. Chroma from every pixel with accurate rounding: plain bilinear
    // loses detail on the coloured edges of screen content.
    constexpr int kSwsFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND;
    if (!e.sws || e.swsSourceFormat != source.pixelFormat()) {
        // This conversion costs more than the encoding at the fast presets: it runs in slices on every core
        // (sws_scale_frame), which gives the same bytes as one slice.
        e.sws.reset(sws_alloc_context());
        SwsContext* sws = e.sws.get();
        if (!sws || av_opt_set_int(sws, "srcw", m_width, 0) < 0 || av_opt_set_int(sws, "srch", m_height, 0) < 0 ||
            av_opt_set_int(sws, "src_format", sourceFormat, 0) < 0 || av_opt_set_int(sws, "dstw", m_width, 0) < 0 ||
            av_opt_set_int(sws, "dsth", m_height, 0) < 0 || av_opt_set_int(sws, "dst_format", c->pix_fmt, 0) < 0 ||
            av_opt_set_int(sws, "sws_flags", kSwsFlags, 0) < 0 || av_opt_set_int(sws, "threads", 0, 0) < 0 ||
            sws_init_context(sws, nullptr, nullptr) < 0) {
            e.sws.reset();
            av_frame_unref(frame);
            return AVERROR(EINVAL);
        }
        const int* matrix = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(sws, matrix, 1, matrix, 0, 0, 1 << 16, 1 << 16);
        e.swsSourceFormat = source.pixelFormat();
    }
    // The composited picture's own bytes as the source: a buffer that frees nothing, for the frame's reference.
    xrvt::FramePtr input(av_frame_alloc());
    AVBufferRef* bytes = input ? av_buffer_create(const_cast<std::uint8_t*>(source.baseAddress()),
                                                  source.bytesPerRow() * std::size_t(m_height),
                                                  [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY)
                               : nullptr;
    if (!bytes) {
        av_frame_unref(frame);
        return AVERROR(ENOMEM);
    }
    input->buf[0] = bytes;
    input->data[0] = const_cast<std::uint8_t*>(source.baseAddress());
    input->linesize[0] = int(source.bytesPerRow());
    input->format = sourceFormat;
    input->width = m_width;
    input->height = m_height;
    pixelBuffer->lockBaseAddress(platform::kPixelBufferLockReadOnly);
    const int scaled = sws_scale_frame(e.sws.get(), frame, input.get());
    pixelBuffer->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
    input.reset();
    if (scaled < 0) {
        av_frame_unref(frame);
        return scaled;
    }
    return sendFrame(handler, forceKeyFrame, frameNumber);
}

int PLVideoCompressionSession::sendFrame(const OutputHandler& handler, bool forceKeyFrame, std::int64_t frameNumber)
{
    AVFrame* frame = m_encoder->frame.get();
    AVCodecContext* c = m_encoder->context.get();
    if (frameNumber >= 0)
        m_nextFrameNumber = frameNumber;
    frame->pts = m_nextFrameNumber++;
    frame->pict_type = forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (forceKeyFrame)
        frame->key_frame = 1;
    int rc = avcodec_send_frame(c, frame);
    av_frame_unref(frame);
    if (rc < 0)
        return rc;
    return drain(handler);
}

int PLVideoCompressionSession::completeFrames(const OutputHandler& handler)
{
    if (!m_format)
        return kVTInvalidSessionErr;
    if (m_completed)
        return 0;
    m_completed = true;
    const int rc = avcodec_send_frame(m_encoder->context.get(), nullptr);
    if (rc < 0)
        return rc;
    return drain(handler);
}

int PLVideoCompressionSession::restart()
{
    if (!m_format || !m_completed)
        return 0;
    // The same opening as before, on a fresh context; the first opening's format describes both.
    const PLEncodedVideoFormatRef format = std::move(m_format);
    const int rc = prepareToEncodeFrames(m_properties);
    m_format = format;
    if (rc == 0)
        m_completed = false;
    return rc;
}

int PLVideoCompressionSession::drain(const OutputHandler& handler)
{
    Encoder& e = *m_encoder;
    for (;;) {
        xrvt::PacketPtr packet(av_packet_alloc());
        if (!packet)
            return AVERROR(ENOMEM);
        const int rc = avcodec_receive_packet(e.context.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return 0;
        if (rc < 0) {
            handler(rc, -1, nullptr);
            return rc;
        }
        const std::int64_t frameNumber = packet->pts;
        const std::uint8_t* d = packet->data;
        const bool annexB = packet->size >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1));
        if (e.choice->atom && annexB && !lengthPrefixInPlace(packet.get())) {
            e.sampleBytes.clear();
            xrvt::appendLengthPrefixedNALUnits(packet->data, std::size_t(packet->size), e.sampleBytes);
            xrvt::PacketPtr converted(av_packet_alloc());
            if (!converted || av_new_packet(converted.get(), int(e.sampleBytes.size())) < 0)
                return AVERROR(ENOMEM);
            std::memcpy(converted->data, e.sampleBytes.data(), e.sampleBytes.size());
            av_packet_copy_props(converted.get(), packet.get());
            packet = std::move(converted);
        }
        // From frame numbers to the time scale's units.
        packet->pts = packet->pts * e.frameDuration;
        packet->dts = (packet->dts == AV_NOPTS_VALUE ? frameNumber : packet->dts) * e.frameDuration;
        packet->duration = e.frameDuration;
        packet->time_base = AVRational{1, e.timescale};
        packet->stream_index = 0;
        handler(0, frameNumber, std::make_unique<PLEncodedVideoPacket>(std::move(packet), m_format));
    }
}
