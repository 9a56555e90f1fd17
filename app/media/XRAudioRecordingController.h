#pragma once

// Records the audio of one recording: the system audio through the loopback sink into "System Audio.m4a" and
// one microphone into "Microphone Audio.m4a", both in the package folder. To record system audio it makes the
// loopback the default output for the length of the recording, plays what it receives on a monitor device (by
// default the previous default output), and gives the previous default back at the stop. The previous default
// is also written to a hand-over file, so the audio-output restorer can put it back if the application ends
// while the output is switched.
//
// Main thread, except the recorders' reports, which arrive on their threads.

#include "app/capture/core/XRSessionRecorders.h"
#include "app/media/levels/XRAudioLevelMonitor.h"
#include "app/media/playthrough/XRAudioPlaythroughAVF.h"
#include "app/media/recorders/AVFAudioRecorder.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class XRAudioRecordingController final : public XRSessionAudioRecorder,
                                         public AudioRecorderImplDelegate,
                                         public XRAudioLevelMonitorDelegate
{
public:
    static constexpr qint64 kErrorNoLoopback = -2201;

    struct Services
    {
        // A recorder's error in the middle of a recording stops the whole recording. Main thread.
        std::function<void(const platform::Error&)> stopRecordingDueToError;
        // Shows the playthrough panel with `preselectedUID` (empty = "Off") and `message`; the chosen UID, empty
        // for "Off". Absent: the preselected device is taken.
        std::function<QString(const QString& preselectedUID, const QString& message)> choosePlaythroughDevice;
        // Shows an error to the user (the previous output could not be restored). Absent: logged only.
        std::function<void(const platform::Error&)> presentError;
        // Whether the outside loopback utility is running; no such utility exists here.
        std::function<bool()> loopbackUtilityIsRunning;
    };
    static void setServices(Services services);
    static Services services();

    // The hand-over file: "$XDG_RUNTIME_DIR/Tessaro Audio Output Device UID".
    static QString outputDeviceFilePath();
    // Writes it: an XML property list with "oldDefaultOutputDeviceUID" and "newDefaultOutputDeviceUID", created
    // for this user alone (0600, never through a link) and moved into place.
    static bool writeOutputDeviceFile(const QString& oldUID, const QString& newUID, platform::Error* error);

    // The loopback's rate and, when it changes, the output's: 44.1, 48 and 96 kHz are kept; others become 48 kHz.
    struct RateChoice
    {
        double loopbackRate;
        std::optional<double> outputRate;
    };
    static RateChoice rateChoiceForOutputRate(double outputRate);

    XRAudioRecordingController(const QString& movieFolderPath, std::shared_ptr<XRSessionRecorderDelegate> delegate);
    ~XRAudioRecordingController() override;

    // XRSessionAudioRecorder
    void setCaptureSession(std::shared_ptr<XRCaptureSession> captureSession) override;
    void prepareToRecordSystemAudio(Completion completion) override;
    void startPlaythrough() override;
    bool prepareToRecordDeviceWithUID(const QString& uid, const QVariantList& channelMap, bool echoCancelSystemAudio,
                                      platform::Error* error) override;
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) override;
    void pauseAtHostTime(std::uint64_t hostTime) override;
    void resumeAtHostTime(std::uint64_t hostTime) override;
    void stopRecording() override;
    void setStopHostTime(std::uint64_t hostTime) override { m_stopHostTime = hostTime; }
    std::uint64_t numberOfBytesRecorded() const override;
    bool isRecordingSystemAudio() const override { return mIsRecordingSystemAudio; }
    bool isRecordingMicrophoneAudio() const override { return mIsRecordingMicrophoneAudio; }
    double systemAudioAverageDecibelsAcrossChannels() const override { return m_systemAudioAverageDecibelsAcrossChannels; }
    double microphoneAverageDecibelsAcrossChannels() const override { return m_microphoneAverageDecibelsAcrossChannels; }
    QString systemAudioMonitorDeviceUID() const override;

    bool isRecording() const { return mIsRecording; }
    void changeSystemAudioMonitorDeviceUID(const QString& uid) override;
    void startMonitoringAudioLevels();
    void stopMonitoringAudioLevels();

    // AudioRecorderImplDelegate
    void audioRecorderDidPauseRecording(AudioRecorderImpl* recorder) override;
    void audioRecorderDidStopRecording(AudioRecorderImpl* recorder, const platform::Error& error) override;
    // XRAudioLevelMonitorDelegate
    void audioLevelMonitorDidUpdate(XRAudioLevelMonitor* monitor) override;

private:
    void waitForSwitch(Completion completion);
    void finishSystemAudioPreparation(Completion completion);
    XRAudioFileFormat chosenFormat() const;

    QString mMovieFolderPath;
    std::shared_ptr<XRSessionRecorderDelegate> m_delegate;
    // The device recorder, or the voice-processing one when the system audio's echo is cancelled.
    std::shared_ptr<AudioRecorderImpl> mMicrophoneRecorder;
    std::shared_ptr<AVFAudioRecorder> mSystemRecorder;
    std::unique_ptr<XRAudioPlaythroughAVF> mPlaythrough;
    QString mOriginalSystemAudioOutputDeviceUID;
    double mOriginalOutputRate = 0.0;
    std::uint64_t m_stopHostTime = 0;  // the recording's stop, told before stopRecording(); 0: the moment it is called
    std::uint64_t mAudioSwitchStartedAtNs = 0;
    QString m_loopbackUID;
    bool mIsRecordingSystemAudio = false;
    bool mIsRecordingMicrophoneAudio = false;
    bool mIsRecording = false;
    std::unique_ptr<XRAudioLevelMonitor> m_systemAudioLevelMonitor;
    std::unique_ptr<XRAudioLevelMonitor> m_microphoneLevelMonitor;
    double m_systemAudioAverageDecibelsAcrossChannels = 0.0;
    double m_microphoneAverageDecibelsAcrossChannels = 0.0;
    std::shared_ptr<XRCaptureSession> m_captureSession;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
