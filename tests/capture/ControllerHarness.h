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
    QDateTime date() const { return m_dateStart.addMSecs(static_cast<qint64>(m_seconds * 1000)); }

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
        s.makeOptions = [this] {
            lastOptions = std::make_shared<FakeOptions>();
            return lastOptions;
        };
        s.screens = [this] { return screenList; };
        s.now = [this] { return clock.date(); };
        s.hostTimeNow = [this] { return clock.hostTime(); };
        s.makeTimer = [this](double seconds, bool repeats, std::function<void()> fire) {
            return clock.makeTimer(seconds, repeats, std::move(fire));
        };
        s.dispatchLater = [this](std::function<void()> work) { clock.later(std::move(work)); };
        s.beep = [this] { ++shell.beeps; };
        s.presentErrorApplicationModal = [this](const platform::Error& e) { shell.appModalErrors.push_back(e); };
        s.presentErrorOnMainWindow = [this](const platform::Error& e) { shell.windowErrors.push_back(e); };
        s.inputMonitoringAlertShouldDisplay = [this] { return inputAlert; };
        s.runInputMonitoringAlert = [this] { return inputAlertAccepted; };
        const auto note = [this](const char* name) { return [this, name] { shell.calls.push_back(name); }; };
        s.hideMainWindow = note("hideMainWindow");
        s.showMainWindowFront = note("showMainWindowFront");
        s.displayRecord = note("displayRecord");
        s.displayMovies = note("displayMovies");
        s.hideApplication = note("hideApplication");
        s.unhideApplicationWithoutActivation = note("unhideApplication");
        s.hideRecordingControls = note("hideRecordingControls");
        s.showRecordingControls = [this](const QVariantMap&) { shell.calls.push_back("showRecordingControls"); };
        s.controlsProcessId = [this] { return controlsPid; };
        s.setStatusItemRecordingStatus = [this](const XRRecordingStatus& status) {
            shell.postedStates.push_back(status.recordingState());
        };
        s.showScreenSelection = [this](std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> done) {
            shell.calls.push_back("showScreenSelection");
            chooseArea(static_cast<FakeOptions&>(*options));
            done(areaChosen);
        };
        s.startCountdown = [this](std::uint32_t, std::uint64_t* finish, std::function<void()> finished) {
            shell.calls.push_back("startCountdown");
            shell.countingDown = true;
            *finish = clock.hostTimeAt(clock.seconds() + 3.0);
            shell.countdownFinished = [this, finished] {
                shell.countingDown = false;
                finished();
            };
        };
        s.isCountingDown = [this] { return shell.countingDown; };
        s.stopCountdown = [this] {
            shell.calls.push_back("stopCountdown");
            shell.countingDown = false;
        };
        s.setIndicatorWaitingFor = [this](std::int64_t code) {
            shell.calls.push_back("waitingFor" + std::to_string(code));
        };
        s.showIndicator = note("showIndicator");
        s.hideIndicator = note("hideIndicator");
        s.showPausedIndicator = note("paused");
        s.showUnpausedIndicator = note("unpaused");
        s.showBoundsWindow = [this](const QRectF&, const QRectF&) { shell.calls.push_back("showBounds"); };
        s.hideBoundsWindow = note("hideBounds");
        s.unhideDesktop = note("unhideDesktop");
        s.screenRecordingStatus = [this] { return screenStatus; };
        s.showScreenRecordingPermissionAlert = note("screenPermissionAlert");
        s.requestVideoAccess = [this](std::function<void(bool, const platform::Error&)> done) {
            shell.calls.push_back("requestVideo");
            done(videoGrant.value_or(true), videoGrant.value_or(true) ? platform::Error() : refusal);
        };
        s.requestAudioAccess = [this](std::function<void(bool, const platform::Error&)> done) {
            shell.calls.push_back("requestAudio");
            done(audioGrant.value_or(true), audioGrant.value_or(true) ? platform::Error() : refusal);
        };
        s.takePowerAssertion = [this](const QString&, const QString&) {
            shell.heldAssertions.push_back(++shell.nextAssertion);
            return shell.nextAssertion;
        };
        s.releasePowerAssertion = [this](std::uint32_t id) {
            shell.heldAssertions.erase(std::remove(shell.heldAssertions.begin(), shell.heldAssertions.end(), id),
                                       shell.heldAssertions.end());
        };
        s.declareUserActivity = [this](const QString&) {
            shell.calls.push_back("userActivity");
            return 0;
        };
        s.finishMovie = [this](const QString&, const QString&) {
            shell.calls.push_back("finishMovie");
            return foundMovie;
        };
        s.postDistributed = [this](const QString& name, const QVariantMap&) { shell.distributed.push_back(name); };
        return s;
    }

    // The package folders in the movies folder.
    QStringList packages() const { return QDir(moviesFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

private:
    platform::ObserverToken m_observer;
};

}  // namespace sessiontest
