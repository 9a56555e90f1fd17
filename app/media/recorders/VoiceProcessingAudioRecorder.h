#pragma once

// Records a microphone with its echo of the system audio cancelled, its noise suppressed and its level evened out
// (WebRTC's audio processing, 48 kHz mono in 10 ms chunks), into the microphone's M4A file. The echo reference is
// the system-audio recorder's device (the loopback's monitor), read beside it at 48 kHz. Start, pause and resume
// take effect at the first microphone fragment at or after their host times; pauses are cut out.
//
// The processing runs on the microphone's capture thread without allocating; processed chunks wait in a queue of
// 30 for the writing thread, which appends all that is queued each time it wakes. A full queue drops a chunk
// (counted). The stop writes what is queued, finishes the file and reports the writer's error, if any.
//
// Main thread, except the capture and writing threads' own work. Made through create().

#include "app/media/recorders/AudioRecorderImpl.h"

#include <array>
#include <atomic>
#include <memory>
#include <semaphore>
#include <thread>

class AVFAudioRecorder;
class CARingBuffer;
namespace webrtc {
class AudioProcessing;
}

class VoiceProcessingAudioRecorder final : public AudioRecorderImpl, public XRAudioCaptureConsumer
{
public:
    static constexpr std::uint32_t kSampleRate = 48000;
    static constexpr std::uint32_t kChunkFrames = kSampleRate / 100;
    static constexpr std::size_t kQueueCapacity = 30;
    static inline const QString kCoreAudioErrorDomain = QStringLiteral("com.apple.CoreAudio");

    static std::shared_ptr<VoiceProcessingAudioRecorder> create();
    ~VoiceProcessingAudioRecorder() override;

    // Prepares to record the microphone `deviceID` cancelling the echo of what `systemRecorder` records. The
    // channel map is not used: the processing takes the microphone's first channel.
    bool recordFromDevice(std::uint32_t deviceID, const std::shared_ptr<AVFAudioRecorder>& systemRecorder,
                          const QVariantList& channelMap, const QString& path, XRAudioFileFormat format,
                          platform::Error* error);
    // Not offered: this recorder always cancels an echo. Calling it is a broken invariant.
    bool recordFromDevice(std::uint32_t deviceID, const QVariantList& channelMap, const QString& path,
                          XRAudioFileFormat format, platform::Error* error) override;
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) override;
    void stopRecordingWithError(const platform::Error& error) override;
    // Processed chunks that found the queue full.
    std::uint64_t chunksDropped() const { return m_chunksDropped.load(); }
    // Processed chunks waiting for the writing thread.
    std::size_t chunksQueued() const { return m_queueTail.load() - m_queueHead.load(); }

    // XRAudioCaptureConsumer: the microphone.
    void audioCaptureDidOutput(const float* interleaved, std::uint32_t frames, std::uint32_t channels,
                               std::int64_t sampleTime, std::uint64_t hostTime) override;
    void audioCaptureDidFail(const platform::Error& error) override;
    // XRCaptureSessionObserver
    void captureSessionDidStartRunning() override;

private:
    // The echo reference: the system audio, mixed to mono, handed to the processing in 10 ms chunks.
    class FarEnd final : public XRAudioCaptureConsumer
    {
    public:
        explicit FarEnd(VoiceProcessingAudioRecorder& owner) : m_owner(owner) {}
        void audioCaptureDidOutput(const float* interleaved, std::uint32_t frames, std::uint32_t channels,
                                   std::int64_t sampleTime, std::uint64_t hostTime) override;
        void audioCaptureDidFail(const platform::Error& error) override;

    private:
        VoiceProcessingAudioRecorder& m_owner;
        std::array<float, kChunkFrames> m_chunk{};
        std::uint32_t m_fill = 0;
    };

    struct Chunk {
        std::array<float, kChunkFrames> samples;
        std::uint32_t frames = 0;
    };

    VoiceProcessingAudioRecorder();
    platform::Error unitError(int status, const QString& reason) const;
    bool processChunk();
    void enqueue(const float* samples, std::uint32_t frames);
    void writingLoop();
    bool writeQueued();
    void releaseCapture();

    std::unique_ptr<XRAudioCaptureSource> m_farEndSource;
    FarEnd m_farEnd{*this};
    std::unique_ptr<webrtc::AudioProcessing> m_processing;
    // Kept for the recording: the system recorder's ring and rate. The echo reference is read from the system
    // recorder's device itself, which gives the same audio at the same moments at the processing's rate.
    CARingBuffer* m_echoCancelledAudioRingBuffer = nullptr;
    std::uint32_t m_echoCancelledAudioSampleRate = 0;

    // Capture thread only.
    std::array<float, kChunkFrames> m_chunk{};
    std::array<bool, kChunkFrames> m_chunkRecorded{};
    std::uint32_t m_chunkFill = 0;
    bool m_recordRenderedAudio = false;
    bool m_captureFailed = false;

    // Single producer (capture thread), single consumer (writing thread).
    std::array<Chunk, kQueueCapacity> m_queue;
    std::atomic<std::size_t> m_queueHead{0};  // next to write out
    std::atomic<std::size_t> m_queueTail{0};  // next to fill
    std::counting_semaphore<> m_queued{0};

    std::atomic<bool> m_finishing{false};
    std::atomic<std::uint64_t> m_chunksDropped{0};
};
