#include "app/export/webm/VPXEncoder.h"

#include "platform/Assert.h"
#include "platform/Log.h"

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/pixfmt.h>
}
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <QCoreApplication>

#include <algorithm>
#include <thread>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

AVPixelFormat swsFormatFor(platform::PixelFormat format)
{
    switch (format) {
    case platform::PixelFormat::BGRA32: return AV_PIX_FMT_BGRA;
    case platform::PixelFormat::ARGB32: return AV_PIX_FMT_ARGB;
    case platform::PixelFormat::YUV422_2vuy: return AV_PIX_FMT_UYVY422;
    case platform::PixelFormat::NV12VideoRange: return AV_PIX_FMT_NV12;
    case platform::PixelFormat::NV12FullRange: return AV_PIX_FMT_NV12;
    }
    return AV_PIX_FMT_NONE;
}

bool isRGB(platform::PixelFormat format)
{
    return format == platform::PixelFormat::BGRA32 || format == platform::PixelFormat::ARGB32;
}

}  // namespace

VPXEncodedFrame::VPXEncodedFrame(const void* bytes, std::size_t size, bool keyFrame)
    : m_data(static_cast<const std::uint8_t*>(bytes), static_cast<const std::uint8_t*>(bytes) + size),
      m_keyFrame(keyFrame)
{
}

std::unique_ptr<VPXEncoder> VPXEncoder::create(const QVariantMap& properties, platform::Error* error)
{
    std::unique_ptr<VPXEncoder> encoder(new VPXEncoder);
    if (properties.contains(kPropertyKey_Codec))
        encoder->m_codec = properties.value(kPropertyKey_Codec).toUInt();
    if (encoder->m_codec != kCodecVP8 && encoder->m_codec != kCodecVP9) {
        platform::fail(error, platform::Error(kErrorDomain, VPX_CODEC_INVALID_PARAM,
                                              {{platform::NSLocalizedDescriptionKey,
                                                tr("The codec could not be initialized because of an error.")},
                                               {platform::NSLocalizedFailureReasonErrorKey,
                                                tr("The codec %1 is neither VP8 nor VP9.").arg(encoder->m_codec)}}));
        return nullptr;
    }
    if (properties.contains(kPropertyKey_MaxKeyFrameInterval))
        encoder->m_keyFrameInterval = properties.value(kPropertyKey_MaxKeyFrameInterval).toUInt();
    if (properties.contains(kPropertyKey_AverageBitRate))
        encoder->m_kbps = properties.value(kPropertyKey_AverageBitRate).toUInt() / 1000;
    if (properties.contains(kPropertyKey_BitRateStrategy)) {
        const std::uint32_t strategy = properties.value(kPropertyKey_BitRateStrategy).toUInt();
        if (strategy <= 1)
            encoder->m_bitRateStrategy = strategy;
    }
    if (properties.contains(kPropertyKey_RealTime))
        encoder->m_deadline = properties.value(kPropertyKey_RealTime).toBool() ? kDeadlineRealTime : kDeadlineBestQuality;
    else if (properties.contains(kPropertyKey_PrioritizeEncodingSpeedOverQuality))
        encoder->m_deadline = properties.value(kPropertyKey_PrioritizeEncodingSpeedOverQuality).toBool()
                                  ? kDeadlineGoodQuality
                                  : kDeadlineBestQuality;
    encoder->m_encodingQueue = platform::DispatchQueue(QStringLiteral("VPXEncoder Queue"));
    return encoder;
}

