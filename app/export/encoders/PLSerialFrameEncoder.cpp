#include "app/export/encoders/PLSerialFrameEncoder.h"

#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/export/encoders/PLVideoSettings.h"
#include "app/export/support/XRExportTracking.h"
#include "app/store/codec/XRVTCodecSupport.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

using platform::Error;
using platform::MediaTime;
using Properties = PLVideoCompressionSession::Properties;

namespace {

// The tracing hook's step for a frame's compression (the compositing path uses 0 to 12).
constexpr int kTrackVideoCompression = 13;

const QString kAVFoundationErrorDomain = QStringLiteral("AVFoundationErrorDomain");

Error sessionError(int status, const QString& reason, const QVariantMap& userInfo = {})
{
    return MVMakeError([&](MVNSErrorBuilder& b) {
        b.setDomain(kAVFoundationErrorDomain);
        b.setCode(status);
        b.setLocalizedDescription(QStringLiteral("Tessaro could not start the export."));
        b.setLocalizedFailureReason(reason);
        b.appendUserInfo(userInfo);
        if (status < 0 && status > -0x10000000 && (status > -12000 || status < -13000))
            b.setUnderlyingError(Error(QStringLiteral("FFmpeg"), status,
                                       {{platform::NSLocalizedDescriptionKey, xrvt::avErrorText(status)}}));
    });
}

Error encodingError(int status, const QString& reason)
{
    return MVMakeError([&](MVNSErrorBuilder& b) {
        b.setDomain(platform::NSOSStatusErrorDomain);
        b.setCode(PLFrameEncoder::kVTVideoEncoderMalfunctionErr);
        b.setLocalizedDescription(QStringLiteral("Tessaro could not export the movie."));
        b.setLocalizedFailureReason(reason);
        b.setLocalizedRecoverySuggestion(QStringLiteral("Try exporting the recording again."));
        b.appendUserInfo({{QStringLiteral("status"), status}});
        if (status < 0)
            b.setUnderlyingError(Error(QStringLiteral("FFmpeg"), status,
                                       {{platform::NSLocalizedDescriptionKey, xrvt::avErrorText(status)}}));
    });
}

bool positiveInteger(const QVariant& value, std::int64_t* out)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !(number >= 1.0) || number > double(INT32_MAX) || number != double(std::int64_t(number)))
        return false;
    *out = std::int64_t(number);
    return true;
}

}  // namespace

