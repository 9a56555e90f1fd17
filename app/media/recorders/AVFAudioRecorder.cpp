#include "app/media/recorders/AVFAudioRecorder.h"

#include "app/store/support/XRHostTime.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

std::mutex s_servicesMutex;
AVFAudioRecorder::Services s_services;

// Sustained overruns: the writer has lost this much audio in a row and is not catching up.
constexpr std::uint32_t kMaxConsecutiveOverruns = 50;
// The writer is woken once about 100 ms have come in, not for every 5 ms fragment: it writes the same pieces
// either way (the ring holds seconds), and each wake-up costs both threads system calls and a context switch.
// Its timed wait, longer than that, writes the tail that comes before a pause.
constexpr std::uint32_t kWakeWriterFrames = AVFAudioRecorder::kSampleRate / 10;
constexpr auto kWriterIdleWait = std::chrono::milliseconds(200);

platform::Error applicationError(qint64 code, const QString& description, const QString& reason,
                                 const platform::Error& underlying = {})
{
    QVariantMap info{{platform::NSLocalizedDescriptionKey, description},
                     {platform::NSLocalizedFailureReasonErrorKey, reason}};
    if (underlying)
        info.insert(platform::NSUnderlyingErrorKey, QVariant::fromValue(underlying));
    return platform::Error(platform::kApplicationErrorDomain, code, info);
}

}  // namespace

void AVFAudioRecorder::setServices(Services services)
{
    std::lock_guard<std::mutex> lock(s_servicesMutex);
    s_services = std::move(services);
}

AVFAudioRecorder::Services AVFAudioRecorder::services()
{
    std::lock_guard<std::mutex> lock(s_servicesMutex);
    Services services = s_services;
    if (!services.makeSource)
        services.makeSource = [](const QString& sourceName, const QString& localizedName, std::uint32_t rate,
                                 XRAudioCaptureConsumer* consumer, platform::Error* error) {
            return XRMakePulseCaptureSource(sourceName, localizedName, rate, consumer, kFragmentMs, error);
        };
    return services;
}

std::shared_ptr<AVFAudioRecorder> AVFAudioRecorder::create()
{
    return std::shared_ptr<AVFAudioRecorder>(new AVFAudioRecorder());
}

AVFAudioRecorder::AVFAudioRecorder() : AudioRecorderImpl("AVFAudioRecorder")
{
    m_writingABL = AudioBufferList_Allocate(2, kWritingFrameCapacity * 4);
    m_captureABL = AudioBufferList_Allocate(2, kCaptureCapacityFrames * 4);
    MV_ASSERT(m_writingABL && m_captureABL);
}

AVFAudioRecorder::~AVFAudioRecorder()
{
    m_watchdogTimer.reset();
    releaseCapture();
    if (m_writingThread.joinable()) {
        m_shouldMarkWriterInputAsFinished = true;
        m_dataAvailable.release();
        m_writingThread.join();
    }
    if (m_writer) {
        platform::Error ignored;
        m_writer->finish(&ignored);
    }
    AudioBufferList_Destroy(m_writingABL);
    AudioBufferList_Destroy(m_captureABL);
}

bool AVFAudioRecorder::recordFromDevice(std::uint32_t deviceID, const QVariantList& channelMap, const QString& path,
                                        XRAudioFileFormat format, platform::Error* error)
{
    const auto info = deviceInfo(deviceID, error);
    if (!info)
        return false;
    MV_ASSERT(m_captureSession != nullptr);
    m_outputFilePath = path;
    m_deviceName = info->description;

    platform::Error sourceError;
    const QString sourceName = info->isSink ? info->monitorSourceName : info->name;
    m_sourceName = sourceName;
    m_source = services().makeSource(sourceName, m_deviceName, kSampleRate, this, &sourceError);
    if (!m_source)
        return platform::fail(error, applicationError(0, QStringLiteral("Can't start recording the audio device %1.").arg(m_deviceName),
                                                      QStringLiteral("The capture session said it can't accept the input."),
                                                      sourceError));
    MVLog(kMVLogLevelInfo, "AVFAudioRecorder device (%s) lpcm settings: float32 %u Hz, %u channels",
          qPrintable(m_deviceName), kSampleRate, m_source->channelCount());

    // Which input channels become left and right. The server delivers every channel; we pick two.
    const std::uint32_t channels = m_source->channelCount();
    if (channelMap.size() == 2) {
        const auto a = static_cast<std::uint32_t>(channelMap[0].toLongLong());
        const auto b = static_cast<std::uint32_t>(channelMap[1].toLongLong());
        m_leftChannel = std::clamp<std::uint32_t>(a, 1, channels);
        m_rightChannel = std::clamp<std::uint32_t>(b, 1, channels);
        MVLog(kMVLogLevelInfo, "Audio recorder recording channels: %u and %u", m_leftChannel, m_rightChannel);
    } else {
        m_leftChannel = 1;
        m_rightChannel = channels >= 2 ? 2 : 1;
        MVLog(kMVLogLevelInfo, "Audio recorder recording default channels");
    }

    m_ringBuffer = std::make_unique<CARingBuffer>(2, 4, kRingCapacityFrames);

    m_writer = makeWriter(path, format, XRDeviceAudioFileWriter::kInputSampleRate, error);
    if (!m_writer) {
        releaseCapture();
        return false;
    }
    MVLog(kMVLogLevelInfo, "AVFAudioRecorder device (%s) output settings: %s", qPrintable(m_deviceName),
          format == XRAudioFileFormat::AppleLossless ? "ALAC 96000 Hz, 2 channels, 24 bits" : "AAC 48000 Hz, 2 channels");

    m_writingThread = std::thread([this] { writingLoop(); });
    observeCaptureSession();
    return true;
}

