#include "app/store/codec/XRVTCompressionSession.h"

#include "app/store/codec/XRVTCodecSupport.h"
#include "platform/FFmpegVideoEncoder.h"
#include "platform/Log.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <pthread.h>

#include <cmath>
#include <cstring>

using platform::MediaTime;
using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;

namespace {

struct EncoderChoice {
    std::uint32_t codecType;
    const char* encoderName;
    AVPixelFormat pixelFormat;
    const char* atom;  // the configuration record, or null when the codec has none
    const char* formatName;
};

constexpr EncoderChoice kEncoders[] = {
    {XRVTFormatDescription::kCodecTypeH264, "libx264", AV_PIX_FMT_YUV420P, "avcC", "H.264"},
    {XRVTFormatDescription::kCodecTypeHEVC, "libx265", AV_PIX_FMT_YUV420P, "hvcC", "HEVC"},
    {XRVTFormatDescription::kCodecTypeProRes4444, "prores_ks", AV_PIX_FMT_YUVA444P10LE, nullptr,
     "Apple ProRes 4444"},
};

const EncoderChoice* encoderChoice(std::uint32_t codecType)
{
    for (const EncoderChoice& choice : kEncoders)
        if (choice.codecType == codecType)
            return &choice;
    return nullptr;
}

bool colourTag(const QVariant& value, AVColorPrimaries* primaries, AVColorTransferCharacteristic* transfer,
               AVColorSpace* matrix)
{
    const QString text = value.toString();
    if (text == XRVTFormatDescription::kITU_R_709_2) {
        *primaries = AVCOL_PRI_BT709;
        *transfer = AVCOL_TRC_BT709;
        *matrix = AVCOL_SPC_BT709;
        return true;
    }
    if (text == XRVTFormatDescription::kITU_R_601_4) {
        *primaries = AVCOL_PRI_SMPTE170M;
        *transfer = AVCOL_TRC_SMPTE170M;
        *matrix = AVCOL_SPC_SMPTE170M;
        return true;
    }
    return false;
}

QString matrixName(AVColorSpace matrix)
{
    return matrix == AVCOL_SPC_SMPTE170M ? XRVTFormatDescription::kITU_R_601_4 : XRVTFormatDescription::kITU_R_709_2;
}

}  // namespace

struct XRVTCompressionSession::Encoder {
    struct Pending {
        std::int64_t sequence;
        MediaTime presentationTime;
        OutputHandler outputHandler;
    };

    const EncoderChoice* choice = nullptr;
    const AVCodec* codec = nullptr;
    xrvt::CodecContextPtr context;
    xrvt::FramePtr frame;
    xrvt::PacketPtr packet;
    xrvt::SwsPtr sws;
    xrvt::BufferPoolPtr framePool;
    int codedWidth = 0;
    int codedHeight = 0;
    int frameBytes = 0;
    // Applied by setProperties, used when the encoder opens.
    bool realTime = false;
    bool fast = false;
    double frameRate = 60.0;
    bool allowReordering = true;
    int maxKeyFrameInterval = 0;
    std::int64_t bitRate = 0;
    QString entropyMode;
    AVColorPrimaries primaries = AVCOL_PRI_BT709;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709;
    AVColorSpace matrix = AVCOL_SPC_BT709;

    // The session's thread only.
    std::int64_t nextSequence = 0;
    std::deque<Pending> pending;  // submitted to the encoder, output not yet handed on; in submission order
    std::vector<std::uint8_t> sampleBytes;
};

