#pragma once

// What the audio recording controller asks of each of its recorders, and how they answer; and the half the two
// device recorders (the system audio's and the echo-cancelled microphone's) share: the device they record, its
// capture source and file writer, the capture session that starts the source, the start, pause and resume
// times, and the stop's report on the main queue.

#include "app/capture/core/XRCaptureSession.h"
#include "app/media/devices/AudioSystemDevice.h"
#include "app/media/recorders/XRAudioCaptureSource.h"
#include "app/media/recorders/XRDeviceAudioFileWriter.h"
#include "platform/Error.h"

#include <QString>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

class AudioRecorderImpl;

class AudioRecorderImplDelegate
{
public:
    virtual ~AudioRecorderImplDelegate() = default;
    // On the recorder's capture thread.
    virtual void audioRecorderDidPauseRecording(AudioRecorderImpl* recorder) = 0;
    // On the main thread; `error` is null after an ordinary stop.
    virtual void audioRecorderDidStopRecording(AudioRecorderImpl* recorder, const platform::Error& error) = 0;
};

// The format of an audio file of a recording.
enum class XRAudioFileFormat { AAC, AppleLossless };

// Main thread, except numberOfBytesRecorded() and isRecording(), which are thread-safe, and what a subclass's
// capture and writing threads do. Made through the subclasses' create() (shared ownership, so reports queued for
// the main thread find out the recorder is gone).
class AudioRecorderImpl : public XRCaptureSessionObserver, public std::enable_shared_from_this<AudioRecorderImpl>
{
public:
    static constexpr qint64 kErrorNoDevice = -2801;

    ~AudioRecorderImpl() override = default;
    // `channelMap`: two 1-based input channels recorded as left and right, or empty for the device's first two.
    virtual bool recordFromDevice(std::uint32_t deviceID, const QVariantList& channelMap, const QString& path,
                                  XRAudioFileFormat format, platform::Error* error) = 0;
    virtual bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) = 0;
    void pauseAtHostTime(std::uint64_t hostTime);
    void resumeAtHostTime(std::uint64_t hostTime);
    // The file is finished when this returns; the delegate hears of it on the main queue.
    void stopRecording() { stopRecordingWithError(platform::Error()); }
    // Where the coming user's stop ends the file instead of the moment it is asked for: the recording's stop,
    // told to every device before the first of them stops, as a stop takes its time. Main thread.
    virtual void setStopHostTime(std::uint64_t hostTime) { m_requestedStopHostTime = hostTime; }
    virtual void stopRecordingWithError(const platform::Error& error) = 0;
    void setDelegate(AudioRecorderImplDelegate* delegate) { m_delegate = delegate; }
    std::uint64_t numberOfBytesRecorded() const { return m_numberOfBytesRecorded.load(); }
    bool isRecording() const { return m_isRecording.load(); }

    void setCaptureSession(std::shared_ptr<XRCaptureSession> captureSession);
    std::shared_ptr<XRCaptureSession> captureSession() const { return m_captureSession; }
    bool isPrepared() const { return m_isPrepared; }
    QString outputFilePath() const { return m_outputFilePath; }

    // XRCaptureSessionObserver: the source starts once the session runs.
    void captureSessionDidStopRunning() override {}
    void captureSessionRuntimeError(const platform::Error&) override {}

protected:
    // `logName` begins the recorder's log lines.
    explicit AudioRecorderImpl(const char* logName) : m_logName(logName) {}

    // What the server says of the device, or null with the "no device" error.
    static std::optional<AudioSystemDevice::Info> deviceInfo(std::uint32_t deviceID, platform::Error* error);
    // The recording's file; null with the error as the recording shows it.
    std::unique_ptr<XRDeviceAudioFileWriter> makeWriter(const QString& path, XRAudioFileFormat format,
                                                        std::uint32_t inputSampleRate, platform::Error* error) const;
    // Watches the capture session; one already running (a recorder added late) starts the source at once.
    void observeCaptureSession();
    // The start's half both recorders share: the first fragment at or after `hostTime` is recorded.
    void beginRecordingAtHostTime(std::uint64_t hostTime);
    // From any thread: the stop, on the main queue, while the recorder lives.
    void stopOnMainQueue(const platform::Error& error);
    // The end of a recording, to the delegate on the main queue; isRecording() turns false there.
    void reportStopOnMainQueue(const platform::Error& error);

    const char* const m_logName;
    AudioRecorderImplDelegate* m_delegate = nullptr;
    std::shared_ptr<XRCaptureSession> m_captureSession;
    QString m_outputFilePath;
    QString m_deviceName;
    std::unique_ptr<XRAudioCaptureSource> m_source;
    std::unique_ptr<XRDeviceAudioFileWriter> m_writer;
    // Written on the main thread, read on the capture thread.
    std::atomic<std::uint64_t> m_resumeAtHostTime{0};
    std::atomic<std::uint64_t> m_pauseAtHostTime{0};
    std::atomic<std::uint64_t> m_numberOfBytesRecorded{0};
    std::atomic<bool> m_isRecording{false};
    std::thread m_writingThread;  // joined by the subclass's stop and destructor
    platform::Error m_writingError;  // set by the writing thread before it ends; read after the join
    bool m_isPrepared = false;
    bool m_isStopping = false;
    bool m_sourceStarted = false;
    std::uint64_t m_requestedStopHostTime = 0;  // main thread
};
