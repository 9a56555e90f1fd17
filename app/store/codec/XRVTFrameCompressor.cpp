#include "app/store/codec/XRVTFrameCompressor.h"

#include "app/pixels/XRColorSpaces.h"
#include "app/store/codec/XRDirtyRectFrameCompressor.h"
#include "foundation/MVBinaryStream.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <cmath>

using platform::Error;
using platform::MediaTime;

namespace {

const QString kDescriptionStart = QStringLiteral("Tessaro could not start the export.");

Error sessionError(int status, const QString& reason)
{
    return Error(XRVTFrameCompressor::AVFoundationErrorDomain, status,
                 {{platform::NSLocalizedDescriptionKey, kDescriptionStart},
                  {platform::NSLocalizedFailureReasonErrorKey, reason}});
}

}  // namespace

QVariantMap XRVTFrameCompressor::encoderPropertiesFor(std::uint32_t codec, double targetFrameRate)
{
    using S = XRVTCompressionSession;
    const QByteArray& icc = ICCProfileForRec709();
    QVariantMap properties{
        {S::kRealTime, true},
        {S::kColorPrimaries, XRVTFormatDescription::kITU_R_709_2},
        {S::kTransferFunction, XRVTFormatDescription::kITU_R_709_2},
        {S::kYCbCrMatrix, XRVTFormatDescription::kITU_R_709_2},
        {S::kICCProfile, icc},
        {S::kPixelTransferProperties, QVariantMap{{QStringLiteral("DestinationICCProfile"), icc}}},
        {S::kPrioritizeEncodingSpeedOverQuality, true},
        {S::kMaximizePowerEfficiency, false},
    };
    // The encoder's rate control spends the bit rate per frame.
    if (targetFrameRate > 0 && targetFrameRate <= 1000)
        properties.insert(S::kExpectedFrameRate, targetFrameRate);
    const bool isH264 = codec == XRVTFormatDescription::kCodecTypeH264;
    if (isH264 || codec == XRVTFormatDescription::kCodecTypeHEVC) {
        const double rate = std::isfinite(targetFrameRate) ? std::min(targetFrameRate, 1.0e6) : 0.0;
        properties.insert(S::kAllowFrameReordering, false);
        properties.insert(S::kMaxKeyFrameInterval, std::max(60, int(rate)));
        properties.insert(S::kProfileLevel,
                          isH264 ? S::kProfileLevelH264MainAutoLevel : S::kProfileLevelHEVCMainAutoLevel);
        properties.insert(S::kAverageBitRate, qint64(kAverageBitRate));
    }
    if (isH264)
        properties.insert(S::kH264EntropyMode, S::kH264EntropyModeCABAC);
    return properties;
}

std::unique_ptr<XRVTFrameCompressor> XRVTFrameCompressor::create(std::uint32_t codec, const QVariantMap& options,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 double targetFrameRate, Error* error)
{
    std::unique_ptr<XRVTFrameCompressor> compressor(
        new XRVTFrameCompressor(codec, options, width, height, targetFrameRate));
    int status = 0;
    const int sessionWidth = width > 0xffff ? -1 : int(width);
    const int sessionHeight = height > 0xffff ? -1 : int(height);
    compressor->m_session = XRVTCompressionSession::create(codec, sessionWidth, sessionHeight, &status);
    if (!compressor->m_session) {
        const QVariantMap encoderSpec{{QStringLiteral("EnableHardwareAcceleratedVideoEncoder"), true}};
        platform::fail(error, MVMakeError([&](MVNSErrorBuilder& b) {
                           b.setDomain(AVFoundationErrorDomain);
                           b.setCode(status);
                           b.setLocalizedDescription(kDescriptionStart);
                           b.setLocalizedFailureReason(
                               QStringLiteral("The video compression session could not be created."));
                           b.appendUserInfo({{QStringLiteral("width"), width},
                                             {QStringLiteral("height"), height},
                                             {QStringLiteral("codec"), codec},
                                             {QStringLiteral("encoderSpec"), encoderSpec},
                                             {QStringLiteral("supportedEncoders"),
                                              XRVTCompressionSession::supportedEncoders()}});
                       }));
        return nullptr;
    }
    compressor->m_encoderProperties = encoderPropertiesFor(codec, targetFrameRate);
    if ((status = compressor->m_session->setProperties(compressor->m_encoderProperties)) != 0) {
        platform::fail(error, sessionError(status, QStringLiteral("The video compression session properties could "
                                                                  "not be set.")));
        return nullptr;
    }
    if ((status = compressor->m_session->prepareToEncodeFrames()) != 0) {
        compressor->m_session->invalidate();
        compressor->m_session.reset();
        platform::fail(error,
                       sessionError(status, QStringLiteral("The video compression session could not be prepared.")));
        return nullptr;
    }
    return compressor;
}

