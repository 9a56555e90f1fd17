#pragma once

// Fakes for what a recording session drives: recorders that note every call with its host time and report stops
// and pauses from a thread of their own (or not at all until the test releases them), options held as plain
// fields, and the Qt application whose event loop is the main queue.

#include "app/capture/session/XRRecordingSession.h"
#include "app/capture/core/XRSessionOptions.h"
#include "app/capture/core/XRSessionRecorders.h"
#include "platform/Bundle.h"
#include "platform/Error.h"

#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"
#include "tests/common/IsolatedDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QGuiApplication>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sessiontest {

using testsupport::application;
using testsupport::isolatedDefaults;
using testsupport::spinFor;
using testsupport::spinUntil;


inline platform::Error testError(qint64 code, const char* text = "fake failure")
{
    return platform::Error(QStringLiteral("FakeDomain"), code,
                           {{platform::NSLocalizedDescriptionKey, QString::fromUtf8(text)}});
}

// The calls every fake recorder notes, in order, and what the test wants it to do.
struct RecorderScript {
    std::vector<std::string> calls;
    std::uint64_t startHostTime = 0;
    std::uint64_t pauseHostTime = 0;
    std::uint64_t resumeHostTime = 0;
    platform::Error prepareError;  // non-null: preparation fails with it
    platform::Error startError;    // non-null: the start fails with it
    bool reportStop = true;        // false: the stop report waits for releaseStop()
    bool reportSynchronously = false;  // report inside stopRecording(), on the calling thread
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    double decibels = -20.0;  // the audio recorder's system-audio level
    bool alive = false;
    std::string name;
    std::vector<std::string>* journal = nullptr;  // shared by the recorders: the order across them

    void note(const std::string& call)
    {
        calls.push_back(call);
        if (journal)
            journal->push_back(name + "." + call);
    }

    bool called(const std::string& name) const
    {
        for (const auto& call : calls)
            if (call == name)
                return true;
        return false;
    }
};

// Reports from a thread of its own, joined when the recorder goes.
class Reporter
{
public:
    ~Reporter()
    {
        for (auto& thread : m_threads)
            thread.join();
    }
    void report(std::function<void()> call) { m_threads.emplace_back(std::move(call)); }

private:
    std::vector<std::thread> m_threads;
};

class FakeScreenRecorder : public XRSessionScreenRecorder
{
public:
    FakeScreenRecorder(RecorderScript& script, XRRecordingSession::RecorderDelegate delegate)
        : m_script(script), m_delegate(std::move(delegate))
    {
        m_script.alive = true;
    }
    ~FakeScreenRecorder() override { m_script.alive = false; }
    void setCaptureSession(std::shared_ptr<XRCaptureSession>) override { m_script.note("captureSession"); }
    void prepareToRecordWithOptions(std::shared_ptr<XRSessionOptions>, PrepareCompletion completion) override
    {
        m_script.note("prepare");
        completion(m_script.prepareError.isNull(), m_script.prepareError);
    }
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) override
    {
        m_script.note("start");
        m_script.startHostTime = hostTime;
        if (m_script.startError)
            return platform::fail(error, m_script.startError);
        m_recording = true;
        return true;
    }
    void pauseAtHostTime(std::uint64_t hostTime) override
    {
        m_script.note("pause");
        m_script.pauseHostTime = hostTime;
        m_reporter.report([d = m_delegate] { d->screenRecorderDidPauseRecording(); });
    }
    void resumeAtHostTime(std::uint64_t hostTime) override
    {
        m_script.note("resume");
        m_script.resumeHostTime = hostTime;
    }
    void stopRecording() override
    {
        m_script.note("stop");
        m_recording = false;
        if (m_script.reportSynchronously)
            m_delegate->screenRecorderDidStopRecording();
        else if (m_script.reportStop)
            m_reporter.report([d = m_delegate] { d->screenRecorderDidStopRecording(); });
    }
    void releaseStop() { m_reporter.report([d = m_delegate] { d->screenRecorderDidStopRecording(); }); }
    void screenDidChange() override { m_script.note("screenDidChange"); }
    bool isRecording() const override { return m_recording; }
    std::uint64_t numberOfBytesRecorded() const override { return m_script.bytes; }
    std::uint64_t numberOfFramesRecorded() const override { return m_script.frames; }
    QByteArray colorProfileData() const override { return QByteArray("icc-profile"); }
    bool cursorIsInFrames() const override { return false; }

private:
    RecorderScript& m_script;
    XRRecordingSession::RecorderDelegate m_delegate;
    Reporter m_reporter;
    std::atomic<bool> m_recording{false};
};

