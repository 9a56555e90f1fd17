#include "app/capture/session/XRRecordingControllerServices.h"

#include "app/capture/core/XRScreen.h"
#include "app/capture/session/XRCapturePermissions.h"
#include "app/capture/session/XRDesktopHiderProxy.h"
#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/support/XRHostTime.h"
#include "platform/DispatchQueue.h"
#include "platform/DistributedNotificationCenter.h"
#include "platform/Log.h"
#include "platform/PowerAssertions.h"

#include <QTimer>

#include <cmath>

namespace {

// A Qt timer on the main thread. It is deleted later rather than at once: it may be invalidated from inside its
// own timeout.
class QtControllerTimer : public XRControllerTimer
{
public:
    QtControllerTimer(double seconds, bool repeats, std::function<void()> fire) : m_timer(new QTimer())
    {
        m_timer->setSingleShot(!repeats);
        m_timer->setInterval(static_cast<int>(std::lround(seconds * 1000.0)));
        QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(fire));
        m_timer->start();
    }
    ~QtControllerTimer() override
    {
        m_timer->stop();
        m_timer->deleteLater();
    }
    void invalidate() override { m_timer->stop(); }

private:
    QTimer* m_timer;
};

// A capture permission request, answered as granted or refused with the refusal's error.
template <typename Request>
auto accessRequest(Request request)
{
    return [request](std::function<void(bool granted, const platform::Error&)> done) {
        request([done = std::move(done)](const platform::Error& error) { done(error.isNull(), error); });
    };
}

}  // namespace

XRRecordingControllerServices::Clock::Clock()
    : now([] { return QDateTime::currentDateTime(); })
    , hostTimeNow([] { return XRCurrentHostTime(); })
    , makeTimer([](double seconds, bool repeats, std::function<void()> fire) -> std::shared_ptr<XRControllerTimer> {
        return std::make_shared<QtControllerTimer>(seconds, repeats, std::move(fire));
    })
    , later([](std::function<void()> work) { platform::DispatchQueue::main().async(std::move(work)); })
{
}

XRRecordingControllerServices::Platform::Platform()
    : makeOptions([] { return std::make_shared<XRSessionScreenOptions>(); })
    , screens([] {
        std::vector<ScreenInfo> result;
        for (const XRScreen& screen : XRScreen::screens(nullptr))
            result.push_back({screen.displayID, screen.frame});
        return result;
    })
    , screenRecordingStatus([] { return capture::tessaro_authorizationStatusForScreen(); })
    , requestVideoAccess(accessRequest(&capture::tessaro_requestAccessForVideo))
    , requestAudioAccess(accessRequest(&capture::tessaro_requestAccessForAudio))
    , takePowerAssertion([](const QString& type, const QString& name) {
        return platform::PowerAssertions::shared().take(type, name);
    })
    , releasePowerAssertion([](std::uint32_t id) { platform::PowerAssertions::shared().release(id); })
    , declareUserActivity([](const QString&) { return platform::PowerAssertions::shared().declareUserActivity(); })
    , hideDesktopOnScreen([](const QRectF& screenFrame) { XRDesktopHiderProxy::hideDesktopOnScreen(screenFrame); })
    , unhideDesktop([] { XRDesktopHiderProxy::unhideDesktop(); })
    , postDistributed([](const QString& name, const QVariantMap& userInfo) {
        platform::DistributedNotificationCenter::defaultCenter().post(name, userInfo);
    })
{
}

XRRecordingControllerServices::Interface::Interface()
    : showScreenSelection([](std::shared_ptr<XRSessionOptions>, std::function<void(bool)> answer) { answer(true); })
    , startCountdown([](std::uint32_t, std::uint64_t* finishHostTime, std::function<void()> finished) {
        *finishHostTime = XRCurrentHostTime();
        platform::DispatchQueue::main().async(std::move(finished));
    })
    , isCountingDown([] { return false; })
    , stopCountdown([] {})
    , setIndicatorWaitingFor([](std::int64_t) {})
    , setIndicatorStartAt([](const QDateTime&) {})
    , showIndicator([] {})
    , hideIndicator([] {})
    , showPausedIndicator([] {})
    , showUnpausedIndicator([] {})
    , showBoundsWindow([](const QRectF&, const QRectF&) {})
    , setBoundsWindowRect([](const QRectF&) {})
    , hideBoundsWindow([] {})
    , showCameraSelection([](std::function<void(std::int32_t, bool)>) {})
    , isShowingKeyboardPermissionRequest([] { return false; })
{
}

XRRecordingControllerServices::Shell::Shell()
    : beep([] {})
    , presentErrorApplicationModal([](const platform::Error&) {})
    , presentErrorOnMainWindow([](const platform::Error&) {})
    , inputMonitoringAlertShouldDisplay([] { return false; })
    , runInputMonitoringAlert([] { return false; })
    , showScreenRecordingPermissionAlert([] {})
    , hideMainWindow([] {})
    , showMainWindowFront([] {})
    , displayRecord([] {})
    , displayMovies([] {})
    , hideApplication([] {})
    , unhideApplicationWithoutActivation([] {})
    , setStatusItemRecordingStatus([](const XRRecordingStatus&) {})
    , setStatusItemMonitorDevice([](const QString&) {})
    , showRecordingControls([](const QVariantMap&) {})
    , hideRecordingControls([] {})
    , controlsProcessId([] { return qint64(0); })
{
}

XRRecordingControllerServices::Library::Library()
    : finishMovie([](const QString& uuid, const QString&) -> std::optional<QVariant> {
        XRCapturedMovieManager& library = XRCapturedMovieManager::sharedInstance();
        library.reloadCapturedMovies();
        std::shared_ptr<XRCapturedMovie> movie = library.capturedMovieWithUUID(uuid);
        if (!movie)
            return std::nullopt;
        // The package is finished with its preview image and its options file, as the movies window expects.
        movie->quickLookImage();
        platform::Error error;
        if (const std::shared_ptr<XRCapturedMovieOptions> options = movie->options(); !options || !options->save(&error))
            MVLog(kMVLogLevelError, "XRRecordingController: the options of %s could not be saved: %s",
                  qUtf8Printable(movie->movieFolderPath()), qUtf8Printable(error.description()));
        return QVariant::fromValue(movie);
    })
{
}

XRRecordingControllerServices::CameraPreview::CameraPreview()
    : isFloating([] { return false; }), stop([] {}), start([] {})
{
}
