#include "app/media/recorders/VoiceProcessingAudioRecorder.h"

#include "app/media/recorders/AVFAudioRecorder.h"
#include "platform/Assert.h"
#include "platform/Log.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>

namespace {

const webrtc::StreamConfig kMono(VoiceProcessingAudioRecorder::kSampleRate, 1);

}  // namespace

std::shared_ptr<VoiceProcessingAudioRecorder> VoiceProcessingAudioRecorder::create()
{
    return std::shared_ptr<VoiceProcessingAudioRecorder>(new VoiceProcessingAudioRecorder());
}

VoiceProcessingAudioRecorder::VoiceProcessingAudioRecorder() : AudioRecorderImpl("VoiceProcessingAudioRecorder") {}

VoiceProcessingAudioRecorder::~VoiceProcessingAudioRecorder()
{
    releaseCapture();
    if (m_writingThread.joinable()) {
        m_finishing = true;
        m_queued.release();
        m_writingThread.join();
    }
}

platform::Error VoiceProcessingAudioRecorder::unitError(int status, const QString& reason) const
{
    return platform::Error(kCoreAudioErrorDomain, status,
                           {{platform::NSLocalizedDescriptionKey,
                             QStringLiteral("The audio from %1 could not be recorded.").arg(m_deviceName)},
                            {platform::NSLocalizedFailureReasonErrorKey, reason}});
}

bool VoiceProcessingAudioRecorder::recordFromDevice(std::uint32_t, const QVariantList&, const QString&,
                                                    XRAudioFileFormat, platform::Error*)
{
    MV_ASSERT(false);
    return false;
}

bool VoiceProcessingAudioRecorder::recordFromDevice(std::uint32_t deviceID,
                                                    const std::shared_ptr<AVFAudioRecorder>& systemRecorder,
                                                    const QVariantList&, const QString& path,
                                                    XRAudioFileFormat format, platform::Error* error)
{
    const auto info = deviceInfo(deviceID, error);
    if (!info)
        return false;
    MV_ASSERT(systemRecorder != nullptr);
    MV_ASSERT(m_captureSession != nullptr);
    m_outputFilePath = path;
    m_deviceName = info->description;
    m_echoCancelledAudioRingBuffer = systemRecorder->ringBuffer();
    m_echoCancelledAudioSampleRate = systemRecorder->ringBufferSampleRate();

    // The processing: echo cancellation that finds the echo's delay itself (the two streams reach us through
    // different paths), noise suppression and an adaptive digital gain, as a call would have them.
    webrtc::Config config;
    config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    m_processing.reset(webrtc::AudioProcessing::Create(config));
    if (!m_processing)
        return platform::fail(error, unitError(-1, QString()));
    webrtc::ProcessingConfig streams{{kMono, kMono, kMono, kMono}};
    if (const int rc = m_processing->Initialize(streams); rc != webrtc::AudioProcessing::kNoError)
        return platform::fail(error, unitError(rc, QStringLiteral("Tessaro couldn't initialize the audio unit.")));
    m_processing->high_pass_filter()->Enable(true);
    m_processing->echo_cancellation()->enable_drift_compensation(false);
    m_processing->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
    m_processing->echo_cancellation()->Enable(true);
    m_processing->noise_suppression()->set_level(webrtc::NoiseSuppression::kHigh);
    m_processing->noise_suppression()->Enable(true);
    m_processing->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    m_processing->gain_control()->Enable(true);

    const AVFAudioRecorder::Services services = AVFAudioRecorder::services();
    const QString microphoneSource = info->isSink ? info->monitorSourceName : info->name;
    platform::Error sourceError;
    m_source = services.makeSource(microphoneSource, m_deviceName, kSampleRate, this, &sourceError);
    if (!m_source) {
        MVLog(kMVLogLevelError, "VoiceProcessingAudioRecorder: %s", qPrintable(sourceError.description()));
        return platform::fail(error, unitError(-1, QStringLiteral("Tessaro couldn't set the audio unit's input device.")));
    }
    m_farEndSource = services.makeSource(systemRecorder->captureSourceName(), m_deviceName, kSampleRate, &m_farEnd,
                                         &sourceError);
    if (!m_farEndSource) {
        MVLog(kMVLogLevelError, "VoiceProcessingAudioRecorder: %s", qPrintable(sourceError.description()));
        releaseCapture();
        return platform::fail(error, unitError(-1, QStringLiteral("Tessaro couldn't set the audio unit's output device.")));
    }

    m_writer = makeWriter(path, format, kSampleRate, error);
    if (!m_writer) {
        releaseCapture();
        return false;
    }
    m_writingThread = std::thread([this] { writingLoop(); });
    m_isPrepared = true;
    observeCaptureSession();
    return true;
}

