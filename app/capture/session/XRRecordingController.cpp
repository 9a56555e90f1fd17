#include "app/capture/session/XRRecordingController.h"

#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/events/XREventRecorder.h"
#include "app/store/support/XRHostTime.h"
#include "foundation/FileManagerAdditions.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace {

std::mutex gDefaultServicesMutex;
XRRecordingController::Services& defaultServices()
{
    static XRRecordingController::Services services;
    return services;
}

platform::UserDefaultsStore& defaults()
{
    return platform::UserDefaultsStore::standard();
}

QByteArray text(const QString& string)
{
    return string.toUtf8();
}

const QString kEmailKey = QStringLiteral("email");

// Texts of the localized-string keys this controller uses.
const QString kScreenNotFoundTitle = QStringLiteral("The screen to record could not be found.");
const QString kScreenNotFoundMessage =
    QStringLiteral("The screen chosen for the delayed recording was disconnected or changed. Choose the screen "
                   "again and start a new recording.");
const QString kScreenChangedTitle = QStringLiteral("The recording was stopped because the screen settings changed.");
const QString kScreenChangedMessage =
    QStringLiteral("The recorded screen was disconnected or its resolution changed. Everything recorded up to the "
                   "change has been kept.");

// A recording name from outside that cannot be the package's folder name.
platform::Error invalidRecordingNameError(const QString& name)
{
    return platform::Error(
        platform::kApplicationErrorDomain, XRRecordingController::kErrorInvalidRecordingName,
        {{platform::NSLocalizedDescriptionKey,
          QStringLiteral("Tessaro cannot start recording because the recording name is invalid.")},
         {platform::NSLocalizedFailureReasonErrorKey,
          QStringLiteral("The name \"%1\" cannot be the name of a recording file: a name must not be empty, contain "
                         "\"/\" or begin with \".\".")
              .arg(name)},
         {platform::NSLocalizedRecoverySuggestionErrorKey, QStringLiteral("Choose a different name.")}});
}

}  // namespace

XRRecordingController& XRRecordingController::sharedInstance()
{
    static XRRecordingController* controller = [] {
        Services services;
        {
            std::lock_guard lock(gDefaultServicesMutex);
            services = defaultServices();
        }
        return new XRRecordingController(std::move(services));
    }();
    return *controller;
}

void XRRecordingController::setDefaultServices(Services services)
{
    std::lock_guard lock(gDefaultServicesMutex);
    defaultServices() = std::move(services);
}

std::shared_ptr<XRRecordingInterface> XRRecordingController::interface() const
{
    return m_services.interface ? m_services.interface : Services::installedInterface();
}

std::shared_ptr<XRRecordingShell> XRRecordingController::shell() const
{
    return m_services.shell ? m_services.shell : Services::installedShell();
}

XRRecordingController::XRRecordingController(Services services) : m_services(std::move(services))
{
    setRecordingStatus(XRRecordingStatus::idle());
}

