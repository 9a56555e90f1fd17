#include "app/capture/recorder/XRClassicScreenRecorder.h"

#include "app/capture/recorder/XRRemoteThumbnailHook.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/support/XRHostTime.h"
#include "app/store/codec/XRTJCompressor.h"
#include "app/store/codec/XRVTFrameCompressor.h"
#include "platform/Assert.h"
#include "platform/Log.h"

#include <QDir>

XRClassicScreenRecorder::XRClassicScreenRecorder(const QString& movieFolderPath, XRScreenRecorderDelegate* delegate)
    : XRClassicScreenRecorder(movieFolderPath, delegate, Environment{})
{
}

XRClassicScreenRecorder::XRClassicScreenRecorder(const QString& movieFolderPath, XRScreenRecorderDelegate* delegate,
                                                 Environment environment)
    : XRScreenRecorder(movieFolderPath, delegate),
      m_environment(std::move(environment)),
      m_lock(QStringLiteral("XRClassicScreenRecorderLock"))
{
    MVLog(5, "XRClassicScreenRecorder created");
}

XRClassicScreenRecorder::~XRClassicScreenRecorder()
{
    // Blocks queued from here on do nothing; one that is running on the main queue finishes first.
    m_alive.reset();
    if (!m_environment.mainQueue.isCurrent())
        m_environment.mainQueue.sync([] {});
    // The pacer goes first, so nothing calls into this object any more, then the frames in flight land.
    if (m_frameReader)
        m_frameReader->setDelegate(nullptr);
    m_frameReader.reset();
    if (m_pipeline)
        m_pipeline->waitUntilFinished();
    m_pipeline.reset();
    if (m_frameCompressor)
        m_frameCompressor->completeFrames();
    if (m_frameStreamer)
        m_frameStreamer->close();
}

void XRClassicScreenRecorder::onMainQueue(std::function<void()> work)
{
    m_environment.mainQueue.async([alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        if (!alive.expired())
            work();
    });
}

void XRClassicScreenRecorder::prepareToRecordWithOptions(std::shared_ptr<XRScreenRecordingContext> options,
                                                         PrepareCompletion completion)
{
    XRScreenRecorder::prepareToRecordWithOptions(std::move(options), nullptr);
    platform::Error error;
    if (!setupForRecording(&error)) {
        completion(false, error);
        return;
    }
    m_frameReader->prepare(this->options(), [completion](std::optional<platform::Error> prepareError) {
        if (prepareError)
            completion(false, prepareError);
        else
            completion(true, std::nullopt);
    });
}