void VoiceProcessingAudioRecorder::captureSessionDidStartRunning()
{
    if (m_sourceStarted || !m_source)
        return;
    platform::Error error;
    if (!m_farEndSource->start(&error) || !m_source->start(&error)) {
        MVLog(kMVLogLevelError, "VoiceProcessingAudioRecorder: (%s) could not start: %s", qPrintable(m_deviceName),
              qPrintable(error.description()));
        stopOnMainQueue(unitError(-1, QStringLiteral("AudioOutputUnitStart unexpectedly failed.")));
        return;
    }
    m_sourceStarted = true;
}

bool VoiceProcessingAudioRecorder::startRecordingAtHostTime(std::uint64_t hostTime, platform::Error*)
{
    beginRecordingAtHostTime(hostTime);
    return true;
}

void VoiceProcessingAudioRecorder::audioCaptureDidOutput(const float* interleaved, std::uint32_t frames,
                                                         std::uint32_t channels, std::int64_t, std::uint64_t hostTime)
{
    if (m_captureFailed || channels == 0)
        return;
    if (const std::uint64_t resume = m_resumeAtHostTime.load(); resume != 0 && hostTime >= resume) {
        m_resumeAtHostTime = 0;
        m_recordRenderedAudio = true;
    }
    if (const std::uint64_t pause = m_pauseAtHostTime.load(); pause != 0 && hostTime >= pause) {
        m_pauseAtHostTime = 0;
        m_recordRenderedAudio = false;
        if (m_delegate)
            m_delegate->audioRecorderDidPauseRecording(this);
    }
    // The processing runs whether or not the audio is kept, so the echo canceller has converged when it is.
    for (std::uint32_t k = 0; k < frames; ++k) {
        m_chunk[m_chunkFill] = interleaved[std::size_t(k) * channels];
        m_chunkRecorded[m_chunkFill] = m_recordRenderedAudio;
        if (++m_chunkFill == kChunkFrames && !processChunk())
            return;
    }
}

bool VoiceProcessingAudioRecorder::processChunk()
{
    m_chunkFill = 0;
    // The delay-agnostic canceller estimates the echo's delay; it still wants one set with every chunk.
    m_processing->set_stream_delay_ms(0);
    float* channels[1] = {m_chunk.data()};
    if (const int rc = m_processing->ProcessStream(channels, kMono, kMono, channels);
        rc != webrtc::AudioProcessing::kNoError) {
        m_captureFailed = true;
        MVLog(kMVLogLevelError, "VoiceProcessingAudioRecorder: (%s) processing failed: %d", qPrintable(m_deviceName),
              rc);
        stopOnMainQueue(unitError(rc, QStringLiteral("AudioUnitRender unexpectedly failed.")));
        return false;
    }
    // Only the frames taken while recording: a start, pause or resume may fall inside the chunk.
    std::uint32_t k = 0;
    while (k < kChunkFrames) {
        if (!m_chunkRecorded[k]) {
            ++k;
            continue;
        }
        std::uint32_t end = k;
        while (end < kChunkFrames && m_chunkRecorded[end])
            ++end;
        enqueue(m_chunk.data() + k, end - k);
        k = end;
    }
    return true;
}

void VoiceProcessingAudioRecorder::enqueue(const float* samples, std::uint32_t frames)
{
    const std::size_t tail = m_queueTail.load(std::memory_order_relaxed);
    if (tail - m_queueHead.load(std::memory_order_acquire) >= kQueueCapacity) {
        ++m_chunksDropped;
        return;
    }
    Chunk& chunk = m_queue[tail % kQueueCapacity];
    std::copy_n(samples, frames, chunk.samples.begin());
    chunk.frames = frames;
    m_queueTail.store(tail + 1, std::memory_order_release);
    m_queued.release();
}