void AVFAudioRecorder::captureSessionDidStartRunning()
{
    if (m_sourceStarted || !m_source)
        return;
    m_sourceStarted = true;
    // The release waits on this queue, so the block never outlives the recorder, and a release that came first
    // leaves the source unstarted.
    m_sourceQueue.async([this] {
        if (m_sourceReleased)
            return;
        platform::Error error;
        if (!m_source->start(&error)) {
            MVLog(kMVLogLevelError, "AVFAudioRecorder: (%s) could not start capturing: %s", qPrintable(m_deviceName),
                  qPrintable(error.description()));
            stopOnMainQueue(error);
        }
    });
}

bool AVFAudioRecorder::startRecordingAtHostTime(std::uint64_t hostTime, platform::Error*)
{
    m_startHostTime = hostTime;
    m_watchdogTimer = std::make_unique<QTimer>();
    m_watchdogTimer->setInterval(1000);
    QObject::connect(m_watchdogTimer.get(), &QTimer::timeout, [this] { watchdogFired(); });
    m_watchdogTimer->start();
    beginRecordingAtHostTime(hostTime);
    return true;
}

void AVFAudioRecorder::audioCaptureDidOutput(const float* interleaved, std::uint32_t frames, std::uint32_t channels,
                                             std::int64_t sampleTime, std::uint64_t hostTime)
{
    m_watchdogHasReceivedSampleOutput = true;

    if (const std::uint64_t resume = m_resumeAtHostTime.load(); resume != 0 && hostTime >= resume) {
        m_resumeAtHostTime = 0;
        m_inputIntoRingBuffer = true;
        // A device whose first audio comes well after the start (it was still starting): the file begins at the
        // start all the same, with silence until then, so that it keeps time with the screen.
        if (!m_storedAny && hostTime - resume > kLateStartNs)
            m_leadingSilenceFrames = std::int64_t(double(hostTime - resume) * kSampleRate / 1e9);
        MVLog(kMVLogLevelDetail, "AVFAudioRecorder: (%s) starting output: %f", qPrintable(m_deviceName),
              XRConvertHostTimeToSeconds(hostTime));
        std::lock_guard<std::mutex> lock(m_boundsMutex);
        if (m_firstRingBufferPTS != -1)
            m_recordSamplesStartingAt = sampleTime;
    }
    if (const std::uint64_t pause = m_pauseAtHostTime.load(); pause != 0 && hostTime >= pause) {
        MVLog(kMVLogLevelDetail, "AVFAudioRecorder: (%s) pausing output: %f", qPrintable(m_deviceName),
              XRConvertHostTimeToSeconds(hostTime));
        m_pauseAtHostTime = 0;
        m_inputIntoRingBuffer = false;
        {
            std::lock_guard<std::mutex> lock(m_boundsMutex);
            if (m_firstRingBufferPTS != -1)
                m_ignoreSamplesStartingAt = sampleTime;
        }
        if (m_delegate)
            m_delegate->audioRecorderDidPauseRecording(this);
    }
    if (!m_inputIntoRingBuffer || channels == 0)
        return;

    // Pick the two recorded channels out of the interleaved frames, in pieces the preallocated planes hold.
    const std::uint32_t left = m_leftChannel - 1, right = m_rightChannel - 1;
    if (left >= channels || right >= channels)
        return;
    auto* planeL = static_cast<float*>(m_captureABL->mBuffers[0].mData);
    auto* planeR = static_cast<float*>(m_captureABL->mBuffers[1].mData);
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min(frames - done, kCaptureCapacityFrames);
        const float* in = interleaved + std::size_t(done) * channels;
        for (std::uint32_t k = 0; k < n; ++k) {
            planeL[k] = in[std::size_t(k) * channels + left];
            planeR[k] = in[std::size_t(k) * channels + right];
        }
        m_captureABL->mBuffers[0].mDataByteSize = m_captureABL->mBuffers[1].mDataByteSize = n * 4;
        m_ringBuffer->store(m_captureABL, n, sampleTime + done);
        done += n;
    }
    m_captureABL->mBuffers[0].mDataByteSize = m_captureABL->mBuffers[1].mDataByteSize = kCaptureCapacityFrames * 4;
    if (!m_storedAny) {
        m_storedAny = true;
        std::lock_guard<std::mutex> lock(m_boundsMutex);
        m_firstRingBufferPTS = sampleTime;
        m_firstRingBufferHostTime = hostTime;
        m_recordSamplesStartingAt = sampleTime;
        m_ignoreSamplesStartingAt = sampleTime - 1;
    }
    m_framesSinceWake += frames;
    if (m_framesSinceWake >= kWakeWriterFrames) {
        m_framesSinceWake = 0;
        m_dataAvailable.release();
    }
}