XRRecordingController::~XRRecordingController()
{
    *m_alive = false;
    for (TimerRef* timer : {&m_delayedRecordingTimer, &m_goIntoBackgroundTimer, &m_scheduledStartTimer,
                            &m_pickTimeAndStartRecordingTimer, &m_startCountdownTimer, &m_recordingUpdateTimer})
        invalidate(*timer);
    if (m_session)
        m_session->setDelegate(nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Helpers

XRRecordingController::TimerRef XRRecordingController::makeTimer(double seconds, bool repeats, std::function<void()> fire)
{
    auto guarded = [alive = std::weak_ptr<bool>(m_alive), fire = std::move(fire)] {
        if (auto a = alive.lock(); a && *a)
            fire();
    };
    return m_services.clock.makeTimer(seconds, repeats, std::move(guarded));
}

void XRRecordingController::fireOnceAfter(double seconds, std::function<void()> fire)
{
    // The timer holds itself through its own block until it fires, then lets itself go.
    auto self = std::make_shared<TimerRef>();
    *self = makeTimer(seconds, false, [self, fire = std::move(fire)] {
        const TimerRef keep = std::move(*self);
        fire();
    });
}

void XRRecordingController::later(std::function<void()> work)
{
    auto guarded = [alive = std::weak_ptr<bool>(m_alive), work = std::move(work)] {
        if (auto a = alive.lock(); a && *a)
            work();
    };
    m_services.clock.later(std::move(guarded));
}

void XRRecordingController::invalidate(TimerRef& timer)
{
    if (timer) {
        timer->invalidate();
        timer.reset();
    }
}

QDateTime XRRecordingController::now() const
{
    return m_services.clock.now();
}

std::uint64_t XRRecordingController::hostTimeNow() const
{
    return m_services.clock.hostTimeNow();
}

std::vector<XRRecordingController::ScreenInfo> XRRecordingController::screens() const
{
    return m_services.platform.screens();
}

std::optional<XRRecordingController::ScreenInfo> XRRecordingController::screenWithPoint(QPointF point) const
{
    // The left and bottom edges belong to a frame, the right and top edges do not.
    for (const ScreenInfo& screen : screens()) {
        const QRectF& f = screen.frame;
        if (point.x() >= f.left() && point.x() < f.left() + f.width() && point.y() >= f.top()
            && point.y() < f.top() + f.height())
            return screen;
    }
    return std::nullopt;
}

std::pair<QRectF, XRRecordingController::ScreenInfo> XRRecordingController::validatedSelectionRect() const
{
    QRectF rect = platform::KeyedUnarchiver::rectFromString(defaults().stringForKey(QStringLiteral("screenSelectionRect")));
    if (const std::optional<ScreenInfo> screen = screenWithPoint(rect.topLeft())) {
        const QRectF& f = screen->frame;
        // Per axis: origin no lower than the screen's, size no larger, then moved back inside the far edge.
        const auto clamp = [](double& origin, double& size, double screenOrigin, double screenSize) {
            origin = std::max(origin, screenOrigin);
            size = std::min(size, screenSize);
            const double excess = origin + size - (screenOrigin + screenSize);
            if (excess > 0)
                origin -= excess;
        };
        double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
        clamp(x, w, f.x(), f.width());
        clamp(y, h, f.y(), f.height());
        return {QRectF(x, y, w, h), *screen};
    }
    const std::vector<ScreenInfo> all = screens();
    const ScreenInfo main = all.empty() ? ScreenInfo{0, QRectF(0, 0, 800, 600)} : all.front();
    const QPointF centre(main.frame.x() + main.frame.width() / 2, main.frame.y() + main.frame.height() / 2);
    return {QRectF(centre.x() - 400, centre.y() - 300, 800, 600), main};
}

void XRRecordingController::setOptionsScreenFromSelection()
{
    const auto [rect, screen] = validatedSelectionRect();
    m_options->setScreen(screen.displayID, screen.frame, rect,
                         defaults().boolForKey(QStringLiteral("recordFullRetinaResolution")),
                         defaults().doubleForKey(QStringLiteral("captureScale")));
}

bool XRRecordingController::isCurrent(const std::weak_ptr<XRRecordingSession>& session) const
{
    const auto strong = session.lock();
    return strong && strong == m_session;
}

void XRRecordingController::post(const QString& name, const QVariantMap& userInfo)
{
    platform::NotificationCenter::defaultCenter().post(platform::Notification(name, nullptr, userInfo));
}

// ---------------------------------------------------------------------------------------------------------------
// Queries

bool XRRecordingController::isRecording() const
{
    return m_session && m_session->isRecording();
}

bool XRRecordingController::isCountingDown() const
{
    return interface()->isCountingDown();
}

bool XRRecordingController::recordingHasCapturedMedia() const
{
    if (!isRecording())
        return false;
    const std::uint64_t start = m_session->clock()->startingHostTime();
    return start != 0 && start < hostTimeNow();
}

XRRecordingSession& XRRecordingController::validSession() const
{
    MV_ASSERT(m_session != nullptr);
    return *m_session;
}

XRRecordingStatus XRRecordingController::recordingStatus() const
{
    std::lock_guard lock(m_statusMutex);
    return m_recordingStatus;
}

void XRRecordingController::setRecordingStatus(const XRRecordingStatus& status)
{
    std::lock_guard lock(m_statusMutex);
    m_recordingStatus = status;
}

// ---------------------------------------------------------------------------------------------------------------
// Requests

void XRRecordingController::startRecordingSkippingAreaSelection(bool skipAreaSelection,
                                                                 const QString& suggestedRecordingName)
{
    m_suggestedRecordingName = suggestedRecordingName;
    platform::Error error;
    if (!setupRecording(&error)) {
        if (error) {
            shell()->presentErrorApplicationModal(error);
            // Nothing was set up, so no other ending will follow: whoever waits for this request's end (the URL
            // scheme, an intent) hears it now.
            post(XRRecordingDidEndNotification,
                 {{QStringLiteral("didRecordVideo"), false}, {QStringLiteral("movieFolderPath"), QString()}});
        } else {
            shell()->beep();
        }
        return;
    }
    runPermissionChecks([this, skipAreaSelection] {
        if (skipAreaSelection)
            continueAfterAreaSelection();
        else
            showAreaSelection();
    });
}

void XRRecordingController::startRecordingByRemoteControl()
{
    releaseHeldStart();
}

void XRRecordingController::distantControlsAction(const QString& name, qint64 senderPid)
{
    const QString prefix = platform::kApplicationBundleIdentifier;
    const qint64 controlsPid = shell()->controlsProcessId();
    // Any process of the session bus can send these; only the controls we started may steer a recording.
    if (controlsPid <= 0 || senderPid != controlsPid) {
        // These lines also go into the recording's own log: a flood of requests must not fill it.
        ++m_ignoredControlRequests;
        if (m_ignoredControlRequestNote.allow()) {
            const std::uint64_t ignored = std::exchange(m_ignoredControlRequests, 0);
            MVLog(kMVLogLevelWarning,
                  "-[XRRecordingController distantControlsAction:] ignoring %s from process %lld (%llu ignored since "
                  "the last note)",
                  text(name).constData(), static_cast<long long>(senderPid), static_cast<unsigned long long>(ignored));
        }
        return;
    }
    if (name == prefix + ".controls.start") {
        if (!isRecording() && !isPreparingToRecord() && !isAwaitingDelayedRecordingStart())
            startRecording();
    } else if (name == prefix + ".controls.stop") {
        if (isRecording())
            stopRecording();
    } else if (name == prefix + ".controls.pause") {
        if (isRecording() && !isPreparingToRecord() && !isAwaitingDelayedRecordingStart() && !m_isPaused)
            pauseRecording();
    } else if (name == prefix + ".controls.resume") {
        if (isRecording() && m_isPaused)
            resumeRecording();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Setting up

QString XRRecordingController::packagePathForNewRecording(platform::Error* error) const
{
    QString moviesFolder = defaults().stringForKey(QStringLiteral("moviesFolderPath"));
    if (moviesFolder.isEmpty())
        moviesFolder = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                           .filePath(platform::kApplicationBundleIdentifier + QStringLiteral("/Movies"));
    moviesFolder = QDir::cleanPath(QDir(moviesFolder).absolutePath());

    QString name;
    if (!m_suggestedRecordingName.isNull()) {
        // A name from outside becomes the package's folder name and nothing else: no separator may lead out of
        // the movies folder, and no leading dot may hide the package.
        const QString& raw = m_suggestedRecordingName;
        name = foundation::validatedFileName(raw);
        if (raw.contains(QLatin1Char('/')) || raw.startsWith(QLatin1Char('.')) || name.isNull()
            || name.startsWith(QLatin1Char('.'))) {
            MVLog(kMVLogLevelError, "-[XRRecordingController _setupRecording:] refusing the recording name \"%s\"",
                  text(raw).constData());
            platform::fail(error, invalidRecordingNameError(raw));
            return QString();
        }
    } else if (defaults().boolForKey(QStringLiteral("nameMoviesWithTimestamp"))) {
        // The user's locale has no medium date style here; its short date and time are the nearest.
        name = QLocale().toString(now(), QLocale::ShortFormat);
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
        name.replace(QLatin1Char(':'), QLatin1Char('.'));
    } else {
        name = QStringLiteral("Tessaro Movie");
    }
    const QString path =
        foundation::uniquePathForFileWithDesiredPath(QDir(moviesFolder).filePath(name + QStringLiteral(".plmovie")));
    if (QDir::cleanPath(QFileInfo(path).absolutePath()) != moviesFolder) {
        MVLog(kMVLogLevelError, "-[XRRecordingController _setupRecording:] refusing the recording path \"%s\"",
              text(path).constData());
        platform::fail(error, invalidRecordingNameError(name));
        return QString();
    }
    return path;
}

bool XRRecordingController::setupRecording(platform::Error* error)
{
    if (isPreparingToRecord()) {
        MVLog(kMVLogLevelInfo, "-[XRRecordingController _setupRecording:] bailing because already preparing");
        return false;
    }
    if (isRecording()) {
        stopRecording();
        return false;
    }
    if (m_session) {
        // A recording is still ending: its recorders have not all reported.
        MVLog(kMVLogLevelInfo, "-[XRRecordingController _setupRecording:] bailing because still stopping");
        return false;
    }
    if (!interface()->isShowingKeyboardPermissionRequest()
        && shell()->inputMonitoringAlertShouldDisplay() && !shell()->runInputMonitoringAlert())
        return false;

    const QString path = packagePathForNewRecording(error);
    if (path.isEmpty())
        return false;

    platform::UserDefaultsStore& store = defaults();
    const QString cameraUID = store.boolForKey(QStringLiteral("recordCameraInput"))
                                ? store.stringForKey(QStringLiteral("chosenCameraDevice"))
                                : QString();
    const QString microphoneUID = store.boolForKey(QStringLiteral("recordMicrophoneInput"))
                                    ? store.stringForKey(QStringLiteral("chosenMicrophoneDevice"))
                                    : QString();

    std::shared_ptr<XRSessionOptions> options = m_services.platform.makeOptions();
    if (!options) {
        MVLog(kMVLogLevelError, "-[XRRecordingController _setupRecording:] no screen-recording options");
        return false;
    }
    options->setRecordingSettings(static_cast<std::int32_t>(store.integerForKey(QStringLiteral("cameraMode"))),
                                  static_cast<double>(store.integerForKey(QStringLiteral("captureRate"))),
                                  store.boolForKey(QStringLiteral("showCameraBounds")));
    m_options = options;
    setOptionsScreenFromSelection();
    options->setContentFilter(true, store.integerForKey(QStringLiteral("recordApplicationsMode")),
                              store.valueForKey(QStringLiteral("recordApplicationsList")).toStringList());

    const QVariantList channelMap = microphoneUID.isEmpty()
                                        ? QVariantList()
                                        : store.valueForKey(QStringLiteral("microphoneDeviceChannelMaps"))
                                              .toMap()
                                              .value(microphoneUID)
                                              .toList();
    std::shared_ptr<XRRecordingSession> session =
        XRRecordingSession::create(path, options, cameraUID, microphoneUID, channelMap,
                                   store.boolForKey(QStringLiteral("recordSystemAudio")), error);
    if (!session) {
        m_options.reset();
        return false;
    }
    m_session = session;
    m_session->setDelegate(this);
    MV_ASSERT(m_recordingUpdateTimer == nullptr);
    // A fixed area has no bounds to follow (its mode cannot change during the recording): its ticks only build
    // the status, so they come as often as that, not thirty times a second for nothing.
    const bool follows = options->cameraMode() != XRSessionOptions::XRCameraModeFixed;
    m_statusTimerPeriod = !follows                       ? kStatusIntervalSeconds
                          : options->displayMovieBounds() ? 1.0 / 60.0
                                                          : 1.0 / 30.0;
    m_stopAfterTimed = false;
    m_postedStatus.reset();
    m_recordingUpdateTimer = makeTimer(m_statusTimerPeriod, true, [this] { statusTimerTick(); });
    m_phase = Phase::Preparing;
    m_hasPreparedStep1 = false;
    m_skipCountdownThisTime = false;
    m_endAnnounced = false;
    updateRecordingStatus();
    return true;
}

void XRRecordingController::runPermissionChecks(std::function<void()> then)
{
    if (m_services.platform.screenRecordingStatus() != 3) {
        tearDownAbortedRecording();
        later([this] {
            if (m_services.platform.screenRecordingStatus() != 3)
                shell()->showScreenRecordingPermissionAlert();
        });
        return;
    }
    platform::UserDefaultsStore& store = defaults();
    const bool camera = store.boolForKey(QStringLiteral("recordCameraInput"))
                     && !store.stringForKey(QStringLiteral("chosenCameraDevice")).isEmpty();
    const bool audioNeeded = (!store.stringForKey(QStringLiteral("chosenMicrophoneDevice")).isEmpty()
                              && store.boolForKey(QStringLiteral("recordMicrophoneInput")))
                          || store.boolForKey(QStringLiteral("recordSystemAudio"));

    const std::weak_ptr<XRRecordingSession> session = m_session;
    auto refused = [this, session](const platform::Error& error) {
        if (!isCurrent(session))
            return;
        tearDownAbortedRecording();
        // The permission request has shown its own alert when it answers "user cancelled".
        const bool cancelled = error.domain() == platform::NSCocoaErrorDomain && error.code() == 3072;
        if (error && !cancelled)
            shell()->presentErrorApplicationModal(error);
    };
    auto granted = [this, session, then] {
        if (isCurrent(session))
            then();
    };
    auto requestAudio = [this, audioNeeded, granted, refused] {
        if (!audioNeeded)
            return granted();
        m_services.platform.requestAudioAccess([granted, refused](bool ok, const platform::Error& error) {
            ok ? granted() : refused(error);
        });
    };
    if (camera) {
        m_services.platform.requestVideoAccess([requestAudio, refused](bool ok, const platform::Error& error) {
            ok ? requestAudio() : refused(error);
        });
    } else {
        requestAudio();
    }
}

void XRRecordingController::showAreaSelection()
{
    shell()->hideMainWindow();
    const std::weak_ptr<XRRecordingSession> session = m_session;
    later([this, session] {
        if (!isCurrent(session))
            return;
        interface()->showScreenSelection(m_options, [this, session](bool record) {
            if (!isCurrent(session))
                return;
            if (record)
                continueAfterAreaSelection();
            else
                tearDownAbortedRecording();
        });
    });
}

void XRRecordingController::continueAfterAreaSelection()
{
    takePowerAssertions();
    if (m_options->recordingDelayOption() != 0)
        delayPreparation(m_options->recordingDelayDisplayID(), m_options->recordingDelayOption());
    else if (m_options->startRecordingAt().isValid())
        scheduledStart();
    else
        continueAfterScheduledStart();
}

void XRRecordingController::takePowerAssertions()
{
    releasePowerAssertions();
    const QString name = QStringLiteral("Tessaro is recording");
    XRRecordingControllerServices::Platform& power = m_services.platform;
    m_antiDisplaySleepAssertionID = power.takePowerAssertion(QStringLiteral("PreventUserIdleDisplaySleep"), name);
    m_antiSystemSleepAssertionID = power.takePowerAssertion(QStringLiteral("PreventSystemSleep"), name);
}

void XRRecordingController::releasePowerAssertions()
{
    for (std::uint32_t* id : {&m_antiDisplaySleepAssertionID, &m_antiSystemSleepAssertionID}) {
        if (*id != 0)
            m_services.platform.releasePowerAssertion(*id);
        *id = 0;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Held and scheduled starts

void XRRecordingController::delayPreparation(std::uint32_t displayID, std::int64_t delayOption)
{
    m_delayedFullscreenDisplayID = displayID;
    const std::weak_ptr<XRRecordingSession> session = m_session;
    prepareStep1([this, session, delayOption](const platform::Error& error) {
        if (!isCurrent(session))
            return;
        if (error) {
            prepareFailed(error);
            tearDownAbortedRecording();
            return;
        }
        shell()->hideMainWindow();
        switch (delayOption) {
        case 15:
        case 30:
            holdStart(WaitingForDelay);
            MV_ASSERT(m_delayedRecordingTimer == nullptr);
            m_delayedRecordingTimer = makeTimer(static_cast<double>(delayOption), false, [this] { releaseHeldStart(); });
            MVLog(kMVLogLevelInfo, "-[XRRecordingController startRecordingAfter:] waiting on timer");
            break;
        case 1000:
            holdStart(WaitingForRemote);
            MVLog(kMVLogLevelInfo, "-[XRRecordingController startRecordingAfter:] waiting for remote control");
            break;
        case -1:
            holdStart(WaitingForScreenChange);
            MVLog(kMVLogLevelInfo, "-[XRRecordingController startRecordingAfter:] waiting for resolution change");
            break;
        case 0:
            MV_ASSERT(delayOption != 0);
            break;
        default:
            break;
        }
        interface()->setIndicatorWaitingFor(startWaitingFor());
        fireOnceAfter(0.2, [this] {
            if (isAwaitingDelayedRecordingStart())
                interface()->showIndicator();
        });
        post(XRRecordingAwaitingDelayedStartNotification);
        updateRecordingStatus();
    });
}

void XRRecordingController::scheduledStart()
{
    shell()->hideMainWindow();
    interface()->setIndicatorWaitingFor(WaitingForScheduledDate);
    const QDateTime startAt = m_options->startRecordingAt();
    interface()->setIndicatorStartAt(startAt);
    fireOnceAfter(0.2, [this] {
        if (isAwaitingDelayedRecordingStart())
            interface()->showIndicator();
    });
    holdStart(WaitingForScheduledDate);
    MV_ASSERT(m_scheduledStartTimer == nullptr);
    m_scheduledStartTimer = makeTimer(5.0, true, [this, startAt] {
        if (now() < startAt)
            return;
        invalidate(m_scheduledStartTimer);
        continueAfterScheduledStart();
    });
    post(XRRecordingAwaitingDelayedStartNotification);
}

void XRRecordingController::continueAfterScheduledStart()
{
    interface()->hideIndicator();
    endHold();
    invalidate(m_scheduledStartTimer);
    const std::weak_ptr<XRRecordingSession> session = m_session;
    prepareWithErrorHandling([this, session](bool ok) {
        if (!isCurrent(session))
            return;
        if (ok) {
            shell()->hideMainWindow();
            goIntoBackground();
        } else {
            tearDownAbortedRecording();
        }
    });
}

void XRRecordingController::holdStart(WaitingCode code)
{
    m_phase = Phase::AwaitingStart;
    m_heldFor = code;
}

void XRRecordingController::endHold()
{
    if (m_phase == Phase::AwaitingStart)
        m_phase = Phase::Preparing;
}

void XRRecordingController::releaseHeldStart()
{
    if (!isAwaitingDelayedRecordingStart() || !m_session)
        return;
    const bool scheduled = m_heldFor == WaitingForScheduledDate;
    invalidate(m_delayedRecordingTimer);
    interface()->hideIndicator();
    invalidate(m_scheduledStartTimer);
    if (const int result = m_services.platform.declareUserActivity(QStringLiteral("Tessaro recording starting")))
        MVLog(kMVLogLevelError, "IOPMAssertionDeclareUserActivity error %d", result);
    if (m_delayedFullscreenDisplayID != 0) {
        std::optional<ScreenInfo> found;
        for (const ScreenInfo& screen : screens())
            if (screen.displayID == m_delayedFullscreenDisplayID) {
                found = screen;
                break;
            }
        if (!found) {
            platform::Error error(platform::kApplicationErrorDomain, 0,
                                  {{platform::NSLocalizedDescriptionKey, kScreenNotFoundTitle},
                                   {platform::NSLocalizedRecoverySuggestionErrorKey, kScreenNotFoundMessage},
                                   {kEmailKey, true}});
            MVLog(kMVLogLevelError,
                  "XRRecordingController could not start delayed recording because could not find screen.");
            stopRecordingDueToError(error);
            return;
        }
        defaults().setValue(QStringLiteral("screenSelectionRect"), platform::KeyedArchiver::stringFromRect(found->frame));
    }
    endHold();
    m_skipCountdownThisTime = true;
    if (scheduled) {
        // The recorders of a scheduled start are prepared only after its hold: prepare them now, both steps.
        const std::weak_ptr<XRRecordingSession> session = m_session;
        prepareWithErrorHandling([this, session](bool ok) {
            if (!isCurrent(session))
                return;
            if (ok) {
                shell()->hideMainWindow();
                goIntoBackground();
            } else {
                tearDownAbortedRecording();
            }
        });
        return;
    }
    platform::Error error;
    if (prepareStep2(&error)) {
        goIntoBackground();
    } else {
        prepareFailed(error);
        tearDownAbortedRecording();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Preparation

void XRRecordingController::prepareWithErrorHandling(std::function<void(bool)> completion)
{
    const std::weak_ptr<XRRecordingSession> session = m_session;
    prepareStep1([this, session, completion](const platform::Error& error) {
        if (!isCurrent(session))
            return;
        if (error) {
            prepareFailed(error);
            return completion(false);
        }
        platform::Error step2Error;
        if (!prepareStep2(&step2Error)) {
            prepareFailed(step2Error);
            return completion(false);
        }
        completion(true);
    });
}

void XRRecordingController::prepareFailed(platform::Error error)
{
    if (!error)
        error = platform::Error(platform::kApplicationErrorDomain, kErrorUnspecified,
                                {{platform::NSLocalizedDescriptionKey,
                                  QStringLiteral("Tessaro cannot record do to an unspecified error.")},
                                 {platform::NSLocalizedFailureReasonErrorKey,
                                  QStringLiteral("Please make sure all settings are correct. Check the system log for "
                                                 "more info.")}});
    error.setUserInfoValue(kEmailKey, true);
    MVLog(kMVLogLevelError, "XRRecordingController _prepareToRecordHandlingAnyError: %s",
          text(error.description()).constData());
    if (m_session) {
        MVLog(kMVLogLevelError, "XRRecordingController _prepareToRecordHandlingAnyError: Removing movie folder path %s",
              text(m_session->movieFolderPath()).constData());
        m_session->deleteMovieFolder();
    }
    shell()->presentErrorOnMainWindow(error);
}

void XRRecordingController::prepareStep1(std::function<void(const platform::Error&)> completion)
{
    if (m_hasPreparedStep1) {
        MVLog(kMVLogLevelInfo, "-[XRRecordingController _prepareToRecord_step1:] has already prepped, skipping");
        return completion(platform::Error());
    }
    m_hasPreparedStep1 = true;
    setOptionsScreenFromSelection();
    m_session->prepareForRecording(std::move(completion));
}

bool XRRecordingController::prepareStep2(platform::Error* error)
{
    XRRecordingSession& session = validSession();
    platform::UserDefaultsStore& store = defaults();
    const QSize size = m_options->captureSizeInScreenBacking();
    const QVariantMap info{
        {XRCapturedMovieUUIDKey, session.recordingUUID()},
        {XRCapturedMoviePLVersionKey, platform::mainBundleInfoValue(QStringLiteral("CFBundleVersion"))},
        {XRCapturedMovieCaptureRateKey, m_options->numberOfFramesPerSecond()},
        {XRCapturedMovieScaleKey, store.doubleForKey(QStringLiteral("captureScale"))},
        {XRCapturedMovieWidthKey, double(size.width())},
        {XRCapturedMovieHeightKey, double(size.height())},
        {XRCapturedMovieDateKey, now()},
        {XRCapturedMovieHasVideoKey, true},
        {XRCapturedMovieHasAudioKey, store.boolForKey(QStringLiteral("recordSystemAudio"))
                                         || store.boolForKey(QStringLiteral("recordMicrophoneInput"))},
        {XRCapturedMovieIsValidKey, false},
        {XRCapturedMovieHasMouseEventsKey, session.eventRecorder()->isRecordingMouseEvents()},
        {XRCapturedMovieHasKeyboardEventsKey, session.eventRecorder()->isRecordingKeyboardEvents()},
        {XRCapturedMovieFramesContainCursor, session.screenRecorder()->cursorIsInFrames()},
        {XRCapturedMovieColorProfileData, session.screenRecorder()->colorProfileData()},
    };
    platform::Error writeError;
    if (XRCapturedMovieInfo::writeInfoFile(QDir(session.movieFolderPath()).filePath(QStringLiteral("Info.plist")), info,
                                           &writeError))
        return true;
    MVLog(kMVLogLevelError, "[XRRecordingController _prepareToRecord_step2:] Error writing movieInfo plist:\n\n%s",
          text(writeError.description()).constData());
    return platform::fail(
        error, platform::Error(platform::kApplicationErrorDomain, kErrorInfoFile,
                               {{platform::NSLocalizedDescriptionKey,
                                 QStringLiteral("Tessaro cannot start recording because the recording info file could "
                                                "not be created.")},
                                {platform::NSLocalizedRecoverySuggestionErrorKey,
                                 QStringLiteral("Check for file permissions issues and available disk space, and try "
                                                "again.")},
                                {platform::NSUnderlyingErrorKey, QVariant::fromValue(writeError)}}));
}

// ---------------------------------------------------------------------------------------------------------------
// Going into the background and starting

void XRRecordingController::goIntoBackground()
{
    double wait = 0.1;
    if (defaults().boolForKey(QStringLiteral("hideDesktop"))) {
        m_services.platform.hideDesktopOnScreen(m_options->screenFrame());
        wait = 1.0;
    }
    if (defaults().boolForKey(QStringLiteral("showFloatingRecordingControls"))) {
        QVariantMap userInfo;
        if (isPreparingToRecord())
            userInfo = {{QStringLiteral("screenFrame"), platform::KeyedArchiver::stringFromRect(m_options->screenFrame())},
                        {QStringLiteral("globalCaptureRect"),
                         platform::KeyedArchiver::stringFromRect(m_options->globalCaptureRect())},
                        {QStringLiteral("recordingStatus"), recordingStatus().dictionary()}};
        shell()->showRecordingControls(userInfo);
    }
    shell()->hideApplication();
    MV_ASSERT(m_goIntoBackgroundTimer == nullptr);
    m_goIntoBackgroundTimer = makeTimer(wait, false, [this] {
        m_goIntoBackgroundTimer.reset();
        shell()->unhideApplicationWithoutActivation();
        const bool countdown =
            !m_skipCountdownThisTime && defaults().boolForKey(QStringLiteral("showCountdownBeforeRecording"));
        if (countdown) {
            MV_ASSERT(m_startCountdownTimer == nullptr);
            m_startCountdownTimer = makeTimer(0.1, false, [this] { startCountdown(); });
        } else {
            MV_ASSERT(m_pickTimeAndStartRecordingTimer == nullptr);
            m_pickTimeAndStartRecordingTimer = makeTimer(0.1, false, [this] { pickTimeAndStartRecording(); });
        }
    });
}

void XRRecordingController::pickTimeAndStartRecording()
{
    m_pickTimeAndStartRecordingTimer.reset();
    if (!m_session)
        return;
    const double lead = m_session->cameraRecorderIsPrepared() ? 4.0 : 2.0;
    const std::uint64_t startAt = XRConvertSecondsToHostTime(XRConvertHostTimeToSeconds(hostTimeNow()) + lead);
    if (!startAtHostTime(startAt))
        return;
    const std::weak_ptr<XRRecordingSession> session = m_session;
    fireOnceAfter(1.8, [this, session] {
        if (isCurrent(session) && !isStopping())
            showMovieBoundsWindow();
    });
}

void XRRecordingController::startCountdown()
{
    m_startCountdownTimer.reset();
    if (!m_session)
        return;
    std::uint64_t finish = hostTimeNow();
    const std::weak_ptr<XRRecordingSession> session = m_session;
    auto finished = [this, session, alive = std::weak_ptr<bool>(m_alive)] {
        if (auto a = alive.lock(); !a || !*a || !isCurrent(session))
            return;
        showMovieBoundsWindow();
        post(XRRecordingStartedNotification);
    };
    interface()->startCountdown(m_options->displayID(), &finish, std::move(finished));
    startAtHostTime(finish + XRConvertSecondsToHostTime(0.2));
}

bool XRRecordingController::startAtHostTime(std::uint64_t hostTime)
{
    MV_ASSERT(!isStopping());
    m_phase = Phase::Recording;
    MVLog(kMVLogLevelInfo, "-[XRRecordingController _startRecordingAtHostTime:] %llu (%f)",
          static_cast<unsigned long long>(hostTime), XRConvertHostTimeToSeconds(hostTime));
    platform::Error error;
    if (!m_session->startRecordingAtHostTime(hostTime, &error)) {
        MVLog(kMVLogLevelError, "XRRecordingController Could not start recording. %s", text(error.description()).constData());
        stopRecordingDueToError(error);
        return false;
    }
    if (m_services.cameraPreview.isFloating())
        m_services.cameraPreview.stop();
    post(XRRecordingStartedNotification);
    return true;
}

void XRRecordingController::tearDownAbortedRecording()
{
    invalidate(m_goIntoBackgroundTimer);
    invalidate(m_pickTimeAndStartRecordingTimer);
    invalidate(m_startCountdownTimer);
    releasePowerAssertions();
    if (const std::shared_ptr<XRRecordingSession> session = std::move(m_session)) {
        session->setDelegate(nullptr);
        // A package without its info file was never a recording: the library would skip it for ever.
        if (QFileInfo(session->movieFolderPath()).isDir()
            && !QFileInfo::exists(QDir(session->movieFolderPath()).filePath(QStringLiteral("Info.plist"))))
            session->deleteMovieFolder();
        postRecordingEnded(false, std::nullopt, session->movieFolderPath());
    }
    m_options.reset();
    m_phase = Phase::Idle;
    invalidate(m_recordingUpdateTimer);
    updateRecordingStatus();
    shell()->showMainWindowFront();
}

// ---------------------------------------------------------------------------------------------------------------
// Running

void XRRecordingController::statusTimerTick()
{
    if (isRecording()) {
        m_session->updateMovieBounds();
        if (m_boundsWindowVisible)
            interface()->setBoundsWindowRect(m_options->globalCaptureRect());
        checkStopAfter();
    }
    // On the host clock: a local wall-clock date costs a time-zone lookup at every tick, and a wall clock set
    // back would hold the status posts until it caught up again. A tick may come a little early after a late
    // one: a quarter of a tick's slack keeps a timer that ticks ten times a second from skipping every other one.
    const double hostNow = XRConvertHostTimeToSeconds(hostTimeNow());
    if (hostNow - m_lastStatusUpdateTime >= kStatusIntervalSeconds - m_statusTimerPeriod / 4) {
        updateRecordingStatus();
        m_lastStatusUpdateTime = hostNow;
    }
}

void XRRecordingController::checkStopAfter()
{
    const double stopAfter = m_options->stopRecordingAfter();
    if (stopAfter <= 0 || isStopping())
        return;
    const double recorded = m_session->clock()->recordingTimeForHostTime(hostTimeNow());
    if (recorded > stopAfter) {
        MVLog(kMVLogLevelInfo, "Stopping due to recording timer (%f, %f)", recorded, stopAfter);
        stopRecording();
        return;
    }
    // The chosen length ends before the next tick: a slow tick would overshoot it by up to its period, so the
    // rest is timed on its own (a millisecond more, as the recorded time must be past the length). A pause that
    // begins meanwhile leaves the stop to a later tick.
    const double left = stopAfter - recorded;
    if (m_stopAfterTimed || m_isPaused || left >= m_statusTimerPeriod)
        return;
    m_stopAfterTimed = true;
    fireOnceAfter(left + 0.001, [this, session = std::weak_ptr<XRRecordingSession>(m_session)] {
        if (!isCurrent(session))
            return;
        m_stopAfterTimed = false;
        if (isRecording())
            checkStopAfter();
    });
}

void XRRecordingController::updateRecordingStatus()
{
    XRRecordingStatus status = XRRecordingStatus::idle();
    if (isAwaitingDelayedRecordingStart() || isCountingDown() || isPreparingToRecord()) {
        status.setRecordingState(XRRecordingStatus::Preparing);
    } else if (isRecording()) {
        status.setRecordingTime(m_session->clock()->recordingTimeForHostTime(hostTimeNow()));
        status.setRecordingFileSize(m_session->numberOfBytesRecorded());
        status.setRecordingState(m_isPaused                    ? XRRecordingStatus::Paused
                                 : recordingHasCapturedMedia() ? XRRecordingStatus::Recording
                                                               : XRRecordingStatus::BeforeStartTime);
        if (XRSessionAudioRecorder* audio = m_session->audioRecorder()) {
            status.setIsRecordingSystemAudio(audio->isRecordingSystemAudio());
            status.setIsRecordingMicrophoneAudio(audio->isRecordingMicrophoneAudio());
            status.setSystemAudioDecibels(audio->systemAudioAverageDecibelsAcrossChannels());
            status.setMicrophoneAudioDecibels(audio->microphoneAverageDecibelsAcrossChannels());
            status.setSystemAudioMonitorDeviceUID(audio->systemAudioMonitorDeviceUID());
        }
        if (XRSessionCameraRecorder* camera = m_session->cameraRecorder())
            status.setIsRecordingCamera(camera->isRecording());
    }
    setRecordingStatus(status);
    // The status item throttles its own refreshes by time: it hears of every status.
    shell()->setStatusItemRecordingStatus(status);
    XRSessionAudioRecorder* audio = m_session ? m_session->audioRecorder() : nullptr;
    shell()->setStatusItemMonitorDevice(audio ? audio->systemAudioMonitorDeviceUID() : QString());
    postStatusIfShownDiffers(status);
}

void XRRecordingController::postStatusIfShownDiffers(const XRRecordingStatus& status)
{
    // Each post crosses the session bus and wakes the controls; ten a second that show the same second and the
    // same levels would do nothing there.
    const double hostNow = XRConvertHostTimeToSeconds(hostTimeNow());
    if (m_postedStatus && m_postedStatus->showsSameAs(status)
        && hostNow - m_postedStatusTime < kUnchangedStatusPostIntervalSeconds)
        return;
    m_postedStatus = status;
    m_postedStatusTime = hostNow;
    const QString name = platform::kApplicationBundleIdentifier + QStringLiteral(".recordingStatus");
    const QVariantMap userInfo{{QStringLiteral("recordingStatus"), status.dictionary()}};
    m_services.platform.postDistributed(name, userInfo);
}

bool XRRecordingController::movieBoundsWindowIsWanted() const
{
    return m_options && m_options->displayMovieBounds()
        && (m_options->cameraMode() == XRSessionOptions::XRCameraModeFixed || canWindowsBeInvisibleToCapture());
}

void XRRecordingController::showMovieBoundsWindow()
{
    if (!movieBoundsWindowIsWanted())
        return;
    const QRectF rect = m_options->globalCaptureRect();
    if (rect == m_options->screenFrame())
        return;  // a full-screen recording needs no frame
    interface()->showBoundsWindow(m_options->screenFrame(), rect);
    m_boundsWindowVisible = true;
}

void XRRecordingController::pauseRecording(std::function<void()> whenPaused)
{
    if (!isRecording() || m_isPaused)
        return;
    const std::uint64_t current = hostTimeNow();
    if (!m_session->clock()->canBePausedAtHostTime(current)) {
        shell()->beep();
        return;
    }
    m_isPaused = true;
    post(XRRecordingPausedNotification);
    const double currentSeconds = XRConvertHostTimeToSeconds(current);
    const std::uint64_t pauseAt = XRConvertSecondsToHostTime(currentSeconds + 0.5);
    MVLog(kMVLogLevelInfo, "-[XRRecordingController _pauseRecording] currently %f -- will pause at %llu (%f)",
          currentSeconds, static_cast<unsigned long long>(pauseAt), XRConvertHostTimeToSeconds(pauseAt));
    m_session->pauseAtHostTime(pauseAt);
    // The indicator appears when the recorders really pause, not at the request.
    fireOnceAfter(0.5, [this, whenPaused = std::move(whenPaused)] {
        MVLog(kMVLogLevelInfo, "-[XRRecordingController _pauseRecording] Showing Indication (%f)",
              XRConvertHostTimeToSeconds(hostTimeNow()));
        if (whenPaused)
            whenPaused();
        interface()->showPausedIndicator();
    });
}

void XRRecordingController::resumeRecording(std::function<void()> beforeResuming)
{
    if (!isRecording() || !m_isPaused)
        return;
    MVLog(kMVLogLevelInfo, "-[XRRecordingController _resumeRecording] %f -- showing indication",
          XRConvertHostTimeToSeconds(hostTimeNow()));
    interface()->showUnpausedIndicator();
    if (beforeResuming)
        beforeResuming();
    if (!m_session)
        return;  // the block may have ended the recording
    const double nowSeconds = XRConvertHostTimeToSeconds(hostTimeNow());
    const std::uint64_t resumeAt = XRConvertSecondsToHostTime(nowSeconds + 1.0);
    MVLog(kMVLogLevelInfo, "-[XRRecordingController _resumeRecording] now %f, will resume at %llu (%f)", nowSeconds,
          static_cast<unsigned long long>(resumeAt), XRConvertHostTimeToSeconds(resumeAt));
    m_isPaused = false;
    m_session->resumeAtHostTime(resumeAt);
    post(XRRecordingResumedNotification);
}

void XRRecordingController::changeCameraMode()
{
    if (!m_session || m_options->initialCameraMode() == XRSessionOptions::XRCameraModeFixed)
        return;
    const std::weak_ptr<XRRecordingSession> session = m_session;
    pauseRecording([this, session] {
        if (!isCurrent(session))
            return;
        interface()->showCameraSelection([this, session](std::int32_t mode, bool moveCursor) {
            if (!isCurrent(session))
                return;
            m_session->changeCameraMode(mode);
            resumeRecording([this, session, moveCursor] {
                if (moveCursor && isCurrent(session))
                    m_session->moveCursorToSuitCamera();
            });
        });
    });
}

// ---------------------------------------------------------------------------------------------------------------
// Stopping

void XRRecordingController::stopRecording()
{
    if (!m_session)
        return;
    // The session may report its end, and this controller release it, inside the calls below.
    const std::shared_ptr<XRRecordingSession> session = m_session;
    if (isAwaitingDelayedRecordingStart()) {
        MVLog(kMVLogLevelInfo, "-[XRRecordingController stopRecording] Stopping while awaiting delayed start.");
        endHold();
        invalidate(m_delayedRecordingTimer);
        interface()->hideIndicator();
        invalidate(m_scheduledStartTimer);
        session->stopRecording();
        tearDownAbortedRecording();
        return;
    }
    if (isStopping())
        return;
    m_phase = Phase::Stopping;
    MVLog(kMVLogLevelInfo, "-[XRRecordingController stopRecording]");
    if (isCountingDown())
        interface()->stopCountdown();
    invalidate(m_goIntoBackgroundTimer);
    invalidate(m_pickTimeAndStartRecordingTimer);
    invalidate(m_startCountdownTimer);
    session->stopRecording();
    releasePowerAssertions();
    interface()->hideBoundsWindow();
    m_boundsWindowVisible = false;
    const QString markup = platform::kApplicationBundleIdentifier + QStringLiteral(".sleepScreenMarkup");
    m_services.platform.postDistributed(markup, {});
    post(XRRecordingStoppedNotification);
    MVLog(kMVLogLevelInfo, "-[XRRecordingController stopRecording] did send stopped notification");
}

void XRRecordingController::abandonPreparation()
{
    if (!m_session || isRecording() || isStopping())
        return;
    MVLog(kMVLogLevelInfo, "-[XRRecordingController abandonPreparation]");
    const std::shared_ptr<XRRecordingSession> session = m_session;
    endHold();
    invalidate(m_delayedRecordingTimer);
    invalidate(m_scheduledStartTimer);
    interface()->hideIndicator();
    session->stopRecording();
    tearDownAbortedRecording();
}

void XRRecordingController::stopRecordingDueToError(const platform::Error& error)
{
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        auto alive = std::weak_ptr<bool>(m_alive);
        platform::DispatchQueue::main().async([this, alive, error] {
            if (auto a = alive.lock(); a && *a)
                stopRecordingDueToError(error);
        });
        return;
    }
    if (isStopping())
        return;
    if (!m_session) {
        // Nothing is recording any more: a late report of a recording that has ended.
        MVLog(kMVLogLevelWarning, "-[XRRecordingController stopRecordingDueToError:] no recording; dropping %s",
              text(error.description()).constData());
        return;
    }
    MVLog(kMVLogLevelError, "-[XRRecordingController stopRecordingDueToError:] %s", text(error.description()).constData());
    shell()->beep();
    stopRecording();
    if (!error)
        return;
    platform::Error shown = error;
    shown.setUserInfoValue(kEmailKey, true);
    if (error.domain() == platform::kApplicationErrorDomain
        && (error.code() == kErrorScreenChangedDuringCountdown || error.code() == kErrorScreenChangedWhileRecording)) {
        fireOnceAfter(1.5, [this] {
            shell()->displayRecord();
        });
    }
    shell()->presentErrorOnMainWindow(shown);
}

void XRRecordingController::recordingSessionStopDueToError(XRRecordingSession&, const platform::Error& error)
{
    stopRecordingDueToError(error);
}

void XRRecordingController::applicationDidChangeScreenParameters()
{
    MVLog(kMVLogLevelDetail, "-[XRRecordingController applicationDidChangeScreenParameters:]");
    if (startWaitingFor() == WaitingForScreenChange) {
        fireOnceAfter(1.0, [this] { releaseHeldStart(); });
        return;
    }
    if (!m_session || !m_options)
        return;
    const QRectF initial = m_options->initialScreenFrame();
    const QPointF centre(initial.x() + initial.width() / 2, initial.y() + initial.height() / 2);
    const std::optional<ScreenInfo> screen = screenWithPoint(centre);
    if (screen && screen->frame == initial) {
        MVLog(kMVLogLevelDetail, "-[XRRecordingController applicationDidChangeScreenParameters:] Screen appears "
                                 "unchanged, will set new screen on session screen options");
        m_options->setScreen(screen->displayID, screen->frame, m_options->globalCaptureRect(),
                             m_options->recordFullRetina(), m_options->captureScalePref());
        if (isRecording())
            m_session->screenRecorder()->screenDidChange();
        return;
    }
    const bool countingDown = isCountingDown();
    if (!countingDown && !isRecording())
        return;
    platform::Error error(platform::kApplicationErrorDomain,
                          countingDown ? kErrorScreenChangedDuringCountdown : kErrorScreenChangedWhileRecording,
                          {{platform::NSLocalizedDescriptionKey, kScreenChangedTitle},
                           {platform::NSLocalizedRecoverySuggestionErrorKey, kScreenChangedMessage},
                           {QStringLiteral("timestamp"), recordingStatus().recordingTime()}});
    if (countingDown)
        interface()->stopCountdown();
    MVLog(kMVLogLevelError, "-[XRRecordingController applicationDidChangeScreenParameters:] %s",
          text(error.description()).constData());
    stopRecordingDueToError(error);
}

void XRRecordingController::recordingSessionDidStopRecording(XRRecordingSession& ended, bool didRecordVideo)
{
    if (&ended != m_session.get())
        return;
    const std::shared_ptr<XRRecordingSession> session = m_session;
    m_phase = Phase::Idle;
    m_isPaused = false;
    m_skipCountdownThisTime = false;
    m_services.platform.unhideDesktop();
    shell()->hideRecordingControls();
    if (m_services.cameraPreview.isFloating())
        m_services.cameraPreview.start();

    std::optional<QVariant> movie;
    if (didRecordVideo) {
        MVLog(kMVLogLevelInfo, "XRRecordingSession did stop. Selecting movie");
        shell()->displayMovies();
        movie = m_services.library.finishMovie(session->recordingUUID(), session->movieFolderPath());
        if (movie)
            post(XRDidFinishRecordingMovieNotification, {{QStringLiteral("movie"), *movie}});
        else
            MVLog(kMVLogLevelError, "The movie that just finished recording was not loaded.");
    } else {
        MVLog(kMVLogLevelError, "XRRecordingSession did stop but did not get any video. Removing movie folder path: %s",
              text(session->movieFolderPath()).constData());
        session->deleteMovieFolder();
        shell()->displayRecord();
    }
    session->setDelegate(nullptr);
    m_session.reset();
    m_options.reset();
    invalidate(m_recordingUpdateTimer);
    updateRecordingStatus();
    shell()->showMainWindowFront();
    postRecordingEnded(didRecordVideo, movie, session->movieFolderPath());
}

void XRRecordingController::postRecordingEnded(bool didRecordVideo, const std::optional<QVariant>& movie,
                                               const QString& movieFolderPath)
{
    if (m_endAnnounced)
        return;
    m_endAnnounced = true;
    QVariantMap userInfo{{QStringLiteral("didRecordVideo"), didRecordVideo},
                         {QStringLiteral("movieFolderPath"), movieFolderPath}};
    if (movie)
        userInfo.insert(QStringLiteral("movie"), *movie);
    post(XRRecordingDidEndNotification, userInfo);
}