bool PLSerialFrameEncoder::sessionPropertiesFromSettings(const QVariantMap& settings, std::uint32_t* codec, int* width,
                                                         int* height, Properties* properties, Error* error)
{
    using namespace PLVideoSettings;
    const auto reject = [&] { return platform::fail(error, videoSettingsRejectedError(settings)); };
    const QVariant videoValue = settings.value(QStringLiteral("videoSettings"));
    if (videoValue.typeId() != QMetaType::QVariantMap)
        return reject();
    const QVariantMap video = videoValue.toMap();
    *codec = CMVideoCodecTypeForAVCodecType(video.value(AVVideoCodecKey).toString());
    std::int64_t w = 0, h = 0;
    if (!*codec || !positiveInteger(video.value(AVVideoWidthKey), &w) || !positiveInteger(video.value(AVVideoHeightKey), &h))
        return reject();
    *width = int(w);
    *height = int(h);

    // The compositor's output is Rec. 709 and the stream is tagged so; other colours would be mislabelled.
    if (video.contains(AVVideoColorPropertiesKey)) {
        const QVariantMap rec709{{AVVideoColorPrimariesKey, AVVideoColorPrimaries_ITU_R_709_2},
                                 {AVVideoTransferFunctionKey, AVVideoTransferFunction_ITU_R_709_2},
                                 {AVVideoYCbCrMatrixKey, AVVideoYCbCrMatrix_ITU_R_709_2}};
        if (video.value(AVVideoColorPropertiesKey).toMap() != rec709)
            return reject();
    }

    Properties p;
    const QVariant rate = settings.value(QStringLiteral("frameRate"));
    const double framesPerSecond = rate.isValid() ? rate.toDouble() : 30.0;
    if (!(framesPerSecond > 0.0 && framesPerSecond <= 1000.0))
        return reject();
    const MediaTime frameDuration = CMTimeFrameDurationForFrameRate(framesPerSecond);
    if (!frameDuration.isNumeric() || frameDuration.value() <= 0)
        return reject();
    p.timescale = frameDuration.timescale();
    p.frameDuration = frameDuration.value();

    const QVariantMap compression = video.value(AVVideoCompressionPropertiesKey).toMap();
    p.maxKeyFrameInterval = kDefaultKeyFrameInterval;
    if (compression.contains(AVVideoMaxKeyFrameIntervalKey)) {
        std::int64_t interval = 0;
        if (!positiveInteger(compression.value(AVVideoMaxKeyFrameIntervalKey), &interval))
            return reject();
        p.maxKeyFrameInterval = int(interval);
    } else if (compression.contains(AVVideoMaxKeyFrameIntervalDurationKey)) {
        // Manual key frames in seconds: that many seconds of frames, at least every frame.
        bool ok = false;
        const double seconds = compression.value(AVVideoMaxKeyFrameIntervalDurationKey).toDouble(&ok);
        if (!ok || !(seconds >= 0.0 && seconds <= 3600.0))
            return reject();
        p.maxKeyFrameInterval = std::max(1, int(std::lround(seconds * framesPerSecond)));
    }
    if (compression.contains(AVVideoAverageBitRateKey)) {
        std::int64_t bitRate = 0;
        if (!positiveInteger(compression.value(AVVideoAverageBitRateKey), &bitRate))
            return reject();
        p.averageBitRate = bitRate;
    }
    p.profileLevel = compression.value(AVVideoProfileLevelKey).toString();
    p.entropyMode = compression.value(AVVideoH264EntropyModeKey).toString();
    p.allowFrameReordering = compression.value(AVVideoAllowFrameReorderingKey, false).toBool();
    p.prioritizeSpeed = settings.value(QStringLiteral("prioritizeSpeed"), false).toBool();
    if (settings.contains(QStringLiteral("videoFrameQP"))) {
        bool ok = false;
        const int qp = settings.value(QStringLiteral("videoFrameQP")).toInt(&ok);
        if (!ok || qp < 0 || qp > 51)
            return reject();
        p.baseFrameQP = qp;
    }
    *properties = p;
    return true;
}

std::unique_ptr<PLVideoCompressionSession> PLSerialFrameEncoder::createVideoCompressionSession(
    std::uint32_t codec, int width, int height, Properties* properties, Error* error)
{
    int status = 0;
    auto session = PLVideoCompressionSession::create(codec, width, height, &status);
    if (!session) {
        platform::fail(error, sessionError(status, QStringLiteral("The video compression session could not be created."),
                                           {{QStringLiteral("width"), width},
                                            {QStringLiteral("height"), height},
                                            {QStringLiteral("codec"), xrvt::codecTypeText(codec)},
                                            {QStringLiteral("encoderSpec"), QVariantMap{}},
                                            {QStringLiteral("supportedEncoders"),
                                             PLVideoCompressionSession::supportedEncoders()}}));
        return nullptr;
    }
    if (properties->baseFrameQP && !PLVideoCompressionSession::supportsBaseFrameQP(codec)) {
        MVLog(kMVLogLevelError, "VTCompressionSession unexpectedly does not support BaseFrameQP");
        properties->baseFrameQP.reset();
    }
    status = session->prepareToEncodeFrames(*properties);
    if (status == PLVideoCompressionSession::kVTParameterErr) {
        platform::fail(error, sessionError(status, QStringLiteral("The video compression session properties could not be set.")));
        return nullptr;
    }
    if (status != 0) {
        platform::fail(error, sessionError(status, QStringLiteral("The video compression session could not be prepared.")));
        return nullptr;
    }
    return session;
}

std::unique_ptr<PLSerialFrameEncoder> PLSerialFrameEncoder::create(std::shared_ptr<PLCompositedFrameProducer> producer,
                                                                   const QVariantMap& settings, Error* error)
{
    return create(PLFrameEncoderFrameSource::forProducer(std::move(producer)), settings, error);
}