void AVFAudioRecorder::audioCaptureDidFail(const platform::Error& error)
{
    MVLog(kMVLogLevelError, "AVFAudioRecorder: (%s) capture failed: %s", qPrintable(m_deviceName),
          qPrintable(error.description()));
    stopOnMainQueue(error);
}

void AVFAudioRecorder::writingLoop()
{
    pthread_setname_np(pthread_self(), "AudioFileWrite");
    while (true) {
        (void)m_dataAvailable.try_acquire_for(kWriterIdleWait);
        if (m_writingFailed)
            break;
        // A pass that only skips a pause writes nothing but moves on: keep going while anything moves.
        const auto passesUntilIdle = [this](bool draining) {
            while (!m_writingFailed) {
                const std::int64_t before = m_ringBufferPTS;
                if (writeMediaData(draining) == 0 && m_ringBufferPTS == before)
                    break;
            }
        };
        if (m_shouldMarkWriterInputAsFinished) {
            // The source is stopped: write what the ring still holds, then the file's end.
            passesUntilIdle(true);
            if (m_ringBufferPTS == -1 && !m_watchdogHasReceivedSampleOutput && !m_writingFailed)
                writeSilenceOfSilentDevice();
            break;
        }
        passesUntilIdle(false);
    }
    platform::Error finishError;
    if (m_writer && !m_writer->finish(&finishError)) {
        MVLog(kMVLogLevelError, "[AVFAudioRecorder stopRecording]: writer error after finish: %s",
              qPrintable(finishError.description()));
        if (!m_writingError)
            m_writingError = finishError;
    }
}

