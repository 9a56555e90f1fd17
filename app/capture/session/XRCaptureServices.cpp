#include "app/capture/session/XRCaptureServices.h"

#include "app/capture/session/PLDiskSpaceChecker.h"
#include "app/capture/session/XRCapturePermissions.h"
#include "app/capture/session/XRDesktopHiderProxy.h"
#include "app/capture/input/XRInputMonitor.h"
#include "app/capture/input/XRPointerTrack.h"
#include "app/capture/recorder/XRSessionClassicScreenRecorder.h"
#include "app/capture/session/XRSessionScreenOptions.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/events/XREventRecorder.h"
#include "app/store/support/XRHostTime.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/PowerAssertions.h"
#include "platform/X11ScreenWatcher.h"

#include <QStringList>
#include <QUrl>

namespace {

// The pointer and the screen changes share one X connection, opened on first use; null without an X server.
platform::X11ScreenWatcher* screenWatcher()
{
    static std::unique_ptr<platform::X11ScreenWatcher> watcher = [] {
        platform::Error error;
        std::unique_ptr<platform::X11ScreenWatcher> opened = platform::X11ScreenWatcher::open(&error);
        if (!opened)
            MVLog(kMVLogLevelWarning, "XRCaptureServices: no screen watch: %s", qUtf8Printable(error.description()));
        return opened;
    }();
    return watcher.get();
}

}  // namespace

XRRecordingSession::Services XRCaptureServices::sessionServices(std::function<void(const platform::Error&)> stopDueToError)
{
    XRRecordingSession::Services services;
    services.makeScreenRecorder = [stopDueToError](const QString& folder, XRRecordingSession::RecorderDelegate delegate)
        -> std::unique_ptr<XRSessionScreenRecorder> {
        return std::make_unique<XRSessionClassicScreenRecorder>(folder, std::move(delegate), stopDueToError);
    };
    services.mouseLocation = [] {
        platform::X11ScreenWatcher* watcher = screenWatcher();
        return watcher ? watcher->pointerLocation() : QPointF();
    };
    services.warpPointer = [](QPointF location) {
        if (platform::X11ScreenWatcher* watcher = screenWatcher())
            watcher->warpPointer(location);
    };
    services.observeWillSleep = [](std::function<void()> willSleep) {
        return platform::PowerAssertions::shared().observeWillSleep(std::move(willSleep));
    };
    services.makeDiskSpaceChecker = [](const QString& volumePath, std::uint64_t minimumBytes) {
        return std::unique_ptr<XRSessionDiskSpaceChecker>(
            PLDiskSpaceChecker::checkerForVolume(QUrl::fromLocalFile(volumePath), minimumBytes));
    };
    return services;
}

