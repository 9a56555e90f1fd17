#include "app/capture/session/XRCaptureServices.h"

#include "app/capture/session/PLDiskSpaceChecker.h"
#include "app/capture/input/XRInputMonitor.h"
#include "app/capture/input/XRPointerTrack.h"
#include "app/capture/recorder/XRSessionClassicScreenRecorder.h"
#include "app/store/events/XREventRecorder.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "platform/Bundle.h"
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
    installInputFeed();
    observeScreenChanges([] { XRRecordingController::sharedInstance().applicationDidChangeScreenParameters(); });
    observeControlsRequests(XRRecordingController::sharedInstance());
}