std::uint32_t AVFAudioRecorder::writeMediaData(bool draining)
{
    std::int64_t first, rec, ign;
    std::uint64_t firstHostTime;
    {
        std::lock_guard<std::mutex> lock(m_boundsMutex);
        first = m_firstRingBufferPTS;
        firstHostTime = m_firstRingBufferHostTime;
        rec = m_recordSamplesStartingAt;
        ign = m_ignoreSamplesStartingAt;
    }
    if (first == -1)
        return 0;
    // Sources that render ahead (generators, devices that hand over seconds at once) deliver audio stamped later
    // than now: it is written once its time has come, so that a stop before then ends the file at the stop.
    // Sample times run with host times from the first fragment on.
    const std::uint64_t stop = m_stopHostTime.load();
    const std::uint64_t until = stop != 0 ? stop : XRCurrentHostTime();
    const std::int64_t stopLimit =
        first + (until > firstHostTime ? std::int64_t(double(until - firstHostTime) * kSampleRate / 1e9) : 0);
    if (m_ringBufferPTS == -1) {
        m_ringBufferPTS = first;
        MVLog(kMVLogLevelDetail, "AVFAudioRecorder: first audio is ready");
        // A device whose first audio came only during the stop: silence up to the stop, not beyond.
        std::int64_t silence = m_leadingSilenceFrames.load();
        if (const std::uint64_t stopAt = m_stopHostTime.load(); stopAt > m_startHostTime && m_startHostTime != 0)
            silence = std::min(silence, std::int64_t(double(stopAt - m_startHostTime) * kSampleRate / 1e9));
        if (silence > 0) {
            MVLog(kMVLogLevelInfo, "AVFAudioRecorder (%s): the first audio came %.3f s after the start; silence until then",
                  qPrintable(m_deviceName), double(silence) / kSampleRate);
            if (!writeSilence(silence))
                return 0;
        }
    }
    m_writingABL->mBuffers[0].mDataByteSize = m_writingABL->mBuffers[1].mDataByteSize = kWritingFrameCapacity * 4;
    std::int64_t start = 0, end = 0;
    if (m_ringBuffer->getStartTime(&start, &end) != CARingBuffer::kNoError) {
        MVLog(kMVLogLevelWarning, "AVFAudioRecorder ring buffer CPU overload **********");
        return 0;
    }
    if (m_ringBufferPTS >= end)
        return 0;
    MV_ASSERT(rec != ign);
    std::int64_t p = m_ringBufferPTS;
    std::int64_t limit;
    if (rec < ign) {
        if (p < rec)
            p = rec;
        limit = p > ign ? p : ign;
    } else if (p < ign) {
        limit = ign;
    } else if (p < rec) {
        p = rec;
        limit = rec;
    } else {
        limit = end;
    }
    m_ringBufferPTS = p;
    const std::int64_t available = std::min({end, limit, stopLimit}) - p;
    const auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(available, 0, kWritingFrameCapacity));
    if (n == 0)
        return 0;
    if (const int rc = m_ringBuffer->fetch(m_writingABL, n, p); rc != CARingBuffer::kNoError) {
        MVLog(kMVLogLevelWarning, "\tAVFAudioRecorder: error getting from ring buffer: %d", rc);
        return 0;
    }
    // The capture thread may have overwritten what was just copied when the writer lags by nearly the whole
    // ring: whatever now lies before the ring's start is not trustworthy and becomes silence.
    std::int64_t startAfter = 0, endAfter = 0;
    std::uint32_t overtaken = 0;
    if (m_ringBuffer->getStartTime(&startAfter, &endAfter) == CARingBuffer::kNoError && startAfter > p)
        overtaken = static_cast<std::uint32_t>(std::min<std::int64_t>(startAfter - p, n));
    if (overtaken > 0) {
        std::memset(m_writingABL->mBuffers[0].mData, 0, overtaken * 4);
        std::memset(m_writingABL->mBuffers[1].mData, 0, overtaken * 4);
        m_framesLost += overtaken;
        MVLog(kMVLogLevelWarning, "AVFAudioRecorder (%s): the writer fell behind; %u frames lost",
              qPrintable(m_deviceName), overtaken);
        // Once the user stopped, what is left is written as far as it goes: the recording ends as they asked,
        // not with an error of ours.
        if (++m_consecutiveOverruns >= kMaxConsecutiveOverruns && !draining && !m_stopRequested) {
            failWriting(applicationError(kErrorNoAudio, QStringLiteral("Tessaro stopped the recording."),
                                         QStringLiteral("The audio from %1 could not be written fast enough.")
                                             .arg(m_deviceName)));
            return 0;
        }
    } else {
        m_consecutiveOverruns = 0;
    }
    const std::uint32_t bytes = m_writingABL->mBuffers[0].mDataByteSize;
    if (bytes < 4)
        return 0;
    const std::uint32_t frames = bytes / 4;
    m_ringBufferPTS += frames;
    const float* planes[2] = {static_cast<const float*>(m_writingABL->mBuffers[0].mData),
                              static_cast<const float*>(m_writingABL->mBuffers[1].mData)};
    platform::Error error;
    if (!m_writer->append(planes, frames, &error)) {
        MVLog(kMVLogLevelError, "[AVFAudioRecorder _writeMediaData]: writer error appendSampleBuffer %s",
              qPrintable(error.description()));
        failWriting(error);
        return 0;
    }
    m_samplesWritten += 1;
    m_numberOfBytesRecorded += std::uint64_t(frames) * 8;
    return frames;
}

bool AVFAudioRecorder::writeSilence(std::int64_t frames)
{
    auto* left = static_cast<float*>(m_writingABL->mBuffers[0].mData);
    auto* right = static_cast<float*>(m_writingABL->mBuffers[1].mData);
    std::fill_n(left, kWritingFrameCapacity, 0.0f);
    std::fill_n(right, kWritingFrameCapacity, 0.0f);
    const float* planes[2] = {left, right};
    while (frames > 0) {
        const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(frames, kWritingFrameCapacity));
        platform::Error error;
        if (!m_writer->append(planes, n, &error)) {
            failWriting(error);
            return false;
        }
        m_numberOfBytesRecorded += std::uint64_t(n) * 8;
        frames -= n;
    }
    return true;
}