std::unique_ptr<XRVTCompressionSession> XRVTCompressionSession::create(std::uint32_t codecType, int width,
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
    if (width <= 0 || height <= 0 || av_image_check_size(unsigned(width), unsigned(height), 0, nullptr) < 0) {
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
    // 4:2:0 needs even sides: odd ones are padded by repeating the last column and row, and readers crop back
    // to the format description's size.
    const bool subsampled = choice->pixelFormat == AV_PIX_FMT_YUV420P;
    encoder->codedWidth = subsampled ? (width + 1) & ~1 : width;
    encoder->codedHeight = subsampled ? (height + 1) & ~1 : height;
    return std::unique_ptr<XRVTCompressionSession>(
        new XRVTCompressionSession(codecType, width, height, std::move(encoder)));
}

QStringList XRVTCompressionSession::supportedEncoders()
{
    QStringList list;
    for (const EncoderChoice& choice : kEncoders)
        if (avcodec_find_encoder_by_name(choice.encoderName))
            list << QStringLiteral("%1 (%2)").arg(xrvt::codecTypeText(choice.codecType),
                                                 QString::fromLatin1(choice.encoderName));
    return list;
}

XRVTCompressionSession::XRVTCompressionSession(std::uint32_t codecType, int width, int height,
                                               std::unique_ptr<Encoder> encoder)
    : m_codecType(codecType), m_width(width), m_height(height), m_encoder(std::move(encoder))
{
}

XRVTCompressionSession::~XRVTCompressionSession()
{
    invalidate();
}

int XRVTCompressionSession::setProperties(const QVariantMap& properties)
{
    Encoder& e = *m_encoder;
    const bool isH264 = m_codecType == XRVTFormatDescription::kCodecTypeH264;
    const bool isHEVC = m_codecType == XRVTFormatDescription::kCodecTypeHEVC;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        const QString& key = it.key();
        const QVariant& value = it.value();
        bool ok = true;
        if (key == kRealTime) {
            e.realTime = value.toBool();
        } else if (key == kPrioritizeEncodingSpeedOverQuality) {
            e.fast = value.toBool();
        } else if (key == kMaximizePowerEfficiency) {
            // Nothing to choose on a CPU encoder.
        } else if (key == kExpectedFrameRate) {
            e.frameRate = value.toDouble(&ok);
            ok = ok && e.frameRate > 0 && e.frameRate <= 1000;
        } else if (key == kColorPrimaries) {
            AVColorTransferCharacteristic transfer;
            AVColorSpace matrix;
            ok = colourTag(value, &e.primaries, &transfer, &matrix);
        } else if (key == kTransferFunction) {
            AVColorPrimaries primaries;
            AVColorSpace matrix;
            ok = colourTag(value, &primaries, &e.transfer, &matrix);
        } else if (key == kYCbCrMatrix) {
            AVColorPrimaries primaries;
            AVColorTransferCharacteristic transfer;
            ok = colourTag(value, &primaries, &transfer, &e.matrix);
        } else if (key == kICCProfile || key == kPixelTransferProperties) {
            // The colour tags above say the same to a decoder; the pixels are converted with the tagged matrix.
            ok = value.isValid();
        } else if (key == kAllowFrameReordering) {
            e.allowReordering = value.toBool();
        } else if (key == kMaxKeyFrameInterval) {
            e.maxKeyFrameInterval = value.toInt(&ok);
            ok = ok && e.maxKeyFrameInterval >= 0;
        } else if (key == kProfileLevel) {
            ok = (isH264 && value.toString() == kProfileLevelH264MainAutoLevel) ||
                 (isHEVC && value.toString() == kProfileLevelHEVCMainAutoLevel);
        } else if (key == kAverageBitRate) {
            e.bitRate = value.toLongLong(&ok);
            ok = ok && e.bitRate >= 0;
        } else if (key == kH264EntropyMode) {
            e.entropyMode = value.toString();
            ok = isH264 && (e.entropyMode == kH264EntropyModeCABAC || e.entropyMode == kH264EntropyModeCAVLC);
        } else {
            return kVTPropertyNotSupportedErr;
        }
        if (!ok)
            return kVTParameterErr;
    }
    return 0;
}