VPXEncoderTuning VPXEncoder::tuningFor(std::uint32_t codec, std::uint64_t deadline, int width, unsigned cores)
{
    // libvpx's best deadline searches every mode of every block: a 1080p VP8 frame took minutes on one core. The
    // good deadline with a speed preset per setting keeps a higher setting at least as good as a lower one:
    // best and speed-over-quality differ only in cpu-used, and only real time takes libvpx's real-time modes.
    // The presets were measured on a 1080p screen recording. VP8 at 3 is five times as fast as at 0 and about
    // 1 dB worse; at 4 and above it loses 3 dB more. VP9 at 3 stays within 0.2 dB of 1 at about twice its speed;
    // at 5, on eight threads, it ran at half the speed of 4.
    VPXEncoderTuning tuning;
    const bool vp9 = codec == kCodecVP9;
    if (deadline == kDeadlineRealTime) {
        tuning.deadline = VPX_DL_REALTIME;
        tuning.cpuUsed = vp9 ? 6 : 8;
    } else {
        tuning.deadline = VPX_DL_GOOD_QUALITY;
        if (deadline == kDeadlineGoodQuality)
            tuning.cpuUsed = vp9 ? 4 : 5;
        else
            tuning.cpuUsed = 3;
    }
    // The bitstream depends on the thread count, so it is a fixed function of the machine, never of its load.
    // VP9's threads share tile columns (at least 256 pixels wide, at most four) and the rows inside them. VP8's
    // rows wait for the row above by spinning: past four threads they cost more than they gain once other work
    // shares the processors.
    cores = std::max(cores, 1u);
    if (vp9) {
        tuning.threads = std::min(cores, 8u);
        while (tuning.tileColumnsLog2 < 2 && (width >> (tuning.tileColumnsLog2 + 1)) >= 256)
            ++tuning.tileColumnsLog2;
        tuning.rowMultithreading = true;
    } else {
        tuning.threads = std::min(cores, 4u);
        while ((1u << (tuning.tokenPartitionsLog2 + 1)) <= tuning.threads)
            ++tuning.tokenPartitionsLog2;
    }
    return tuning;
}

VPXEncoder::~VPXEncoder()
{
    invalidate();
    // Work already queued finds the encoder invalid and does nothing; wait for it before freeing libvpx.
    if (!m_encodingQueue.isNull())
        m_encodingQueue.sync([] {});
    releaseCodec();
    std::lock_guard lock(m_lock);
    m_entries.clear();
}

void VPXEncoder::releaseCodec()
{
    if (m_context) {
        vpx_codec_destroy(m_context);
        delete m_context;
        m_context = nullptr;
    }
    if (m_image) {
        vpx_img_free(m_image);
        m_image = nullptr;
    }
    m_scaler.reset();
}

void VPXEncoder::setOutputHandler(OutputHandler handler, platform::DispatchQueue queue)
{
    std::lock_guard lock(m_lock);
    m_outputHandler = std::move(handler);
    m_outputQueue = std::move(queue);
}

std::int32_t VPXEncoder::encodeFrame(const platform::PixelBufferRef& pixelBuffer, platform::MediaTime pts,
                                     platform::MediaTime duration)
{
    if (!pts.isNumeric() || !duration.isNumeric())
        return kStatusInvalidParameter;
    {
        std::lock_guard lock(m_lock);
        if (m_completionRequested || m_state == Completing || m_state == Flushed || m_state == Finished)
            return kStatusCompleting;
        if (m_state == Invalid)
            return kStatusInvalidated;
        if (m_entries.size() <= kMaxEntriesWaitingToEncode) {
            m_entries.push_back(Entry{pixelBuffer, pts, duration, false});
            m_encodingQueue.async([this] { encode(); });
            return kStatusOK;
        }
    }
    deliver(kStatusOK, kInfoFrameDropped, nullptr, pts, platform::MediaTime::invalid());
    return kStatusOK;
}

void VPXEncoder::completeFrames()
{
    {
        std::lock_guard lock(m_lock);
        if (m_state == Finished || m_state == Invalid)
            return;
        // Frames queued before the first one was prepared are still to be encoded.
        if (m_state == Created && m_entries.empty() && !m_encodingEntry)
            return;
        m_completionRequested = true;
        if (m_state == Encoding)
            m_state = Completing;
    }
    m_encodingQueue.sync([this] { encode(); });
}