XRVTFrameCompressor::XRVTFrameCompressor(std::uint32_t codec, const QVariantMap& options, std::uint32_t width,
                                         std::uint32_t height, double targetFrameRate)
    : XRFrameCompressor(options, width, height, targetFrameRate), m_codec(codec),
      m_compressedFrameBufferPool(XRBufferPool::create(kRecordBufferSize))
{
}

XRVTFrameCompressor::~XRVTFrameCompressor()
{
    if (m_session)
        m_session->invalidate();
}

void XRVTFrameCompressor::setFailureHandler(FailureHandler handler)
{
    std::lock_guard lock(m_numFramesLock);
    m_failureHandler = std::move(handler);
}

std::optional<Error> XRVTFrameCompressor::failure() const
{
    std::lock_guard lock(m_numFramesLock);
    return m_failure;
}

std::uint64_t XRVTFrameCompressor::numFramesInFlight() const
{
    std::lock_guard lock(m_numFramesLock);
    return m_numberOfFramesInFlight;
}

void XRVTFrameCompressor::setHighWaterTimeouts(std::chrono::milliseconds warnAfter,
                                               std::chrono::milliseconds failAfter)
{
    std::lock_guard lock(m_numFramesLock);
    m_warnAfter = warnAfter;
    m_failAfter = failAfter;
}

void XRVTFrameCompressor::fail(const QString& reason, const std::optional<Error>& underlying)
{
    FailureHandler handler;
    Error error;
    {
        std::lock_guard lock(m_numFramesLock);
        if (m_failure)
            return;
        error = MVMakeError([&](MVNSErrorBuilder& b) {
            b.setDomain(platform::kApplicationErrorDomain);
            b.setCode(0);
            b.setLocalizedDescription(
                QStringLiteral("The recording stopped because its video could not be compressed."));
            b.setLocalizedFailureReason(reason);
            b.setUnderlyingError(underlying);
        });
        m_failure = error;
        handler = m_failureHandler;
    }
    m_numFramesChanged.notify_all();
    if (handler)
        handler(error);
}

bool XRVTFrameCompressor::handleHighwater()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_numFramesLock);
    if (m_numberOfFramesInFlight < kHighWaterMark)
        return true;
    MVLog(kMVLogLevelWarning, "XRVTFrameCompressor queue hit high watermark!");
    const Clock::time_point start = Clock::now();
    const auto drained = [this] { return m_numberOfFramesInFlight < kHighWaterMark || m_failure.has_value(); };
    if (!m_numFramesChanged.wait_until(lock, start + m_warnAfter, drained)) {
        MVLog(kMVLogLevelWarning, "XRVTFrameCompressor queue isn't emptying.");
        MVLogFlush();
        if (!m_numFramesChanged.wait_until(lock, start + m_failAfter, drained)) {
            lock.unlock();
            MVLog(kMVLogLevelError, "XRVTFrameCompressor queue isn't emptying. Assuming failure.");
            MVLogFlush();
            fail(QStringLiteral("The video encoder stopped taking frames."));
            return false;
        }
    }
    return !m_failure.has_value();
}

void XRVTFrameCompressor::frameLeftSession()
{
    {
        std::lock_guard lock(m_numFramesLock);
        --m_numberOfFramesInFlight;
    }
    m_numFramesChanged.notify_all();
}

void XRVTFrameCompressor::compressFrame(const std::shared_ptr<XRRawVideoFrame>& frame, bool includeVideo,
                                        CompletionHandler completionHandler)
{
    if (failure() || !handleHighwater()) {
        completionHandler(nullptr);
        return;
    }
    const MediaTime time = MediaTime::fromSeconds(frame->timestamp(), kTimescale);
    // A time running backwards would give the file frames out of order; the pacer never sends one, so the
    // recording stops rather than store it.
    if (!time.isNumeric() || time < m_frameTime) {
        MVLog(kMVLogLevelError, "XRVTFrameCompressor: frame time is before previous time (%s < %s)",
              qUtf8Printable(time.description()), qUtf8Printable(m_frameTime.description()));
        fail(QStringLiteral("A frame came with a time before the previous frame's."));
        completionHandler(nullptr);
        return;
    }
    m_frameTime = time;
    {
        std::lock_guard lock(m_numFramesLock);
        ++m_numberOfFramesInFlight;
    }
    const int status = m_session->encodeFrame(
        frame->pixelBuffer(), time,
        [this, frame, includeVideo, completionHandler](int status, const XRVTSample* sample) {
            XRCompressedFrameRef compressed;
            if (status == 0 && sample) {
                compressed = makeCompressedFrame(*frame, includeVideo, sample);
            } else if (status != 0 && status != XRVTCompressionSession::kVTInvalidSessionErr) {
                MVLog(kMVLogLevelError, "XRVTFrameCompressor compressFrame: Did encounter encoding error %d", status);
                fail(QStringLiteral("The video encoder failed."),
                     Error(AVFoundationErrorDomain, status, {{platform::NSLocalizedDescriptionKey,
                                                              QStringLiteral("Encoding error %1.").arg(status)}}));
            }
            frameLeftSession();
            completionHandler(std::move(compressed));
        });
    if (status != 0) {
        MVLog(kMVLogLevelError, "XRVTFrameCompressor VTCompressionSessionEncodeFrame failed: %d", status);
        frameLeftSession();
        fail(QStringLiteral("The video encoder refused a frame."), Error(AVFoundationErrorDomain, status));
        completionHandler(nullptr);
    }
}

