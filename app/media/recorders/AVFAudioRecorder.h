#pragma once

// Records one audio device into one M4A file: the loopback sink's monitor for system audio, or a microphone.
// Captured float audio at 96 kHz is kept in a ring addressed by sample time; a writing thread takes it out in
// pieces of at most 2,880 frames and encodes them. Start, pause and resume are host times that take effect at
// the first captured fragment at or after them; pauses are cut out, so the file runs on without a gap. A device
// whose first audio comes late is silent in the file until then, and one that sent nothing by the stop leaves
// silence from the start to the stop: the file always keeps time with the screen.
//
// The capture source opens at preparation and delivers once the recording's capture session runs. It starts on a
// queue of its own: a sound server slow to answer holds up neither the main thread nor another device's start.
//
// Main thread, except the capture and writing threads' own work. Made through create() (shared ownership, so
// reports queued for the main thread find out the recorder is gone).

#include "app/media/buffers/CARingBuffer.h"
#include "app/media/recorders/AudioRecorderImpl.h"
#include "platform/DispatchQueue.h"

#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

class AVFAudioRecorder final : public AudioRecorderImpl, public XRAudioCaptureConsumer
{
public:
    static constexpr qint64 kErrorNoAudio = -2803;
    static constexpr std::uint32_t kSampleRate = 96000;
    static constexpr std::uint32_t kRingCapacityFrames = 5 * kSampleRate;
    static constexpr std::uint32_t kWritingFrameCapacity = 2880;
    // A source fragment of about 5 ms keeps whole-fragment start, pause and resume within the sync target.
    static constexpr int kFragmentMs = 5;
    // A first fragment this much after the start means the device started late, not a fragment's rounding.
    static constexpr std::uint64_t kLateStartNs = 20'000'000;

    struct Services
    {
        // Opens a device's capture source. Default: a PulseAudio record stream.
        std::function<std::unique_ptr<XRAudioCaptureSource>(const QString& sourceName, const QString& localizedName,
                                                            std::uint32_t rate, XRAudioCaptureConsumer* consumer,
                                                            platform::Error* error)>
            makeSource;
        // When the watchdog gives up on a silent device.
        std::int64_t watchdogTimeoutNs = 15'000'000'000;
    };
    static void setServices(Services services);
    static Services services();

    static std::shared_ptr<AVFAudioRecorder> create();
    ~AVFAudioRecorder() override;

    bool recordFromDevice(std::uint32_t deviceID, const QVariantList& channelMap, const QString& path,
                          XRAudioFileFormat format, platform::Error* error) override;
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) override;
    void stopRecordingWithError(const platform::Error& error) override;
    // The writer stops at it from now on, while the other devices' stops take their time.
    void setStopHostTime(std::uint64_t hostTime) override;
    // The server's name of what is recorded (a sink's monitor, or a source); empty before the preparation.
    QString captureSourceName() const { return m_sourceName; }
    CARingBuffer* ringBuffer() const { return m_ringBuffer.get(); }
    // Never set, as nothing reads it.
    std::uint32_t ringBufferSampleRate() const { return 0; }
    // The input channels (1-based) that become left and right.
    std::pair<std::uint32_t, std::uint32_t> recordedChannels() const { return {m_leftChannel, m_rightChannel}; }
    // Frames of captured audio the writer was overtaken on and wrote as silence.
    std::uint64_t framesLostToOverruns() const { return m_framesLost.load(); }
    std::uint64_t samplesWritten() const { return m_samplesWritten.load(); }

    // XRAudioCaptureConsumer
    void audioCaptureDidOutput(const float* interleaved, std::uint32_t frames, std::uint32_t channels,
                               std::int64_t sampleTime, std::uint64_t hostTime) override;
    void audioCaptureDidFail(const platform::Error& error) override;
    // XRCaptureSessionObserver
    void captureSessionDidStartRunning() override;

private:
    AVFAudioRecorder();
    void writingLoop();
    // One pass over what the ring holds; returns the frames handed to the writer.
    std::uint32_t writeMediaData(bool draining);
    void failWriting(const platform::Error& error);
    bool writeSilence(std::int64_t frames);
    // The recorded span of a device that sent nothing before the stop, as silence; writing thread, at the end.
    void writeSilenceOfSilentDevice();
    void watchdogFired();
    void releaseCapture();

    QString m_sourceName;
    std::unique_ptr<CARingBuffer> m_ringBuffer;
    std::uint32_t m_leftChannel = 1, m_rightChannel = 2;

    // Capture thread only.
    AudioBufferList* m_captureABL = nullptr;  // two planes, kCaptureCapacityFrames each
    bool m_inputIntoRingBuffer = false;
    bool m_storedAny = false;
    std::uint32_t m_framesSinceWake = 0;
    static constexpr std::uint32_t kCaptureCapacityFrames = 9600;

    // Writing thread only.
    AudioBufferList* m_writingABL = nullptr;
    std::int64_t m_ringBufferPTS = -1;
    std::uint32_t m_consecutiveOverruns = 0;

    // Guarded by m_boundsMutex.
    std::mutex m_boundsMutex;
    std::int64_t m_firstRingBufferPTS = -1;
    std::uint64_t m_firstRingBufferHostTime = 0;
    std::int64_t m_recordSamplesStartingAt = -1;
    std::int64_t m_ignoreSamplesStartingAt = -1;

    std::atomic<bool> m_watchdogHasReceivedSampleOutput{false};
    std::atomic<bool> m_shouldMarkWriterInputAsFinished{false};
    std::atomic<bool> m_writingFailed{false};
    std::atomic<bool> m_stopRequested{false};  // a stop is under way: the source drains into the ring
    std::atomic<std::uint64_t> m_stopHostTime{0};  // nothing captured after it is written
    std::atomic<std::uint64_t> m_samplesWritten{0};
    std::atomic<std::uint64_t> m_framesLost{0};
    // Set by the capture thread before the first audio is stored; read by the writing thread after.
    std::atomic<std::int64_t> m_leadingSilenceFrames{0};

    std::binary_semaphore m_dataAvailable{0};
    // Set on the main thread before the writing thread can read it (the stop's release orders the two).
    std::uint64_t m_startHostTime = 0;
    // Starts and stops the source, one after the other; m_sourceReleased is its own.
    platform::DispatchQueue m_sourceQueue{QStringLiteral("AVFAudioRecorder.source")};
    bool m_sourceReleased = false;
    std::unique_ptr<QTimer> m_watchdogTimer;
};