int XRVTCompressionSession::prepareToEncodeFrames()
{
    Encoder& e = *m_encoder;
    if (m_prepared)
        return 0;
    platform::av::VideoEncoderOptions options;
    options.width = e.codedWidth;
    options.height = e.codedHeight;
    options.pixelFormat = e.choice->pixelFormat;
    // Frames are numbered in submission order; the sample times travel beside them, so equal times are fine.
    const int rate = std::max(1, int(std::lround(e.frameRate)));
    options.timeBase = AVRational{1, rate};
    options.frameRate = AVRational{rate, 1};
    options.primaries = e.primaries;
    options.transfer = e.transfer;
    options.matrix = e.matrix;
    options.range = AVCOL_RANGE_MPEG;
    options.sampleAspectRatio = AVRational{1, 1};
    options.threadType = FF_THREAD_SLICE;  // frame threads would hold frames back
    options.globalHeader = e.choice->atom != nullptr;
    if (e.maxKeyFrameInterval > 0)
        options.keyFrameInterval = e.maxKeyFrameInterval;
    if (!e.allowReordering)
        options.maxBFrames = 0;
    if (e.choice->atom)
        options.bitRate = e.bitRate;

    auto& privateOptions = options.privateOptions;
    if (m_codecType == XRVTFormatDescription::kCodecTypeH264) {
        privateOptions = {{"profile", "main"}, {"preset", e.fast ? "superfast" : "medium"}};
        if (e.realTime)
            privateOptions.emplace_back("tune", "zerolatency");
        if (!e.entropyMode.isEmpty())
            privateOptions.emplace_back("coder", e.entropyMode == kH264EntropyModeCABAC ? "cabac" : "cavlc");
    } else if (m_codecType == XRVTFormatDescription::kCodecTypeHEVC) {
        privateOptions = {{"profile", "main"}, {"preset", e.fast ? "ultrafast" : "medium"}};
        if (e.realTime)
            privateOptions.emplace_back("tune", "zerolatency");
        privateOptions.emplace_back("x265-params", e.allowReordering ? "log-level=error" : "log-level=error:bframes=0");
    } else {
        privateOptions = {{"profile", "4444"}, {"vendor", "apl0"}};
    }
    int rc = 0;
    e.context = platform::av::openVideoEncoder(e.codec, options, &rc);
    if (!e.context)
        return rc;
    AVCodecContext* c = e.context.get();

    QVariantMap extensions{
        {XRVTFormatDescription::kFormatNameKey, QString::fromLatin1(e.choice->formatName)},
        {XRVTFormatDescription::kColorPrimariesKey,
         e.primaries == AVCOL_PRI_BT709 ? XRVTFormatDescription::kITU_R_709_2 : XRVTFormatDescription::kITU_R_601_4},
        {XRVTFormatDescription::kTransferFunctionKey,
         e.transfer == AVCOL_TRC_BT709 ? XRVTFormatDescription::kITU_R_709_2 : XRVTFormatDescription::kITU_R_601_4},
        {XRVTFormatDescription::kYCbCrMatrixKey, matrixName(e.matrix)},
    };
    if (e.choice->atom) {
        const QByteArray record = xrvt::configurationRecord(c, e.choice->atom, &rc);
        if (record.isEmpty())
            return rc < 0 ? rc : AVERROR_BUG;
        extensions.insert(XRVTFormatDescription::kExtensionAtomsKey,
                          QVariantMap{{QString::fromLatin1(e.choice->atom), record}});
    }
    m_formatDescription = std::make_shared<const XRVTFormatDescription>(m_codecType, m_width, m_height, extensions);

    e.frameBytes = av_image_get_buffer_size(c->pix_fmt, e.codedWidth, e.codedHeight, 64);
    if (e.frameBytes <= 0)
        return e.frameBytes < 0 ? e.frameBytes : AVERROR_BUG;
    e.framePool.reset(av_buffer_pool_init(std::size_t(e.frameBytes), av_buffer_allocz));
    if (!e.framePool)
        return AVERROR(ENOMEM);

    std::lock_guard lock(m_mutex);
    m_prepared = true;
    m_thread = std::thread([this] { run(); });
    return 0;
}

