#pragma once

// A recording controller wired to fakes: a clock and timers the test advances by hand, a shell and recording
// interface that note what they are asked, and the session fakes for the recorders.

#include "SessionFakes.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/store/support/XRHostTime.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

namespace sessiontest {

// Timers and later turns of the main queue on a clock that moves only when the test says so.
class ManualClock
{
public:
    struct Timer : XRControllerTimer {
        double fireAt = 0;
        double interval = 0;
        bool repeats = false;
        bool valid = true;
        std::function<void()> fire;
        void invalidate() override { valid = false; }
    };

    ManualClock() : m_hostStart(XRCurrentHostTime()), m_dateStart(QDateTime::currentDateTime()) {}

    double seconds() const { return m_seconds; }
    std::uint64_t hostTime() const { return m_hostStart + XRConvertSecondsToHostTime(m_seconds); }
    std::uint64_t hostTimeAt(double seconds) const { return m_hostStart + XRConvertSecondsToHostTime(seconds); }
    QDateTime date() const
    {
        return m_dateStart.addMSecs(static_cast<qint64>((m_seconds + wallClockShift) * 1000));
    }
    // The wall clock set forward or back by hand, the host clock untouched.
    double wallClockShift = 0;

    std::shared_ptr<XRControllerTimer> makeTimer(double seconds, bool repeats, std::function<void()> fire)
    {
        auto timer = std::make_shared<Timer>();
        timer->fireAt = m_seconds + seconds;
        timer->interval = seconds;
        timer->repeats = repeats;
        timer->fire = std::move(fire);
        m_timers.push_back(timer);
        return timer;
    }
    void later(std::function<void()> work) { m_later.push_back(std::move(work)); }

    // Runs what is due, in time order, up to `seconds` from now; the main loop runs between steps.
    void advance(double seconds)
    {
        const double target = m_seconds + seconds;
        for (;;) {
            settle();
            std::shared_ptr<Timer> next;
            for (const auto& timer : m_timers)
                if (timer->valid && timer->fireAt <= target + 1e-9 && (!next || timer->fireAt < next->fireAt))
                    next = timer;
            if (!next)
                break;
            m_seconds = std::max(m_seconds, next->fireAt);
            if (next->repeats)
                next->fireAt += next->interval;
            else
                next->valid = false;
            next->fire();
        }
        m_seconds = target;
        settle();
    }

    // Later turns and the real main queue (the session's reports), until nothing is left.
    void settle()
    {
        for (int round = 0; round < 50; ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (m_later.empty())
                return;
            auto work = std::move(m_later);
            m_later.clear();
            for (auto& w : work)
                w();
        }
    }

private:
    const std::uint64_t m_hostStart;
    const QDateTime m_dateStart;
    double m_seconds = 0;
    std::vector<std::shared_ptr<Timer>> m_timers;
    std::vector<std::function<void()>> m_later;
};

// What the shell and the recording interface were asked.
struct ShellLog {
    int beeps = 0;
    std::vector<platform::Error> appModalErrors;
    std::vector<platform::Error> windowErrors;
    std::vector<std::string> calls;
    std::vector<std::int64_t> postedStates;  // recordingState of every status post
    std::vector<QString> distributed;
    std::vector<QVariantMap> distributedInfo;  // beside `distributed`
    std::vector<QString> notifications;
    std::uint32_t nextAssertion = 100;
    std::vector<std::uint32_t> heldAssertions;
    bool countingDown = false;
    std::function<void()> countdownFinished;
    std::function<void(bool)> screenSelection;
    int called(const std::string& name) const { return static_cast<int>(std::count(calls.begin(), calls.end(), name)); }
    int notified(const QString& name) const
    {
        return static_cast<int>(std::count(notifications.begin(), notifications.end(), name));
    }
};

class ControllerHarness
{
public:
    ManualClock clock;
    ShellLog shell;
    FakeServices recorders;
    std::vector<XRRecordingController::ScreenInfo> screenList{{1, QRectF(0, 0, 1440, 900)}};
    bool inputAlert = false;
    bool inputAlertAccepted = false;
    std::int64_t screenStatus = 3;
    std::optional<bool> videoGrant, audioGrant;  // unset: granted
    platform::Error refusal;
    std::optional<QVariant> foundMovie = QVariant(QStringLiteral("movie-model"));
    qint64 controlsPid = 4242;
    std::shared_ptr<FakeOptions> lastOptions;
    // What the area selection stores into the options before it answers.
    std::function<void(FakeOptions&)> chooseArea = [](FakeOptions&) {};
    bool areaChosen = true;
    QTemporaryDir folder;
    std::unique_ptr<XRRecordingController> controller;