std::unique_ptr<PLSerialFrameEncoder> PLSerialFrameEncoder::create(std::shared_ptr<PLFrameEncoderFrameSource> source,
                                                                   const QVariantMap& settings, Error* error)
{
    MV_ASSERT(source);
    std::unique_ptr<PLSerialFrameEncoder> encoder(new PLSerialFrameEncoder());
    encoder->m_producer = std::move(source);
    int width = 0, height = 0;
    if (!sessionPropertiesFromSettings(settings, &encoder->m_codec, &width, &height, &encoder->m_properties, error))
        return nullptr;
    encoder->m_outputWidth = std::uint64_t(width);
    encoder->m_outputHeight = std::uint64_t(height);
    encoder->m_keyframeInterval = std::uint64_t(encoder->m_properties.maxKeyFrameInterval);
    encoder->m_videoCompressionSession =
        createVideoCompressionSession(encoder->m_codec, width, height, &encoder->m_properties, error);
    if (!encoder->m_videoCompressionSession)
        return nullptr;
    encoder->m_useBaseFrameQP = encoder->m_properties.baseFrameQP.has_value();
    encoder->m_baseFrameQP = encoder->m_useBaseFrameQP ? std::uint64_t(*encoder->m_properties.baseFrameQP) : 0;
    encoder->m_format = encoder->m_videoCompressionSession->format();
    encoder->setTimescale(encoder->m_properties.timescale);
    encoder->setFrameDuration(encoder->m_properties.frameDuration);
    return encoder;
}

PLSerialFrameEncoder::~PLSerialFrameEncoder()
{
    bool running = false;
    {
        std::lock_guard lock(m_lock);
        running = m_enqueueLoopRunning;
    }
    if (running) {
        // The loop may wait on the source for its next frame: only ending the source wakes it.
        m_cancelled.store(true);
        m_producer->setCancelled(true);
    }
    if (m_thread.joinable())
        m_thread.join();
}

PLEncodedVideoFormatRef PLSerialFrameEncoder::format() const
{
    return m_format;
}

void PLSerialFrameEncoder::cancel()
{
    m_cancelled.store(true);
}

std::shared_ptr<platform::SampleBuffer> PLSerialFrameEncoder::consume(std::shared_ptr<XRCompositedFrame>* frame)
{
    asynchronouslyEnqueueProducerFrames();
    for (;;) {
        PLFrameEncoderEncodedEntryRef entry = m_encodedFrameQueue.popFrame();
        if (!entry) {
            MVLog(kMVLogLevelDetail, "Did reach end in PLFrameEncoder");
            if (frame)
                frame->reset();
            return nullptr;
        }
        if (entry->status() != 0) {
            // The loop recorded the failure before queueing it; the stream ends here.
            if (frame)
                frame->reset();
            return nullptr;
        }
        if (!entry->sampleBuffer())
            continue;  // a frame the encoder dropped: the movie goes on without it
        if (frame)
            *frame = entry->frame();
        return entry->sampleBuffer();
    }
}

void PLSerialFrameEncoder::asynchronouslyEnqueueProducerFrames()
{
    {
        std::lock_guard lock(m_lock);
        if (m_enqueueLoopRunning || m_didReachLastFrame)
            return;
        m_enqueueLoopRunning = true;
    }
    MVLog(kMVLogLevelDetail, "Serial encoder async production starting...");
    m_thread = std::thread([this] { productionLoop(); });
}

bool PLSerialFrameEncoder::waitForRoom()
{
    if (m_encodedFrameQueue.numberOfEntries() < kHighWaterMark)
        return true;
    MVLog(kMVLogLevelWarning, "encoded frame queue hit high watermark!");
    for (int steps = 1;; ++steps) {
        if (m_encodedFrameQueue.waitUntilFewerThan(kHighWaterMark, kHighWaterStepMs))
            return true;
        if (m_producer->isCancelled() || m_cancelled.load())
            return true;
        if (steps == kHighWaterWarnSteps) {
            MVLog(kMVLogLevelWarning, "encoded frame queue isn't emptying.");
            MVLogFlush();
        }
        if (steps >= m_giveUpSteps)
            return false;
    }
}

void PLSerialFrameEncoder::appendFailure(std::int32_t status, const QString& reason)
{
    setError(encodingError(status, reason));
    m_encodedFrameQueue.appendEntry(std::make_shared<PLFrameEncoderEncodedEntry>(status, nullptr, nullptr, MediaTime()));
}

namespace {

std::shared_ptr<XRCompositedFrame> withoutPicture(const XRCompositedFrame& frame)
{
    auto times = std::make_shared<XRCompositedFrame>(nullptr, frame.timestampInUserEventTime(), frame.exportTime(),
                                                     frame.duration(), frame.timeRange(), frame.movieDuration());
    times->setFrameNumber(frame.frameNumber());
    return times;
}

}  // namespace