bool XRClassicScreenRecorder::setupForRecording(platform::Error* error)
{
    const std::shared_ptr<XRScreenRecordingContext>& o = options();
    const std::uint32_t codec = o->videoCodec();
    const bool dirtyRects = codec == XRVideoCodecPLJ1;
    const double fps = o->numberOfFramesPerSecond();
    const QRectF backing = o->captureRect().captureRectInScreenBacking;
    const auto width = std::uint32_t(std::max(0.0, backing.width()));
    const auto height = std::uint32_t(std::max(0.0, backing.height()));

    XRFrameReader::Setup setup;
    setup.captureSession = captureSession();
    setup.screen = o->screen();
    setup.frameRate = fps;
    setup.findDirtyRects = dirtyRects;
    setup.streamFactory = m_environment.streamFactory;
    setup.contentFilterOptions = o->screenContentFilterOptions();
    setup.clock = o->recordingClock();
    setup.cursorSampler = m_environment.cursorSampler;
    setup.manualTicks = m_environment.manualTicks;
    m_frameReader = XRFrameReader::create(std::move(setup), error);
    if (!m_frameReader)
        return false;
    m_frameReader->setDelegate(this);

    if (dirtyRects)
        m_frameCompressor = XRTJCompressor::create(o->videoCodecOptions(), width, height, fps, error);
    else
        m_frameCompressor = XRVTFrameCompressor::create(codec, o->videoCodecOptions(), width, height, fps, error);
    if (!m_frameCompressor)
        return false;
    // A codec that fails mid-recording ends the recording with its error instead of losing frames silently.
    m_frameCompressor->setFailureHandler([this](const platform::Error& failure) { stopDueToError(failure); });
    XRFrameCompressor* compressor = m_frameCompressor.get();
    m_pipeline = XRFrameWritingPipeline::createWithAsyncCompressionBlock(
        [compressor](const std::shared_ptr<XRRawVideoFrame>& frame, XRFrameWritingPipeline::CompletionBlock completion) {
            compressor->compressFrame(frame, true, std::move(completion));
        },
        [this](const XRCompressedFrameRef& frame) { writeCompressedFrame(frame); }, compressor->compressesConcurrently());
    // The record of a frame that did not change is its header alone: coded where it comes from, it needs no
    // other thread.
    if (auto* dirtyRects = dynamic_cast<XRDirtyRectFrameCompressor*>(compressor))
        m_pipeline->setUnchangedFrameCompressionBlock(
            [dirtyRects](const std::shared_ptr<XRRawVideoFrame>& frame) { return dirtyRects->compressFrame(*frame, true); });

    const QString videoPath = QDir(movieFolderPath()).filePath(XRCapturedMovie::kVideoFileName);
    m_frameStreamer = XRFrameStreamer::streamerWithFilePath(
        videoPath, XRVideoDimensions{std::int32_t(backing.width()), std::int32_t(backing.height())}, codec,
        m_frameReader->cursorIsInFrames(), error);
    return m_frameStreamer != nullptr;
}

bool XRClassicScreenRecorder::startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error)
{
    if (!XRScreenRecorder::startRecordingAtHostTime(hostTime, error))
        return false;
    const std::uint64_t now = XRCurrentHostTime();
    if (hostTime <= now) {
        // The session starts the other recorders first; when that used up the lead, the screen joins at the next
        // grid point rather than ending the application.
        const double fps = std::max(1.0, std::floor(m_frameReader->targetFrameRate()));
        const std::uint64_t d = std::max<std::uint64_t>(1, XRConvertNanosToHostTime(std::uint64_t(1e9 / fps)));
        const std::uint64_t late = now - hostTime;
        const std::uint64_t start = hostTime + (late / d + 1) * d;
        MVLog(2, "XRClassicScreenRecorder: start time %llu has passed (now %llu); starting at %llu",
              static_cast<unsigned long long>(hostTime), static_cast<unsigned long long>(now),
              static_cast<unsigned long long>(start));
        hostTime = start;
    }
    m_startRecordingAtHostTime.store(hostTime);
    m_didStart = true;
    m_frameReader->startAtHostTime(hostTime);
    return true;
}

void XRClassicScreenRecorder::pauseAtHostTime(std::uint64_t hostTime)
{
    if (m_frameReader)
        m_frameReader->pauseAtHostTime(hostTime ? hostTime : XRCurrentHostTime());
}

void XRClassicScreenRecorder::resumeAtHostTime(std::uint64_t hostTime)
{
    const std::uint64_t t = hostTime ? hostTime : XRCurrentHostTime();
    m_startRecordingAtHostTime.store(t);
    if (m_frameReader)
        m_frameReader->resumeAtHostTime(t);
}

void XRClassicScreenRecorder::stopRecording()
{
    if (m_isStopping.exchange(true))
        return;
    MVLog(5, "XRClassicScreenRecorder stopRecording:");
    if (m_frameReader)
        m_frameReader->stop();
    else
        onMainQueue([this] { finishRecording(); });
    XRScreenRecorder::stopRecording();
}

void XRClassicScreenRecorder::screenDidChange(const XRScreen& screen)
{
    if (m_frameReader)
        m_frameReader->screenDidChange(screen);
}

