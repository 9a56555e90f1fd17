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
        // A delayed start or a stop after a chosen time keeps to it: a coarse timer may fire 5 % early.
        m_timer->setTimerType(Qt::PreciseTimer);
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

namespace {

// The roles installed for the application; main thread only.
std::shared_ptr<XRRecordingInterface>& installedInterfaceSlot()
{
    static std::shared_ptr<XRRecordingInterface> slot = std::make_shared<XRRecordingInterfaceStandIn>();
    return slot;
}

std::shared_ptr<XRRecordingShell>& installedShellSlot()
{
    static std::shared_ptr<XRRecordingShell> slot = std::make_shared<XRRecordingShellStandIn>();
    return slot;
}

}  // namespace

void XRRecordingControllerServices::setInterface(std::shared_ptr<XRRecordingInterface> interface)
{
    installedInterfaceSlot() = interface ? std::move(interface) : std::make_shared<XRRecordingInterfaceStandIn>();
}

void XRRecordingControllerServices::setShell(std::shared_ptr<XRRecordingShell> shell)
{
    installedShellSlot() = shell ? std::move(shell) : std::make_shared<XRRecordingShellStandIn>();
}

std::shared_ptr<XRRecordingInterface> XRRecordingControllerServices::installedInterface()
{
    return installedInterfaceSlot();
}

std::shared_ptr<XRRecordingShell> XRRecordingControllerServices::installedShell()
{
    return installedShellSlot();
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