    QString moviesFolder() const { return QDir(folder.path()).filePath("Movies"); }

    void create()
    {
        application();
        platform::UserDefaultsStore& store = isolatedDefaults();
        for (const char* key : {"recordCameraInput", "recordMicrophoneInput", "recordSystemAudio", "hideDesktop",
                                "showFloatingRecordingControls", "showCountdownBeforeRecording",
                                "nameMoviesWithTimestamp", "stopRecordingIfLowDiskSpaceAvailable", "showCameraBounds"})
            store.setValue(key, false);
        store.setValue("moviesFolderPath", moviesFolder());
        store.setValue("captureRate", 30);
        store.setValue("cameraMode", 0);
        store.setValue("captureScale", 1.0);
        store.setValue("screenSelectionRect", QStringLiteral("{{100, 100}, {640, 480}}"));
        store.setValue("chosenCameraDevice", QStringLiteral("cam-1"));
        store.setValue("chosenMicrophoneDevice", QStringLiteral("mic-1"));
        recorders.screen.frames = 30;
        recorders.install();
        m_observer = platform::NotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const platform::Notification& n) {
                if (n.name().startsWith("XR"))
                    shell.notifications.push_back(n.name());
                if (n.name() == XRRecordingDidEndNotification)
                    endInfo.push_back(n.userInfo());
            });
        controller = std::make_unique<XRRecordingController>(services());
    }

    ~ControllerHarness()
    {
        controller.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        spinFor(10);
    }

    std::vector<QVariantMap> endInfo;

    XRRecordingController::Services services()
    {
        XRRecordingController::Services s;
        s.platform.makeOptions = [this] {
            lastOptions = std::make_shared<FakeOptions>();
            return lastOptions;
        };
        s.platform.screens = [this] { return screenList; };
        s.clock.now = [this] { return clock.date(); };
        s.clock.hostTimeNow = [this] { return clock.hostTime(); };
        s.clock.makeTimer = [this](double seconds, bool repeats, std::function<void()> fire) {
            return clock.makeTimer(seconds, repeats, std::move(fire));
        };
        s.clock.later = [this](std::function<void()> work) { clock.later(std::move(work)); };
        s.shell = std::make_shared<Shell>(*this);
        s.interface = std::make_shared<Interface>(*this);
        s.platform.hideDesktopOnScreen = [this](const QRectF&) { shell.calls.push_back("hideDesktop"); };
        s.platform.unhideDesktop = [this] { shell.calls.push_back("unhideDesktop"); };
        s.platform.screenRecordingStatus = [this] { return screenStatus; };
        s.platform.requestVideoAccess = [this](std::function<void(bool, const platform::Error&)> done) {
            shell.calls.push_back("requestVideo");
            done(videoGrant.value_or(true), videoGrant.value_or(true) ? platform::Error() : refusal);
        };
        s.platform.requestAudioAccess = [this](std::function<void(bool, const platform::Error&)> done) {
            shell.calls.push_back("requestAudio");
            done(audioGrant.value_or(true), audioGrant.value_or(true) ? platform::Error() : refusal);
        };
        s.platform.takePowerAssertion = [this](const QString&, const QString&) {
            shell.heldAssertions.push_back(++shell.nextAssertion);
            return shell.nextAssertion;
        };
        s.platform.releasePowerAssertion = [this](std::uint32_t id) {
            shell.heldAssertions.erase(std::remove(shell.heldAssertions.begin(), shell.heldAssertions.end(), id),
                                       shell.heldAssertions.end());
        };
        s.platform.declareUserActivity = [this](const QString&) {
            shell.calls.push_back("userActivity");
            return 0;
        };
        s.library.finishMovie = [this](const QString&, const QString&) {
            shell.calls.push_back("finishMovie");
            return foundMovie;
        };
        s.platform.postDistributed = [this](const QString& name, const QVariantMap& userInfo) {
            shell.distributed.push_back(name);
            shell.distributedInfo.push_back(userInfo);
        };
        return s;
    }

    // The package folders in the movies folder.
    QStringList packages() const { return QDir(moviesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

private:
    // The shell and the recording interface, noting what they are asked into the harness's log. Every member of
    // both roles is written here, so a role member added later must be answered here too.
    class Shell final : public XRRecordingShell
    {
    public:
        explicit Shell(ControllerHarness& h) : h(h) {}
        void beep() override { ++h.shell.beeps; }
        void presentErrorApplicationModal(const platform::Error& e) override { h.shell.appModalErrors.push_back(e); }
        void presentErrorOnMainWindow(const platform::Error& e) override { h.shell.windowErrors.push_back(e); }
        bool inputMonitoringAlertShouldDisplay() override { return h.inputAlert; }
        bool runInputMonitoringAlert() override { return h.inputAlertAccepted; }
        void showScreenRecordingPermissionAlert() override { note("screenPermissionAlert"); }
        void hideMainWindow() override { note("hideMainWindow"); }
        void showMainWindowFront() override { note("showMainWindowFront"); }
        void displayRecord() override { note("displayRecord"); }
        void displayMovies() override { note("displayMovies"); }
        void hideApplication() override { note("hideApplication"); }
        void unhideApplicationWithoutActivation() override { note("unhideApplication"); }
        void setStatusItemRecordingStatus(const XRRecordingStatus& status) override
        {
            h.shell.postedStates.push_back(status.recordingState());
        }
        void setStatusItemMonitorDevice(const QString&) override {}
        void showRecordingControls(const QVariantMap&) override { note("showRecordingControls"); }
        void hideRecordingControls() override { note("hideRecordingControls"); }
        qint64 controlsProcessId() override { return h.controlsPid; }

    private:
        void note(const char* name) { h.shell.calls.push_back(name); }
        ControllerHarness& h;
    };

    class Interface final : public XRRecordingInterface
    {
    public:
        explicit Interface(ControllerHarness& h) : h(h) {}
        void showScreenSelection(std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> done) override
        {
            note("showScreenSelection");
            h.chooseArea(static_cast<FakeOptions&>(*options));
            done(h.areaChosen);
        }
        void startCountdown(std::uint32_t, std::uint64_t* finish, std::function<void()> finished) override
        {
            note("startCountdown");
            h.shell.countingDown = true;
            *finish = h.clock.hostTimeAt(h.clock.seconds() + 3.0);
            h.shell.countdownFinished = [this, finished] {
                h.shell.countingDown = false;
                finished();
            };
        }
        bool isCountingDown() override { return h.shell.countingDown; }
        void stopCountdown() override
        {
            note("stopCountdown");
            h.shell.countingDown = false;
        }
        void setIndicatorWaitingFor(std::int64_t code) override
        {
            h.shell.calls.push_back("waitingFor" + std::to_string(code));
        }
        void setIndicatorStartAt(const QDateTime&) override {}
        void showIndicator() override { note("showIndicator"); }
        void hideIndicator() override { note("hideIndicator"); }
        void showPausedIndicator() override { note("paused"); }
        void showUnpausedIndicator() override { note("unpaused"); }
        void showBoundsWindow(const QRectF&, const QRectF&) override { note("showBounds"); }
        void setBoundsWindowRect(const QRectF&) override {}
        void hideBoundsWindow() override { note("hideBounds"); }
        void showCameraSelection(std::function<void(std::int32_t, bool)>) override {}
        bool isShowingKeyboardPermissionRequest() override { return false; }

    private:
        void note(const char* name) { h.shell.calls.push_back(name); }
        ControllerHarness& h;
    };

    platform::ObserverToken m_observer;
};

}  // namespace sessiontest