void VPXEncoder::invalidate()
{
    std::lock_guard lock(m_lock);
    m_state = Invalid;
}

platform::Error VPXEncoder::error() const
{
    std::lock_guard lock(m_lock);
    return m_error;
}

VPXEncoder::State VPXEncoder::state() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

std::size_t VPXEncoder::pendingFrameCount() const
{
    std::lock_guard lock(m_lock);
    return m_entries.size() + (m_encodingEntry ? 1 : 0);
}

void VPXEncoder::setError(const platform::Error& error)
{
    std::lock_guard lock(m_lock);
    m_error = error;
}

void VPXEncoder::encode()
{
    for (;;) {
        if (pushNextFrameToEncode())
            pullEncodedFrames();
        std::lock_guard lock(m_lock);
        if (m_state == Finished || m_state == Invalid ||
            (m_entries.empty() && m_state != Completing && m_state != Flushed))
            return;
    }
}

bool VPXEncoder::pushNextFrameToEncode()
{
    Entry entry;
    bool haveEntry = false;
    State state;
    {
        std::lock_guard lock(m_lock);
        state = m_state;
        if (!m_entries.empty()) {
            entry = std::move(m_entries.front());
            m_entries.pop_front();
            haveEntry = true;
            m_encodingEntry = true;
        }
    }
    struct Done {
        VPXEncoder* self;
        ~Done()
        {
            std::lock_guard lock(self->m_lock);
            self->m_encodingEntry = false;
        }
    } done{this};

    if (haveEntry) {
        if (state == Invalid)
            return false;
        const platform::PixelBuffer& pixels = *entry.pixelBuffer;
        bool ready = m_frameNumber > 0 || m_context;
        if (!ready)
            ready = prepare(pixels.width(), pixels.height(), pixels.pixelFormat(), entry.pts.timescale());
        if (!ready || !convert(pixels)) {
            invalidate();
            deliver(kStatusFailed, 0, nullptr, platform::MediaTime::invalid(), platform::MediaTime::invalid());
            return false;
        }
        bool key = entry.keyFrame;
        if (m_keyFrameInterval == 1 || (m_keyFrameInterval > 1 && m_frameNumber % m_keyFrameInterval == 0))
            key = true;
        const platform::MediaTime pts = entry.pts.convertScale(m_timescale);
        const platform::MediaTime duration = entry.duration.convertScale(m_timescale);
        const vpx_codec_err_t result =
            vpx_codec_encode(m_context, m_image, pts.value(), static_cast<unsigned long>(duration.value()),
                             key ? VPX_EFLAG_FORCE_KF : 0, m_tuning.deadline);
        if (result != VPX_CODEC_OK) {
            MVLog(1, "VPXEncoder: vpx_codec_encode failed: %s", vpx_codec_error(m_context));
            const std::int32_t status = result == VPX_CODEC_INVALID_PARAM ? kStatusInvalidParameter
                                        : result == VPX_CODEC_MEM_ERROR   ? kStatusMemory
                                                                          : kStatusFailed;
            deliver(status, 0, nullptr, entry.pts, platform::MediaTime::invalid());
            return false;
        }
        ++m_frameNumber;
        return true;
    }
    if ((state == Completing || state == Flushed) && m_context) {
        // A null image drains the frames libvpx still holds.
        vpx_codec_encode(m_context, nullptr, -1, 1, 0, m_tuning.deadline);
        std::lock_guard lock(m_lock);
        if (m_state == Completing)
            m_state = Flushed;
        return true;
    }
    return false;
}