void VoiceProcessingAudioRecorder::FarEnd::audioCaptureDidOutput(const float* interleaved, std::uint32_t frames,
                                                                 std::uint32_t channels, std::int64_t, std::uint64_t)
{
    if (channels == 0)
        return;
    for (std::uint32_t k = 0; k < frames; ++k) {
        float sum = 0.0f;
        for (std::uint32_t c = 0; c < channels; ++c)
            sum += interleaved[std::size_t(k) * channels + c];
        m_chunk[m_fill] = sum / float(channels);
        if (++m_fill == kChunkFrames) {
            m_fill = 0;
            float* data[1] = {m_chunk.data()};
            m_owner.m_processing->ProcessReverseStream(data, kMono, kMono, data);
        }
    }
}

void VoiceProcessingAudioRecorder::FarEnd::audioCaptureDidFail(const platform::Error& error)
{
    // Without the reference the microphone is still worth keeping, only no longer echo-cancelled.
    MVLog(kMVLogLevelWarning, "VoiceProcessingAudioRecorder: the echo reference stopped: %s",
          qPrintable(error.description()));
}

void VoiceProcessingAudioRecorder::audioCaptureDidFail(const platform::Error& error)
{
    MVLog(kMVLogLevelError, "VoiceProcessingAudioRecorder: (%s) capture failed: %s", qPrintable(m_deviceName),
          qPrintable(error.description()));
    stopOnMainQueue(error);
}

void VoiceProcessingAudioRecorder::writingLoop()
{
    pthread_setname_np(pthread_self(), "VoiceAudioWrite");
    for (;;) {
        (void)m_queued.try_acquire_for(std::chrono::milliseconds(50));
        // Wake-ups merge: write everything that is queued, not one chunk per wake-up.
        if (!writeQueued())
            return;  // the error is reported; the file is finished below at the stop
        if (m_finishing && m_queueHead.load() == m_queueTail.load())
            break;
    }
    platform::Error finishError;
    if (!m_writer->finish(&finishError)) {
        MVLog(kMVLogLevelError, "[VoiceProcessingAudioRecorder stopRecording]: writer error after finish: %s",
              qPrintable(finishError.description()));
        m_writingError = finishError;
    }
}

bool VoiceProcessingAudioRecorder::writeQueued()
{
    for (;;) {
        const std::size_t head = m_queueHead.load(std::memory_order_relaxed);
        if (head == m_queueTail.load(std::memory_order_acquire))
            return true;
        const Chunk& chunk = m_queue[head % kQueueCapacity];
        // The file is stereo: the one processed channel goes to both.
        const float* planes[2] = {chunk.samples.data(), chunk.samples.data()};
        platform::Error error;
        if (!m_writer->append(planes, chunk.frames, &error)) {
            MVLog(kMVLogLevelError, "error video appendSampleBuffer %s", qPrintable(error.description()));
            m_writingError = error;
            platform::Error ignored;
            m_writer->finish(&ignored);
            stopOnMainQueue(error);
            return false;
        }
        m_numberOfBytesRecorded += std::uint64_t(chunk.frames) * sizeof(float);
        m_queueHead.store(head + 1, std::memory_order_release);
    }
}

void VoiceProcessingAudioRecorder::releaseCapture()
{
    if (m_captureSession)
        m_captureSession->removeObserver(this);
    // The microphone first: no chunk is processed once it is stopped.
    if (m_source)
        m_source->stop();
    if (m_farEndSource)
        m_farEndSource->stop();
}

void VoiceProcessingAudioRecorder::stopRecordingWithError(const platform::Error& givenError)
{
    if (m_isStopping)
        return;
    const bool wasRecording = m_isRecording;
    if (!wasRecording && !m_isPrepared) {
        if (m_delegate)
            m_delegate->audioRecorderDidStopRecording(this, platform::Error());
        return;
    }
    m_isStopping = true;
    // A recorder prepared but never started gives the devices back too; its empty file stays a valid file.
    releaseCapture();
    m_finishing = true;
    m_queued.release();
    if (m_writingThread.joinable())
        m_writingThread.join();
    m_isPrepared = false;
    platform::Error error = givenError ? givenError : m_writingError;
    if (!wasRecording) {
        if (m_delegate)
            m_delegate->audioRecorderDidStopRecording(this, platform::Error());
        return;
    }
    reportStopOnMainQueue(error);
}