std::uint64_t XRClassicScreenRecorder::numberOfBytesRecorded() const
{
    return m_lock.sync([this] { return m_numberOfBytesWritten; });
}

std::uint64_t XRClassicScreenRecorder::numberOfFramesRecorded() const
{
    return m_lock.sync([this] { return m_totalNumberOfFramesWrittenToVideoFile; });
}

double XRClassicScreenRecorder::recordingTimeOfLastRecordedFrame() const
{
    return m_lock.sync([this] { return m_recordingTimeOfLastRecordedFrame; });
}

std::optional<platform::Error> XRClassicScreenRecorder::finishError() const
{
    return m_lock.sync([this] { return m_finishError; });
}

QByteArray XRClassicScreenRecorder::colorProfileData() const
{
    return m_frameReader ? m_frameReader->colorProfileData() : QByteArray();
}

bool XRClassicScreenRecorder::cursorIsInFrames() const
{
    return m_frameReader ? m_frameReader->cursorIsInFrames() : false;
}

std::uint64_t XRClassicScreenRecorder::shouldStallGrabbing()
{
    if (!m_pipeline)
        return 0;
    const std::int64_t timeCost = m_pipeline->compressTimeCost();
    const std::int64_t memoryCost = m_pipeline->compressMemoryCost();
    const std::int64_t writeCost = m_pipeline->writeCost();
    if (m_stallLog.allow())
        MVLog(6, "shouldStallGrabbing: %lld - %lld - %lld - %lld", static_cast<long long>(m_pipeline->framesInPipeline()),
              static_cast<long long>(timeCost), static_cast<long long>(memoryCost), static_cast<long long>(writeCost));
    return stallAnswerForCosts(timeCost, memoryCost, writeCost);
}

std::uint64_t XRClassicScreenRecorder::stallAnswerForCosts(std::int64_t compressTimeCost,
                                                          std::int64_t compressMemoryCost, std::int64_t writeCost)
{
    if (compressTimeCost > kMaxCompressTimeCost) {
        MVLog(6, "shouldStallGrabbing - time drop");
        return XRFrameReaderDelegate::StallCompression;
    }
    if (compressMemoryCost > kMaxCompressMemoryCost) {
        MVLog(6, "shouldStallGrabbing - memory drop");
        return XRFrameReaderDelegate::StallMemory;
    }
    if (writeCost > kMaxWriteCost) {
        MVLog(6, "shouldStallGrabbing - write drop");
        return XRFrameReaderDelegate::StallWriting;
    }
    return XRFrameReaderDelegate::Grab;
}

std::uint64_t XRClassicScreenRecorder::frameReaderShouldStall(XRFrameReader*)
{
    return shouldStallGrabbing();
}

void XRClassicScreenRecorder::frameReaderWillGrabFrameForTime(XRFrameReader*, std::uint64_t hostTime)
{
    const std::uint64_t start = m_startRecordingAtHostTime.load();
    if (m_previousFrameHostTime == 0) {
        if (delegate())
            delegate()->screenRecorderStartingAtHostTime(this, hostTime);
    } else if (m_previousFrameHostTime < start && hostTime > start) {
        if (delegate())
            delegate()->screenRecorderResumingAtHostTime(this, hostTime);
    }
    m_previousFrameHostTime = hostTime;
}

void XRClassicScreenRecorder::frameReaderDidGrabFrame(XRFrameReader*, const std::shared_ptr<XRRawVideoFrame>& frame)
{
    if (m_grabLog.allow())
        MVLog(6, "frameReader:didGrabFrame:");
    m_pipeline->addFrame(frame);
    if (frame->pixelBuffer()) {
        if (XRRemoteThumbnailReceiver* remote = XRRemoteThumbnailReceiverInstalled())
            remote->updateRemoteThumbnailWithPixelBuffer(frame->pixelBuffer(), frame->timestamp());
    }
}