bool VPXEncoder::prepare(int width, int height, platform::PixelFormat format, std::int32_t timescale)
{
    vpx_codec_iface_t* iface = m_codec == kCodecVP9 ? vpx_codec_vp9_cx() : vpx_codec_vp8_cx();
    vpx_codec_enc_cfg_t config;
    MV_ASSERT(vpx_codec_enc_config_default(iface, &config, 0) == VPX_CODEC_OK);
    config.g_w = unsigned(width);
    config.g_h = unsigned(height);
    config.g_timebase.num = 1;
    config.g_timebase.den = timescale;
    config.rc_target_bitrate = m_kbps;
    config.g_error_resilient = 0;
    config.rc_end_usage = m_bitRateStrategy == 1 ? VPX_CBR : VPX_VBR;
    config.kf_mode = VPX_KF_AUTO;
    config.kf_max_dist = m_keyFrameInterval ? m_keyFrameInterval : kDefaultKeyFrameDistance;
    config.g_pass = VPX_RC_ONE_PASS;
    config.g_lag_in_frames = 0;
    config.g_profile = 0;
    m_tuning = tuningFor(m_codec, m_deadline, width, std::thread::hardware_concurrency());
    config.g_threads = m_tuning.threads;

    auto context = std::make_unique<vpx_codec_ctx_t>();
    const vpx_codec_err_t result = vpx_codec_enc_init(context.get(), iface, &config, 0);
    if (result != VPX_CODEC_OK) {
        QVariantMap userInfo{{platform::NSLocalizedDescriptionKey,
                              tr("The codec could not be initialized because of an error.")}};
        if (const char* detail = vpx_codec_error_detail(context.get()))
            userInfo.insert(platform::NSLocalizedFailureReasonErrorKey, QString::fromUtf8(detail));
        else if (const char* text = vpx_codec_err_to_string(result))
            userInfo.insert(platform::NSLocalizedFailureReasonErrorKey, QString::fromUtf8(text));
        setError(platform::Error(kErrorDomain, result, userInfo));
        return false;
    }
    m_context = context.release();
    vpx_codec_control(m_context, VP8E_SET_CPUUSED, m_tuning.cpuUsed);
    if (m_codec == kCodecVP9) {
        vpx_codec_control(m_context, VP9E_SET_TILE_COLUMNS, m_tuning.tileColumnsLog2);
        vpx_codec_control(m_context, VP9E_SET_ROW_MT, m_tuning.rowMultithreading ? 1u : 0u);
    } else {
        vpx_codec_control(m_context, VP8E_SET_TOKEN_PARTITIONS, m_tuning.tokenPartitionsLog2);
    }
    if (m_codec == kCodecVP9) {
        // VP9 carries its colour space in the bitstream, and decoders believe it over the container.
        vpx_codec_control(m_context, VP9E_SET_COLOR_SPACE, int(VPX_CS_BT_709));
        vpx_codec_control(m_context, VP9E_SET_COLOR_RANGE, int(VPX_CR_STUDIO_RANGE));
    }

    m_image = vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, unsigned(width), unsigned(height), 1);
    MV_ASSERT(m_image);
    // VP8 has no colour description in its bitstream, and players decode it with the BT.601 matrix; VP9 says
    // BT.709 in its own headers.
    const bool bt601 = m_codec != kCodecVP9;
    m_image->cs = bt601 ? VPX_CS_BT_601 : VPX_CS_BT_709;
    m_image->range = VPX_CR_STUDIO_RANGE;

    const AVPixelFormat source = swsFormatFor(format);
    if (source != AV_PIX_FMT_NONE) {
        m_scaler.reset(sws_getContext(width, height, source, width, height, AV_PIX_FMT_YUV420P,
                                      SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr, nullptr));
    }
    if (!m_scaler) {
        setError(platform::Error(QStringLiteral("com.apple.VideoToolbox"), -12902,
                                 {{platform::NSLocalizedDescriptionKey,
                                   tr("The pixel bufer could not be converted to YCbCr 420 because of a pixel "
                                      "transfer session error.")}}));
        return false;
    }
    // The codec's matrix into studio range; RGB sources are full range, YCbCr sources keep their own range.
    const int sourceRange = isRGB(format) || format == platform::PixelFormat::NV12FullRange ? 1 : 0;
    const int* coefficients = sws_getCoefficients(bt601 ? SWS_CS_ITU601 : SWS_CS_ITU709);
    sws_setColorspaceDetails(m_scaler.get(), coefficients, sourceRange, coefficients, 0, 0, 1 << 16, 1 << 16);

    m_width = width;
    m_height = height;
    m_sourceFormat = format;
    m_timescale = timescale;
    std::lock_guard lock(m_lock);
    if (m_state == Created)
        m_state = m_completionRequested ? Completing : Encoding;
    return true;
}