XRRecordingController::Services XRCaptureServices::controllerServices()
{
    XRRecordingController::Services services;
    services.makeOptions = [] { return std::make_shared<XRSessionScreenOptions>(); };
    services.takePowerAssertion = [](const QString& type, const QString& name) {
        return platform::PowerAssertions::shared().take(type, name);
    };
    services.releasePowerAssertion = [](std::uint32_t id) { platform::PowerAssertions::shared().release(id); };
    services.declareUserActivity = [](const QString&) { return platform::PowerAssertions::shared().declareUserActivity(); };
    // Until the area-selection window exists, the stored area (or the default one) is recorded as it stands.
    services.showScreenSelection = [](std::shared_ptr<XRSessionOptions>, std::function<void(bool)> answer) {
        answer(true);
    };
    // Until the countdown window exists, the countdown is over as soon as it begins.
    services.startCountdown = [](std::uint32_t, std::uint64_t* finishHostTime, std::function<void()> finished) {
        *finishHostTime = XRCurrentHostTime();
        platform::DispatchQueue::main().async(std::move(finished));
    };
    services.screenRecordingStatus = [] { return capture::tessaro_authorizationStatusForScreen(); };
    services.requestVideoAccess = [](std::function<void(bool, const platform::Error&)> done) {
        capture::tessaro_requestAccessForVideo([done](const platform::Error& error) { done(error.isNull(), error); });
    };
    services.requestAudioAccess = [](std::function<void(bool, const platform::Error&)> done) {
        capture::tessaro_requestAccessForAudio([done](const platform::Error& error) { done(error.isNull(), error); });
    };
    services.hideDesktopOnScreen = [](const QRectF& screenFrame) { XRDesktopHiderProxy::hideDesktopOnScreen(screenFrame); };
    services.unhideDesktop = [] { XRDesktopHiderProxy::unhideDesktop(); };
    services.finishMovie = [](const QString& uuid, const QString&) -> std::optional<QVariant> {
        XRCapturedMovieManager& library = XRCapturedMovieManager::sharedInstance();
        library.reloadCapturedMovies();
        std::shared_ptr<XRCapturedMovie> movie = library.capturedMovieWithUUID(uuid);
        if (!movie)
            return std::nullopt;
        // The package is finished with its preview image and its options file, as the movies window expects.
        movie->quickLookImage();
        platform::Error error;
        if (const std::shared_ptr<XRCapturedMovieOptions> options = movie->options(); !options || !options->save(&error))
            MVLog(kMVLogLevelError, "XRCaptureServices: the options of %s could not be saved: %s",
                  qUtf8Printable(movie->movieFolderPath()), qUtf8Printable(error.description()));
        return QVariant::fromValue(movie);
    };
    return services;
}

bool XRCaptureServices::keyboardEventsWanted()
{
    const std::shared_ptr<XRKeyboardOptions> options = XRKeyboardOptions::optionsFromUserDefaults();
    return options && options->showKeyboardEvents();
}

void XRCaptureServices::installInputFeed()
{
    XRInputMonitor::installEventRecorderServices();
    // Without an X server the input devices give the clicks; the screen stream's pointer places them.
    XRInputMonitor::setPointerLocationSource(XRPointerTrack::locationSource());
    XREventRecorder::Services services = XREventRecorder::services();
    services.installMonitorHandler = [](platform::Error* error) {
        XRInputMonitor& monitor = XRInputMonitor::shared();
        monitor.setRecordsKeyCharacters(keyboardEventsWanted());
        return monitor.installMonitorHandler(error);
    };
    XREventRecorder::setServices(std::move(services));
}

std::function<void()> XRCaptureServices::observeControlsRequests(XRRecordingController& controller)
{
    platform::DistributedNotificationCenter& center = platform::DistributedNotificationCenter::defaultCenter();
    std::vector<platform::ObserverToken> tokens;
    for (const char* request : {".controls.start", ".controls.stop", ".controls.pause", ".controls.resume"}) {
        tokens.push_back(center.addObserver(platform::kApplicationBundleIdentifier + QLatin1String(request), QString(),
                                            [&controller](const platform::DistributedNotification& notification) {
                                                controller.distantControlsAction(notification.name,
                                                                                 notification.senderPid);
                                            }));
    }
    return [tokens] {
        for (const platform::ObserverToken& token : tokens)
            platform::DistributedNotificationCenter::defaultCenter().removeObserver(token);
    };
}

std::function<void()> XRCaptureServices::observeScreenChanges(std::function<void()> changed)
{
    platform::X11ScreenWatcher* watcher = screenWatcher();
    if (!watcher)
        return nullptr;
    watcher->setScreensChangedHandler(std::move(changed));
    return [] {
        if (platform::X11ScreenWatcher* w = screenWatcher())
            w->setScreensChangedHandler(nullptr);
    };
}

void XRCaptureServices::installDefaults()
{
    XRRecordingSession::setServices(sessionServices(
        [](const platform::Error& error) { XRRecordingController::sharedInstance().stopRecordingDueToError(error); }));
    XRRecordingController::setDefaultServices(controllerServices());
    installInputFeed();
    observeScreenChanges([] { XRRecordingController::sharedInstance().applicationDidChangeScreenParameters(); });
    observeControlsRequests(XRRecordingController::sharedInstance());
}