QByteArray XRVTFrameCompressor::serializedExtensions(const XRVTFormatDescriptionRef& description)
{
    std::lock_guard lock(m_cacheMutex);
    if (description != m_cachedDescription) {
        m_cachedDescription = description;
        m_cachedExtensions.clear();
        if (!description->extensions().isEmpty()) {
            Error error;
            m_cachedExtensions =
                platform::writePropertyList(description->extensions(), platform::PropertyListFormat::Binary, &error);
            if (m_cachedExtensions.isEmpty())
                MVLog(kMVLogLevelError, "XRVTFrameCompressor: extensions cannot be stored: %s",
                      qUtf8Printable(error.description()));
        }
    }
    return m_cachedExtensions;
}

QByteArray XRVTFrameCompressor::serializedAttachments(const XRVTSample::Attachments& attachments)
{
    std::lock_guard lock(m_cacheMutex);
    for (const auto& [known, bytes] : m_cachedAttachments)
        if (known == attachments)
            return bytes;
    const QByteArray bytes =
        platform::writePropertyList(attachments.toVariantMap(), platform::PropertyListFormat::Binary, nullptr);
    m_cachedAttachments.emplace_back(attachments, bytes);
    return bytes;
}

XRCompressedFrameRef XRVTFrameCompressor::makeCompressedFrame(const XRRawVideoFrame& frame, bool includeVideo,
                                                              const XRVTSample* sample)
{
    QByteArray extensions;
    QByteArray attachments;
    if (includeVideo) {
        if (!sample || !sample->formatDescription || !sample->data || sample->size == 0 ||
            sample->size > std::numeric_limits<std::uint32_t>::max())
            return nullptr;
        extensions = serializedExtensions(sample->formatDescription);
        attachments = serializedAttachments(sample->attachments);
        if ((extensions.isEmpty() && !sample->formatDescription->extensions().isEmpty()) || attachments.isEmpty())
            return nullptr;
    }
    const std::uint32_t flags = sample && sample->attachments.isKeyFrame() ? XRRawVideoFrame::kKeyFrameFlag : 0;

    std::shared_ptr<XRBuffer> buffer = m_compressedFrameBufferPool->createBuffer();
    const std::shared_ptr<MVBinaryStream> stream = MVBinaryStream::createWithData(buffer->mutableData());
    stream->open(MVBinaryStreamOpenWrite | MVBinaryStreamOpenLittleEndian, nullptr);
    stream->setPosition(0);
    const QRectF capture = frame.globalCaptureRect();
    stream->writeDouble(frame.timestamp());
    stream->writeInt32(std::int32_t(XRDirtyRectFrameCompressor::truncatedValue(capture.x())));
    stream->writeInt32(std::int32_t(XRDirtyRectFrameCompressor::truncatedValue(capture.y())));
    stream->writeInt32(std::int32_t(XRDirtyRectFrameCompressor::truncatedValue(capture.width())));
    stream->writeInt32(std::int32_t(XRDirtyRectFrameCompressor::truncatedValue(capture.height())));
    stream->writeUInt32(flags);
    stream->writeUInt8(includeVideo ? 1 : 0);
    if (includeVideo) {
        const XRVTFormatDescription& description = *sample->formatDescription;
        stream->writeUInt32(description.codecType());
        stream->writeUInt32(std::uint32_t(description.width()));
        stream->writeUInt32(std::uint32_t(description.height()));
        stream->writeUInt32(std::uint32_t(extensions.size()));
        stream->writeData(extensions.constData(), std::uint64_t(extensions.size()));
        stream->writeUInt32(std::uint32_t(attachments.size()));
        stream->writeData(attachments.constData(), std::uint64_t(attachments.size()));
        stream->writeUInt32(std::uint32_t(sample->size));
        stream->writeData(sample->data, sample->size);
    }
    buffer->setUsedSize(std::uint64_t(stream->position()));
    return std::make_shared<const XRCompressedFrame>(frame.timestamp(), flags, frame.cursor(), std::move(buffer));
}

void XRVTFrameCompressor::completeFrames()
{
    MVLog(kMVLogLevelDetail, "[XRVTFrameCompressor completeFrames]");
    if (!m_session)
        return;
    m_session->completeFrames();
    m_session->invalidate();
}