bool VPXEncoder::convert(const platform::PixelBuffer& pixels)
{
    if (pixels.width() != m_width || pixels.height() != m_height || pixels.pixelFormat() != m_sourceFormat) {
        setError(platform::Error(QStringLiteral("com.apple.VideoToolbox"), -12902,
                                 {{platform::NSLocalizedDescriptionKey,
                                   tr("The pixel bufer could not be converted to YCbCr 420 because of a pixel "
                                      "transfer session error.")},
                                  {platform::NSLocalizedFailureReasonErrorKey,
                                   tr("The frame's size or pixel format differs from the first frame's.")}}));
        return false;
    }
    const std::uint8_t* sourcePlanes[4] = {pixels.baseAddress(0), pixels.planeCount() > 1 ? pixels.baseAddress(1) : nullptr,
                                           nullptr, nullptr};
    const int sourceStrides[4] = {int(pixels.bytesPerRow(0)), pixels.planeCount() > 1 ? int(pixels.bytesPerRow(1)) : 0,
                                  0, 0};
    std::uint8_t* destinationPlanes[4] = {m_image->planes[VPX_PLANE_Y], m_image->planes[VPX_PLANE_U],
                                          m_image->planes[VPX_PLANE_V], nullptr};
    const int destinationStrides[4] = {m_image->stride[VPX_PLANE_Y], m_image->stride[VPX_PLANE_U],
                                       m_image->stride[VPX_PLANE_V], 0};
    return sws_scale(m_scaler.get(), sourcePlanes, sourceStrides, 0, m_height, destinationPlanes, destinationStrides) ==
           m_height;
}

bool VPXEncoder::pullEncodedFrames()
{
    bool tookFrame = false;
    vpx_codec_iter_t iterator = nullptr;
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(m_context, &iterator)) {
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT)
            continue;
        tookFrame = true;
        const platform::MediaTime pts(packet->data.frame.pts, m_timescale);
        const platform::MediaTime duration(std::int64_t(packet->data.frame.duration), m_timescale);
        // libvpx owns the packet's memory until the next call: copy it.
        auto frame = std::make_shared<VPXEncodedFrame>(packet->data.frame.buf, packet->data.frame.sz,
                                                       (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0);
        auto sample = platform::SampleBuffer::create(pts, duration, packet->data.frame.sz, std::move(frame));
        deliver(kStatusOK, 0, std::move(sample), pts, duration);
    }
    if (!tookFrame) {
        std::lock_guard lock(m_lock);
        if (m_state == Flushed)
            m_state = Finished;
    }
    return tookFrame;
}

void VPXEncoder::deliver(std::int32_t status, std::uint32_t flags, std::shared_ptr<platform::SampleBuffer> sample,
                         platform::MediaTime pts, platform::MediaTime duration)
{
    OutputHandler handler;
    platform::DispatchQueue queue;
    {
        std::lock_guard lock(m_lock);
        handler = m_outputHandler;
        queue = m_outputQueue;
    }
    if (!handler || queue.isNull())
        return;
    queue.async([handler = std::move(handler), status, flags, sample = std::move(sample), pts, duration] {
        handler(status, flags, sample, pts, duration);
    });
}