class FakeAudioRecorder : public XRSessionAudioRecorder
{
public:
    FakeAudioRecorder(RecorderScript& script, XRRecordingSession::RecorderDelegate delegate)
        : m_script(script), m_delegate(std::move(delegate))
    {
        m_script.alive = true;
    }
    ~FakeAudioRecorder() override { m_script.alive = false; }
    void setCaptureSession(std::shared_ptr<XRCaptureSession>) override {}
    void prepareToRecordSystemAudio(Completion completion) override
    {
        m_script.note("prepareSystemAudio");
        completion(m_script.prepareError);
    }
    void startPlaythrough() override { m_script.note("playthrough"); }
    bool prepareToRecordDeviceWithUID(const QString&, const QVariantList&, bool echo, platform::Error* error) override
    {
        m_script.note(echo ? "prepareMicrophoneWithEcho" : "prepareMicrophone");
        if (m_script.prepareError)
            return platform::fail(error, m_script.prepareError);
        return true;
    }
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) override
    {
        m_script.note("start");
        m_script.startHostTime = hostTime;
        if (m_script.startError)
            return platform::fail(error, m_script.startError);
        return true;
    }
    void pauseAtHostTime(std::uint64_t hostTime) override
    {
        m_script.note("pause");
        m_script.pauseHostTime = hostTime;
    }
    void resumeAtHostTime(std::uint64_t hostTime) override
    {
        m_script.note("resume");
        m_script.resumeHostTime = hostTime;
    }
    // Reports inside the call, on the main thread, as the real audio recorder does.
    void stopRecording() override
    {
        m_script.note("stop");
        if (m_script.reportStop)
            m_delegate->audioRecorderDidStopRecording();
    }
    std::uint64_t numberOfBytesRecorded() const override { return m_script.bytes; }
    bool isRecordingSystemAudio() const override { return true; }
    bool isRecordingMicrophoneAudio() const override { return false; }
    double systemAudioAverageDecibelsAcrossChannels() const override { return m_script.decibels; }
    double microphoneAverageDecibelsAcrossChannels() const override { return -90.0; }
    QString systemAudioMonitorDeviceUID() const override { return QStringLiteral("monitor-device"); }

private:
    RecorderScript& m_script;
    XRRecordingSession::RecorderDelegate m_delegate;
};

class FakeCameraRecorder : public XRSessionCameraRecorder
{
public:
    FakeCameraRecorder(RecorderScript& script, XRRecordingSession::RecorderDelegate delegate)
        : m_script(script), m_delegate(std::move(delegate))
    {
        m_script.alive = true;
    }
    ~FakeCameraRecorder() override { m_script.alive = false; }
    void setCaptureSession(std::shared_ptr<XRCaptureSession>) override {}
    void prepareToRecordDeviceWithUID(const QString&, PrepareCompletion completion) override
    {
        m_script.note("prepare");
        m_prepared = m_script.prepareError.isNull();
        completion(m_prepared, m_script.prepareError);
    }
    bool isPrepared() const override { return m_prepared; }
    bool startRecordingAtHostTime(std::uint64_t hostTime, platform::Error* error) override
    {
        m_script.note("start");
        m_script.startHostTime = hostTime;
        if (m_script.startError)
            return platform::fail(error, m_script.startError);
        m_recording = true;
        return true;
    }
    void pauseAtHostTime(std::uint64_t) override { m_script.note("pause"); }
    void resumeAtHostTime(std::uint64_t) override { m_script.note("resume"); }
    void stopRecording() override
    {
        m_script.note("stop");
        m_recording = false;
        if (m_script.reportStop)
            m_reporter.report([d = m_delegate] { d->cameraRecorderDidStopRecording(); });
    }
    bool isRecording() const override { return m_recording; }
    std::uint64_t numberOfBytesRecorded() const override { return m_script.bytes; }

private:
    RecorderScript& m_script;
    XRRecordingSession::RecorderDelegate m_delegate;
    Reporter m_reporter;
    bool m_prepared = false;
    std::atomic<bool> m_recording{false};
};

struct DiskCheckerScript {
    int made = 0;
    std::uint64_t minimumBytes = 0;
    bool running = false;
    std::function<void()> lowDiskSpace;
};

class FakeDiskSpaceChecker : public XRSessionDiskSpaceChecker
{
public:
    explicit FakeDiskSpaceChecker(DiskCheckerScript& script) : m_script(script) {}
    void start(std::function<void()> lowDiskSpace) override
    {
        m_script.running = true;
        m_script.lowDiskSpace = std::move(lowDiskSpace);
    }
    void stop() override
    {
        m_script.running = false;
        m_script.lowDiskSpace = nullptr;
    }

private:
    DiskCheckerScript& m_script;
};

class FakeOptions : public XRSessionOptions
{
public:
    std::int32_t initialMode = XRCameraModeFixed;
    std::int32_t mode = XRCameraModeFixed;
    double fps = 30.0;
    bool showBounds = false;
    QDateTime startAt;
    double stopAfter = 0.0;
    std::int64_t delayOption = 0;
    std::uint32_t delayDisplay = 0;
    std::uint32_t display = 0;
    QRectF screen{0, 0, 1024, 768};
    QRectF initialScreen;
    bool fullRetina = false;
    double scalePref = 1.0;
    mutable std::mutex rectMutex;
    QRectF captureRect{0, 0, 320, 240};