int XRVTCompressionSession::maxKeyFrameInterval() const
{
    return m_prepared ? m_encoder->context->gop_size : 0;
}

int XRVTCompressionSession::encodeFrame(PixelBufferRef pixelBuffer, MediaTime presentationTime,
                                        OutputHandler outputHandler)
{
    if (!pixelBuffer || !platform::isPixelFormat32Bit(pixelBuffer->pixelFormat()))
        return kVTParameterErr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_prepared || m_completed || m_stopping)
            return kVTInvalidSessionErr;
        m_jobs.push_back(Job{std::move(pixelBuffer), presentationTime, std::move(outputHandler)});
    }
    m_condition.notify_all();
    return 0;
}

void XRVTCompressionSession::completeFrames()
{
    std::unique_lock lock(m_mutex);
    if (!m_prepared || m_stopping)
        return;
    if (!m_completed) {
        m_completed = true;
        m_jobs.push_back(Job{});
        m_condition.notify_all();
    }
    m_condition.wait(lock, [this] { return m_streamFinished || m_stopping; });
}

void XRVTCompressionSession::invalidate()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_condition.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void XRVTCompressionSession::setSuspendedForTesting(bool suspended)
{
    {
        std::lock_guard lock(m_mutex);
        m_suspended = suspended;
    }
    m_condition.notify_all();
}

void XRVTCompressionSession::run()
{
    pthread_setname_np(pthread_self(), "XRVTCompression");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_condition.wait(lock, [this] { return m_stopping || (!m_suspended && !m_jobs.empty()); });
            if (m_stopping)
                break;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (job.pixelBuffer) {
            encode(job);
        } else {
            finishStream();
            {
                std::lock_guard lock(m_mutex);
                m_streamFinished = true;
            }
            m_condition.notify_all();
        }
    }
    // Every frame still waiting hears of the end, once.
    std::deque<Job> left;
    {
        std::lock_guard lock(m_mutex);
        left.swap(m_jobs);
    }
    for (Encoder::Pending& pending : m_encoder->pending)
        pending.outputHandler(kVTInvalidSessionErr, nullptr);
    m_encoder->pending.clear();
    for (Job& job : left)
        if (job.outputHandler)
            job.outputHandler(kVTInvalidSessionErr, nullptr);
}