void PLSerialFrameEncoder::productionLoop()
{
    pthread_setname_np(pthread_self(), "PLSerialEncoder");
    MVLog(kMVLogLevelDetail, "Serial encoder async production started");
    std::unique_ptr<PLVideoCompressionSession> session = std::move(m_videoCompressionSession);
    const std::int64_t sessionDuration = m_properties.frameDuration;
    // The consumer's grid, fixed before its first consume.
    const std::int32_t timescale = this->timescale() > 0 ? this->timescale() : m_properties.timescale;
    const std::int64_t frameDuration = this->frameDuration() > 0 ? this->frameDuration() : sessionDuration;

    // Frames handed to the session whose packet has not come back yet, oldest first.
    std::deque<std::pair<std::int64_t, std::shared_ptr<XRCompositedFrame>>> inFlight;
    bool failed = false;
    const PLVideoCompressionSession::OutputHandler handler =
        [&](int status, std::int64_t frameNumber, std::unique_ptr<PLEncodedVideoPacket> packet) {
            if (failed)
                return;
            if (status != 0 || !packet) {
                failed = true;
                appendFailure(status ? status : kVTVideoEncoderMalfunctionErr,
                              QStringLiteral("The video encoder had an internal malfunction."));
                return;
            }
            XRExportTrack(1, kTrackVideoCompression, frameNumber);
            std::shared_ptr<XRCompositedFrame> frame;
            for (auto it = inFlight.begin(); it != inFlight.end(); ++it) {
                if (it->first == frameNumber) {
                    frame = std::move(it->second);
                    inFlight.erase(it);
                    break;
                }
            }
            auto sample = PLMakeEncodedSampleBuffer(std::move(packet), frameNumber, sessionDuration, timescale,
                                                    frameDuration);
            const MediaTime time = sample->presentationTimeStamp();
            m_encodedFrameQueue.appendEntry(
                std::make_shared<PLFrameEncoderEncodedEntry>(0, std::move(frame), std::move(sample), time));
        };

    bool reachedEnd = false;
    while (!failed && !m_producer->isCancelled() && !m_cancelled.load()) {
        if (!waitForRoom()) {
            MVLog(kMVLogLevelError, "encoded frame queue did not drain for 60 seconds: giving up");
            failed = true;
            appendFailure(kVTVideoEncoderMalfunctionErr,
                          QStringLiteral("The movie writer took no compressed frame for a minute."));
            break;
        }
        std::shared_ptr<XRCompositedFrame> frame = m_producer->consume();
        if (!frame) {
            reachedEnd = true;
            break;
        }
        const std::int64_t frameNumber = session->framesSubmitted();
        if (!frame->pixelBuffer()) {
            failed = true;
            appendFailure(PLVideoCompressionSession::kVTParameterErr,
                          QStringLiteral("A composited frame had no picture."));
            break;
        }
        XRExportTrack(0, kTrackVideoCompression, frameNumber);
        // The session converts the picture into a frame of its own: while the encoder holds frames back (its
        // look-ahead and frame threads, some thirty at 1080p), only the times wait here, and each picture goes
        // back to the compositor's pool at once.
        inFlight.emplace_back(frameNumber, withoutPicture(*frame));
        const int rc = session->encodeFrame(frame->pixelBuffer(), handler, frameNumber == 0);
        frame.reset();
        if (rc != 0) {
            MVLog(kMVLogLevelError, "VTCompressionSessionEncodeFrame failed: %d", rc);
            if (!failed) {
                failed = true;
                appendFailure(rc, QStringLiteral("The video encoder could not take a frame."));
            }
            break;
        }
    }
    if (reachedEnd && !failed) {
        MVLog(kMVLogLevelInfo, "Did consume end in PLFrameEncoder");
        const int rc = session->completeFrames(handler);
        if (rc != 0 && !failed) {
            failed = true;
            appendFailure(rc, QStringLiteral("The video encoder could not finish the movie."));
        }
        if (!inFlight.empty())
            MVLog(kMVLogLevelInfo, "The video encoder dropped %zu frames", inFlight.size());
    }
    session.reset();
    {
        std::lock_guard lock(m_lock);
        m_enqueueLoopRunning = false;
        m_didReachLastFrame = true;
    }
    // Whatever ended the loop, the consumer hears of the end and never waits for ever.
    m_encodedFrameQueue.appendEntry(nullptr);
}