void AVFAudioRecorder::writeSilenceOfSilentDevice()
{
    // A device still starting at the stop keeps time with the screen as one that started late does: its file
    // runs from the start to the stop (or to a pause that came first: what follows it is not recorded time).
    const std::uint64_t start = m_startHostTime;
    std::uint64_t end = m_stopHostTime.load();
    if (const std::uint64_t pause = m_pauseAtHostTime.load(); pause != 0 && pause < end)
        end = pause;
    if (start == 0 || end <= start)
        return;
    MVLog(kMVLogLevelWarning, "AVFAudioRecorder (%s): no audio came before the stop; %.3f s of silence",
          qPrintable(m_deviceName), XRConvertHostTimeToSeconds(end - start));
    writeSilence(std::int64_t(double(end - start) * kSampleRate / 1e9));
}

void AVFAudioRecorder::failWriting(const platform::Error& error)
{
    m_writingError = error;
    m_writingFailed = true;
    stopOnMainQueue(error);
}

void AVFAudioRecorder::watchdogFired()
{
    if (m_watchdogHasReceivedSampleOutput) {
        m_watchdogTimer->stop();
        return;
    }
    const std::uint64_t now = XRCurrentHostTime();
    if (now > m_startHostTime && now - m_startHostTime > std::uint64_t(services().watchdogTimeoutNs)) {
        m_watchdogTimer->stop();
        platform::Error error = applicationError(
            kErrorNoAudio, QStringLiteral("Tessaro stopped the recording."),
            QStringLiteral("After 15 seconds, there is still no audio data coming from %1. If this is an iOS device, "
                           "make sure the device is connected by a cable to your Mac, and then try starting your "
                           "recording again.")
                .arg(m_deviceName));
        error.setUserInfoValue(QStringLiteral("captureSession.isRunning"),
                               m_captureSession && m_captureSession->isRunning());
        stopRecordingWithError(error);
    }
}

void AVFAudioRecorder::releaseCapture()
{
    if (m_captureSession)
        m_captureSession->removeObserver(this);
    if (!m_source)
        return;
    // After a start still under way: the source's stop then reads what it delivered up to now.
    m_sourceQueue.sync([this] {
        m_sourceReleased = true;
        m_source->stop();
    });
}

void AVFAudioRecorder::setStopHostTime(std::uint64_t hostTime)
{
    AudioRecorderImpl::setStopHostTime(hostTime);
    if (m_isRecording && hostTime != 0)
        m_stopHostTime = hostTime;
}

void AVFAudioRecorder::stopRecordingWithError(const platform::Error& givenError)
{
    const std::uint64_t stopAt = m_requestedStopHostTime != 0 ? m_requestedStopHostTime : XRCurrentHostTime();
    MVLog(kMVLogLevelInfo, "AVFAudioRecorder: (%s) told to stop recording after %llu samples written.",
          qPrintable(m_deviceName), static_cast<unsigned long long>(m_samplesWritten.load()));
    if (!m_isRecording) {
        // Prepared but never started: give the device back; the empty file stays a valid file.
        if (!m_isStopping) {
            m_isStopping = true;
            releaseCapture();
            if (m_writingThread.joinable()) {
                m_shouldMarkWriterInputAsFinished = true;
                m_dataAvailable.release();
                m_writingThread.join();
            }
        }
        if (m_delegate)
            m_delegate->audioRecorderDidStopRecording(this, platform::Error());
        return;
    }
    if (m_isStopping)
        return;
    m_isStopping = true;
    m_stopHostTime = stopAt;
    m_stopRequested = true;
    if (m_watchdogTimer)
        m_watchdogTimer->stop();
    // No fragment arrives once the source is stopped, so the ring's end is final and the writer can drain it.
    releaseCapture();
    m_shouldMarkWriterInputAsFinished = true;
    m_dataAvailable.release();
    if (m_writingThread.joinable())
        m_writingThread.join();
    platform::Error error = givenError;
    if (!error && m_writingError)
        error = m_writingError;
    MVLog(kMVLogLevelInfo, QFileInfo::exists(m_outputFilePath)
                               ? "[AVFAudioRecorder stopRecording]: output file %s does exist"
                               : "[AVFAudioRecorder stopRecording]: output file %s DOES NOT EXIST??",
          qPrintable(m_outputFilePath));
    reportStopOnMainQueue(error);
}