void XRVTCompressionSession::encode(Job& job)
{
    Encoder& e = *m_encoder;
    AVCodecContext* c = e.context.get();
    const PixelBuffer& source = *job.pixelBuffer;
    const AVPixelFormat sourceFormat =
        source.pixelFormat() == PixelFormat::BGRA32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB;

    AVFrame* frame = e.frame.get();
    av_frame_unref(frame);
    frame->buf[0] = av_buffer_pool_get(e.framePool.get());
    if (!frame->buf[0]) {
        job.outputHandler(AVERROR(ENOMEM), nullptr);
        return;
    }
    av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, c->pix_fmt, e.codedWidth,
                         e.codedHeight, 64);
    frame->format = c->pix_fmt;
    frame->width = e.codedWidth;
    frame->height = e.codedHeight;
    frame->color_primaries = c->color_primaries;
    frame->color_trc = c->color_trc;
    frame->colorspace = c->colorspace;
    frame->color_range = c->color_range;

    // Chroma from every pixel, with accurate rounding: plain bilinear costs 5 dB on colourful content.
    constexpr int kSwsFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND;
    e.sws.reset(sws_getCachedContext(e.sws.release(), source.width(), source.height(), sourceFormat, m_width,
                                     m_height, c->pix_fmt, kSwsFlags, nullptr, nullptr, nullptr));
    if (!e.sws) {
        job.outputHandler(AVERROR(EINVAL), nullptr);
        return;
    }
    const int* matrix = sws_getCoefficients(xrvt::swsColorspaceForMatrix(matrixName(e.matrix)));
    sws_setColorspaceDetails(e.sws.get(), matrix, 1, matrix, 0, 0, 1 << 16, 1 << 16);
    const std::uint8_t* sourcePlanes[1] = {source.baseAddress()};
    const int sourceStrides[1] = {int(source.bytesPerRow())};
    job.pixelBuffer->lockBaseAddress(platform::kPixelBufferLockReadOnly);
    sws_scale(e.sws.get(), sourcePlanes, sourceStrides, 0, source.height(), frame->data, frame->linesize);
    job.pixelBuffer->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
    // Padding of odd sides: the last luma column and row repeated (chroma already covers the padded size).
    if (e.codedWidth > m_width)
        for (int y = 0; y < m_height; ++y)
            frame->data[0][y * frame->linesize[0] + m_width] = frame->data[0][y * frame->linesize[0] + m_width - 1];
    if (e.codedHeight > m_height)
        std::memcpy(frame->data[0] + m_height * frame->linesize[0],
                    frame->data[0] + (m_height - 1) * frame->linesize[0], std::size_t(e.codedWidth));
    job.pixelBuffer.reset();  // the pixels are copied: the capture side may reuse the buffer

    const std::int64_t sequence = e.nextSequence++;
    frame->pts = sequence;
    const int rc = avcodec_send_frame(c, frame);
    av_frame_unref(frame);
    if (rc < 0) {
        job.outputHandler(rc, nullptr);
        return;
    }
    e.pending.push_back(Encoder::Pending{sequence, job.presentationTime, std::move(job.outputHandler)});
    drainPackets();
}

void XRVTCompressionSession::finishStream()
{
    Encoder& e = *m_encoder;
    if (avcodec_send_frame(e.context.get(), nullptr) >= 0)
        drainPackets();
    // Frames the encoder never gave back were dropped.
    for (Encoder::Pending& pending : e.pending)
        pending.outputHandler(0, nullptr);
    e.pending.clear();
}

void XRVTCompressionSession::drainPackets()
{
    Encoder& e = *m_encoder;
    AVPacket* packet = e.packet.get();
    for (;;) {
        const int rc = avcodec_receive_packet(e.context.get(), packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return;
        if (rc < 0) {
            // The oldest frame is the one the encoder was working on.
            if (!e.pending.empty()) {
                Encoder::Pending pending = std::move(e.pending.front());
                e.pending.pop_front();
                pending.outputHandler(rc, nullptr);
            }
            return;
        }
        while (!e.pending.empty() && e.pending.front().sequence < packet->pts) {
            Encoder::Pending dropped = std::move(e.pending.front());
            e.pending.pop_front();
            dropped.outputHandler(0, nullptr);
        }
        if (e.pending.empty() || e.pending.front().sequence != packet->pts) {
            MVLog(kMVLogLevelWarning, "XRVTCompressionSession: output for no waiting frame (%lld)",
                  static_cast<long long>(packet->pts));
            av_packet_unref(packet);
            continue;
        }
        Encoder::Pending pending = std::move(e.pending.front());
        e.pending.pop_front();

        XRVTSample sample;
        const std::uint8_t* d = packet->data;
        const bool annexB = packet->size >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1));
        if (e.choice->atom && annexB) {
            e.sampleBytes.clear();
            xrvt::appendLengthPrefixedNALUnits(packet->data, std::size_t(packet->size), e.sampleBytes);
            sample.data = e.sampleBytes.data();
            sample.size = e.sampleBytes.size();
        } else {
            sample.data = packet->data;
            sample.size = std::size_t(packet->size);
        }
        sample.formatDescription = m_formatDescription;
        sample.presentationTime = pending.presentationTime;
        const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
        sample.attachments.dependsOnOthers = !key;
        if (!key)
            sample.attachments.notSync = true;
        pending.outputHandler(0, &sample);
        av_packet_unref(packet);
    }
}