    void setRecordingSettings(std::int32_t cameraMode, double framesPerSecond, bool display) override
    {
        initialMode = mode = cameraMode;
        fps = framesPerSecond;
        showBounds = display;
    }
    std::int32_t initialCameraMode() const override { return initialMode; }
    std::int32_t cameraMode() const override { return mode; }
    void setCameraMode(std::int32_t m) override { mode = m; }
    double numberOfFramesPerSecond() const override { return fps; }
    bool displayMovieBounds() const override { return showBounds; }
    QDateTime startRecordingAt() const override { return startAt; }
    double stopRecordingAfter() const override { return stopAfter; }
    std::int64_t recordingDelayOption() const override { return delayOption; }
    std::uint32_t recordingDelayDisplayID() const override { return delayDisplay; }
    void setStartRecordingAt(const QDateTime& date) override { startAt = date; }
    void setStopRecordingAfter(double seconds) override { stopAfter = seconds; }
    void setRecordingDelayOption(std::int64_t option) override { delayOption = option; }
    void setRecordingDelayDisplayID(std::uint32_t id) override { delayDisplay = id; }
    void setScreen(std::uint32_t displayID, const QRectF& screenFrame, const QRectF& globalCaptureRect, bool full,
                   double scale) override
    {
        display = displayID;
        screen = screenFrame;
        if (initialScreen.isNull())
            initialScreen = screenFrame;
        fullRetina = full;
        scalePref = scale;
        updateGlobalCaptureRectTo(globalCaptureRect);
    }
    std::uint32_t displayID() const override { return display; }
    QRectF screenFrame() const override { return screen; }
    QRectF initialScreenFrame() const override { return initialScreen.isNull() ? screen : initialScreen; }
    bool recordFullRetina() const override { return fullRetina; }
    double captureScalePref() const override { return scalePref; }
    QRectF globalCaptureRect() const override
    {
        std::lock_guard lock(rectMutex);
        return captureRect;
    }
    QSize captureSizeInScreenBacking() const override { return globalCaptureRect().size().toSize(); }
    void updateGlobalCaptureRectTo(const QRectF& rect) override
    {
        std::lock_guard lock(rectMutex);
        captureRect = rect;
    }
    void setContentFilter(bool, std::int64_t, const QStringList&) override {}
    QStringList descriptionLines() const override { return {QStringLiteral("options.fake = 1")}; }
};

// Installs session services whose recorders run the given scripts; restores empty services on destruction.
class FakeServices
{
public:
    RecorderScript screen;
    RecorderScript audio;
    RecorderScript camera;
    FakeScreenRecorder* screenRecorder = nullptr;
    FakeCameraRecorder* cameraRecorder = nullptr;
    QPointF mouse;
    int mouseQueries = 0;
    std::vector<QPointF> warps;
    std::function<void()> willSleep;
    int folderCheckIntervalMs = 5000;
    std::vector<std::string> journal;
    DiskCheckerScript disk;

    void install()
    {
        screen.name = "screen";
        audio.name = "audio";
        camera.name = "camera";
        screen.journal = audio.journal = camera.journal = &journal;
        XRRecordingSession::Services services;
        services.makeScreenRecorder = [this](const QString&, XRRecordingSession::RecorderDelegate delegate) {
            auto recorder = std::make_unique<FakeScreenRecorder>(screen, std::move(delegate));
            screenRecorder = recorder.get();
            return recorder;
        };
        services.makeAudioRecorder = [this](const QString&, XRRecordingSession::RecorderDelegate delegate) {
            return std::make_unique<FakeAudioRecorder>(audio, std::move(delegate));
        };
        services.makeCameraRecorder = [this](const QString&, const QString&,
                                             XRRecordingSession::RecorderDelegate delegate) {
            auto recorder = std::make_unique<FakeCameraRecorder>(camera, std::move(delegate));
            cameraRecorder = recorder.get();
            return recorder;
        };
        services.mouseLocation = [this] {
            ++mouseQueries;
            return mouse;
        };
        services.warpPointer = [this](QPointF point) { warps.push_back(point); };
        services.observeWillSleep = [this](std::function<void()> callback) {
            willSleep = std::move(callback);
            return std::function<void()>([this] { willSleep = nullptr; });
        };
        services.makeDiskSpaceChecker = [this](const QString&, std::uint64_t minimumBytes) {
            ++disk.made;
            disk.minimumBytes = minimumBytes;
            return std::make_unique<FakeDiskSpaceChecker>(disk);
        };
        services.folderCheckIntervalMs = folderCheckIntervalMs;
        XRRecordingSession::setServices(services);
    }
    ~FakeServices() { XRRecordingSession::setServices({}); }
};

}  // namespace sessiontest