bool XRClassicScreenRecorder::frameReaderShouldForceKeyFrame(XRFrameReader*)
{
    return m_frameCompressor && m_frameCompressor->takeKeyFrameRequest();
}

void XRClassicScreenRecorder::frameReaderEncounteredError(XRFrameReader*, const platform::Error& error)
{
    MVLogString(1, QStringLiteral("-[XRScreenRecorder frameReader:encounteredError:] %1").arg(error.description()));
    stopDueToError(error);
}

void XRClassicScreenRecorder::frameReaderDidPause(XRFrameReader*)
{
    onMainQueue([this] {
        MVLog(5, "XRScreenRecorder frameReaderDidPause:");
        if (delegate())
            delegate()->screenRecorderDidPauseRecording(this);
    });
}

void XRClassicScreenRecorder::frameReaderDidStop(XRFrameReader*)
{
    onMainQueue([this] {
        MVLog(5, "XRScreenRecorder frameReaderDidStop:");
        finishRecording();
    });
}

void XRClassicScreenRecorder::writeCompressedFrame(const XRCompressedFrameRef& frame)
{
    if (!frame)
        return;
    platform::Error error;
    if (!m_frameStreamer->writeCompressedFrame(*frame, &error)) {
        reportWriteError(error);
        return;
    }
    const std::uint64_t size = m_frameStreamer->movieDataSize();
    const double timestamp = frame->timestamp();
    m_lock.sync([&] {
        m_numberOfBytesWritten = size;
        m_recordingTimeOfLastRecordedFrame = timestamp;
        ++m_totalNumberOfFramesWrittenToVideoFile;
    });
}

void XRClassicScreenRecorder::reportWriteError(const platform::Error& error)
{
    // Every later frame fails the same way; the recording is stopped once.
    if (m_writeErrorReported.exchange(true))
        return;
    onMainQueue([this, error] { stopDueToError(error); });
}

void XRClassicScreenRecorder::finishRecording()
{
    if (m_pipeline)
        m_pipeline->waitUntilFinished();
    m_pipeline.reset();
    if (m_frameCompressor)
        m_frameCompressor->completeFrames();
    m_frameCompressor.reset();

    std::uint64_t frames = 0;
    double duration = 0.0;
    std::optional<platform::Error> finishError;
    if (m_frameStreamer) {
        const std::uint64_t size = m_frameStreamer->movieDataSize();
        m_lock.sync([&] {
            m_numberOfBytesWritten = size;
            frames = m_totalNumberOfFramesWrittenToVideoFile;
            duration = m_recordingTimeOfLastRecordedFrame;
        });
        m_frameStreamer->setDuration(duration);
        m_frameStreamer->setTotalNumberOfFrames(std::uint32_t(frames));
        platform::Error error;
        if (!m_frameStreamer->finish(&error))
            finishError = error;
        m_frameStreamer.reset();
    }

    if (m_frameReader) {
        if (!m_didStart) {
            MVLog(5, "XRClassicScreenRecorder stopped before it started: nothing to merge into the info file");
        } else if (finishError) {
            // The video file is incomplete (a full disk at the end): the info file must not call it valid.
            MVLogString(1, QStringLiteral("XRClassicScreenRecorder could not finish the video file: %1")
                               .arg(finishError->description()));
        } else {
            XRCapturedMovieInfo::mergeResultsAtStop(QDir(movieFolderPath()).filePath(XRCapturedMovie::kInfoFileName),
                                                    float(m_frameReader->displayAverageFPS()), duration, frames,
                                                    m_frameReader->debugPerformanceStats());
        }
        m_frameReader.reset();
    }
    if (finishError) {
        m_lock.sync([&] { m_finishError = finishError; });
        stopDueToError(*finishError);
    }
    m_isStopping = false;
    didStopRecording();
    MVLog(5, "XRClassicScreenRecorder didStopRecording");
}
