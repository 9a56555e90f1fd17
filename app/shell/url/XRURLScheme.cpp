#include "app/shell/url/XRURLScheme.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManager.h"
#include "app/shell/defaults/XRConsents.h"
#include "app/shell/url/XRNotificationWait.h"
#include "app/shell/url/XRURLParsing.h"
#include "app/shell/window/XRWindowController.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "foundation/ScreenAdditions.h"
#include "platform/Bundle.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/NotificationCenter.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

namespace {

QVariantMap errorReply(const QString& message)
{
    return {{QStringLiteral("error"), message}};
}

}  // namespace

struct XRURLScheme::Request
{
    XRURLRequest url;
    XRURLOrigin origin;
    std::shared_ptr<XRReplyOnce> reply;
};

XRURLScheme::Services::Services()
    : defaults(&platform::UserDefaultsStore::standard()),
      isRecording([] { return XRRecordingController::sharedInstance().isRecording(); }),
      startRecording([](bool skip, const QString& name) {
          XRRecordingController::sharedInstance().startRecordingSkippingAreaSelection(skip, name);
      }),
      stopRecording([] { XRRecordingController::sharedInstance().stopRecording(); }),
      movieNamed([](const QString& name) { return XRCapturedMovieManager::sharedInstance().capturedMovieWithName(name); }),
      exportMovie([](const std::shared_ptr<XRCapturedMovie>& movie, const QString& preset, const QUrl& destination,
                     platform::Error* error) -> std::shared_ptr<XRExport> {
          // The movies view exists once the window has loaded; a menu-bar-only start may not have loaded it.
          return XRWindowController::sharedInstance().moviesViewController()->exportMovie(movie, preset, destination, error);
      }),
      mainScreenFrame([]() -> std::optional<QRectF> {
          if (QScreen* screen = appkit::screenWithMenubar())
              return appkit::screenFrame(screen);
          return std::nullopt;
      }),
      isOnScreen([](QPointF point) { return appkit::screenWithPoint(point) != nullptr; }),
      devices([](platform::CaptureMediaType type) {
          return type == platform::CaptureMediaType::Audio ? platform::audioCaptureDevices()
                                                           : platform::videoCaptureDevices();
      }),
      desktopFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
{
    if (desktopFolder.isEmpty())
        desktopFolder = QDir(platform::homeFolder()).filePath(QStringLiteral("Desktop"));
}

XRURLScheme& XRURLScheme::shared()
{
    static XRURLScheme* scheme = new XRURLScheme(Services());
    return *scheme;
}

XRURLScheme::XRURLScheme(Services services) : m_services(std::move(services)) {}

QString XRURLScheme::startDescription(const QHash<QString, QString>& items)
{
    QStringList parts{items.contains(QStringLiteral("screencapturearea")) ? QStringLiteral("an area of your screen")
                                                                          : QStringLiteral("your screen")};
    if (items.value(QStringLiteral("recordsystemaudio")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        parts += QStringLiteral("the computer's sound");
    auto device = [&](const QString& key, const QString& kind) {
        const QString value = items.value(key);
        if (value.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
            parts += QStringLiteral("the default %1").arg(kind);
        else if (!value.isEmpty())
            parts += QStringLiteral("the %1 \u201c%2\u201d").arg(kind, value);
    };
    device(QStringLiteral("recordmicrophone"), QStringLiteral("microphone"));
    device(QStringLiteral("recordcamera"), QStringLiteral("camera"));
    QString text = parts.size() == 1 ? parts.first()
                                     : parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + parts.last();
    if (items.value(QStringLiteral("showcountdown")).compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        text += QStringLiteral(", without a countdown");
    return QStringLiteral("A link asks Tessaro to start recording %1.").arg(text);
}

void XRURLScheme::handleURL(const QString& text, XRURLOrigin origin, Reply reply)
{
    const std::optional<XRURLRequest> url = parseTessaroURL(text);
    if (!url || !isKnownCommand(url->command))
        return;
    auto request = std::make_shared<Request>(Request{*url, origin, std::make_shared<XRReplyOnce>(std::move(reply))});
    const bool needsConsent = origin == XRURLOrigin::Link && url->command != XRStopRecordingCommand
                              && !consents::linkCommandsAlwaysAllowed(*m_services.defaults);
    if (!needsConsent) {
        dispatch(request);
        return;
    }
    if (m_asking || !m_services.askConsent) {
        (*request->reply)(errorReply(m_asking ? QStringLiteral("Another link is waiting for an answer.")
                                              : QStringLiteral("The link was not allowed.")));
        return;
    }
    QString what;
    if (url->command == XRStartRecordingCommand) {
        what = startDescription(url->items);
    } else {
        const QString folder = url->has(QStringLiteral("destinationFolderPath")) ? url->item(QStringLiteral("destinationFolderPath"))
                                                                                 : m_services.desktopFolder;
        what = QStringLiteral("A link asks Tessaro to export the recording \u201c%1\u201d to \u201c%2\u201d.")
                   .arg(url->item(QStringLiteral("recordingName")),
                        QDir(folder).filePath(url->item(QStringLiteral("destinationFileName"))));
    }
    m_asking = true;
    m_services.askConsent(what, [this, request](XRLinkConsent consent) {
        m_asking = false;
        if (consent == XRLinkConsent::DontAllow) {
            (*request->reply)(errorReply(QStringLiteral("The link was not allowed.")));
            return;
        }
        if (consent == XRLinkConsent::AlwaysAllow)
            consents::setLinkCommandsAlwaysAllowed(true, *m_services.defaults);
        dispatch(request);
    });
}

void XRURLScheme::dispatch(const std::shared_ptr<Request>& request)
{
    if (request->url.command == XRStartRecordingCommand)
        startRecording(request);
    else if (request->url.command == XRStopRecordingCommand)
        stopRecording(request);
    else
        exportRecording(request);
}

void XRURLScheme::chooseDevice(const QString& value, platform::CaptureMediaType type, const QString& recordKey,
                               const QString& deviceKey, const QString& nameKey)
{
    platform::UserDefaultsStore& defaults = *m_services.defaults;
    if (value.isEmpty()) {
        defaults.setValue(recordKey, false);
        return;
    }
    const std::vector<platform::CaptureDevice> devices = m_services.devices(type);
    const platform::CaptureDevice* found = nullptr;
    if (value.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0) {
        found = devices.empty() ? nullptr : &devices.front();
    } else {
        for (const auto& device : devices)
            if (device.uniqueID == value) { found = &device; break; }
        if (!found)
            for (const auto& device : devices)
                if (device.localizedName.compare(value, Qt::CaseInsensitive) == 0) { found = &device; break; }
    }
    if (!found) {
        // The chosen device stays as it was; only recording from it is turned off.
        defaults.setValue(recordKey, false);
        return;
    }
    defaults.setValue(recordKey, true);
    defaults.setValue(deviceKey, found->uniqueID);
    defaults.setValue(nameKey, found->localizedName);
}

void XRURLScheme::startRecording(const std::shared_ptr<Request>& request)
{
    const XRURLRequest& url = request->url;
    platform::UserDefaultsStore& defaults = *m_services.defaults;
    defaults.setValue(QStringLiteral("cameraMode"), cameraModeFromItem(url.item(QStringLiteral("screenCaptureMode"))));
    defaults.setValue(QStringLiteral("recordFullRetinaResolution"), boolItem(url, QStringLiteral("screenCaptureRetina"), true));
    defaults.setValue(QStringLiteral("captureScale"), captureScaleFromValue(url.item(QStringLiteral("screenCaptureScale"))));
    defaults.setValue(QStringLiteral("showCameraBounds"), boolItem(url, QStringLiteral("showRecordingArea"), false));
    defaults.setValue(QStringLiteral("captureRate"), captureRateFromValue(url.item(QStringLiteral("screenCaptureMaxRate"))));
    defaults.setValue(QStringLiteral("recordSystemAudio"), boolItem(url, QStringLiteral("recordSystemAudio"), false));
    chooseDevice(url.item(QStringLiteral("recordMicrophone")), platform::CaptureMediaType::Audio,
                 QStringLiteral("recordMicrophoneInput"), QStringLiteral("chosenMicrophoneDevice"),
                 QStringLiteral("chosenMicrophoneDeviceName"));
    chooseDevice(url.item(QStringLiteral("recordCamera")), platform::CaptureMediaType::Video,
                 QStringLiteral("recordCameraInput"), QStringLiteral("chosenCameraDevice"),
                 QStringLiteral("chosenCameraDeviceName"));
    defaults.setValue(QStringLiteral("showCountdownBeforeRecording"), boolItem(url, QStringLiteral("showCountdown"), true));
    const QString name = url.item(QStringLiteral("recordingName"));

    bool skipArea = false;
    QString failure;
    if (url.has(QStringLiteral("screenCaptureArea"))) {
        skipArea = true;
        const QString area = url.item(QStringLiteral("screenCaptureArea"));
        QRectF rect;
        if (area.compare(QLatin1String("main.fullScreen"), Qt::CaseInsensitive) == 0) {
            rect = m_services.mainScreenFrame().value_or(QRectF());
        } else {
            rect = platform::KeyedUnarchiver::rectFromString(area);
            if (!m_services.isOnScreen(rect.topLeft()))  // y up: the rectangle's origin is its lower-left corner
                failure = QStringLiteral("Could not find specified screen capture area");
        }
        defaults.setValue(QStringLiteral("screenSelectionRect"), platform::KeyedArchiver::stringFromRect(rect));
    }
    platform::NotificationCenter::defaultCenter().post(XRSomethingDidChangeChosenRecordingDevicesNotificationName);
    if (!failure.isEmpty()) {
        (*request->reply)(errorReply(failure));
        return;
    }
    m_services.startRecording(skipArea, name);
    (*request->reply)(QVariantMap());
}

void XRURLScheme::stopRecording(const std::shared_ptr<Request>& request)
{
    if (!m_services.isRecording()) {
        (*request->reply)(errorReply(QStringLiteral("Tessaro is not recording.")));
        return;
    }
    // Every ending is announced, with a movie or without: without one the wait ends at once with the error.
    waitForNotification(
        XRRecordingDidEndNotification, m_services.stopTimeoutMs,
        [](const platform::Notification& notification) -> std::optional<QVariantMap> {
            const auto movie = notification.userInfo().value(QStringLiteral("movie")).value<std::shared_ptr<XRCapturedMovie>>();
            if (movie)
                return QVariantMap{{QStringLiteral("recordingName"), movie->name()}};
            return errorReply(QStringLiteral("The recording did not stop as expected."));
        },
        errorReply(QStringLiteral("The recording did not stop as expected.")), request->reply);
    m_services.stopRecording();
}

void XRURLScheme::exportRecording(const std::shared_ptr<Request>& request)
{
    const XRURLRequest& url = request->url;
    const QString recordingName = url.item(QStringLiteral("recordingName"));
    const QString presetName = url.item(QStringLiteral("presetName"));
    const QString fileName = url.item(QStringLiteral("destinationFileName"));
    if (recordingName.isEmpty())
        return (*request->reply)(errorReply(QStringLiteral("The recording name is required.")));
    if (presetName.isEmpty())
        return (*request->reply)(errorReply(QStringLiteral("The preset name is required.")));
    if (fileName.isEmpty())
        return (*request->reply)(errorReply(QStringLiteral("The destination file name is required.")));
    const QString folder = url.has(QStringLiteral("destinationFolderPath")) ? url.item(QStringLiteral("destinationFolderPath"))
                                                                            : m_services.desktopFolder;
    // The engine replaces what stands at the destination: only a plain file name in an existing folder.
    if (const QString problem = destinationProblem(folder, fileName); !problem.isEmpty())
        return (*request->reply)(errorReply(problem));
    const QString path = QDir(folder).filePath(fileName);

    const std::shared_ptr<XRCapturedMovie> movie = m_services.movieNamed(recordingName);
    if (!movie)
        return (*request->reply)(errorReply(QStringLiteral("The recording could not be found.")));
    platform::Error error;
    const std::shared_ptr<XRExport> record = m_services.exportMovie(movie, presetName, QUrl::fromLocalFile(path), &error);
    if (!record)
        return (*request->reply)(errorReply(error.localizedDescription()));
    const QVariantMap success{{QStringLiteral("destinationFilePath"), path}};
    if (!boolItem(url, QStringLiteral("waitForExportToFinish"), false))
        return (*request->reply)(success);

    const XRExport* watched = record.get();
    const platform::Error timedOut(platform::kApplicationErrorDomain, -1,
                                   {{platform::NSLocalizedDescriptionKey, QStringLiteral("The export did not finish in time.")}});
    waitForNotification(
        XRExportDidFinishNotificationName, m_services.exportTimeoutMs,
        [watched, record, success](const platform::Notification& notification) -> std::optional<QVariantMap> {
            if (notification.object() != watched)
                return std::nullopt;
            platform::Error failure = notification.userInfo().value(XRExportDidFinishErrorKey).value<platform::Error>();
            if (failure.isNull() && record->isCancelled())
                failure = platform::Error(platform::NSCocoaErrorDomain, 3072,
                                          {{platform::NSLocalizedDescriptionKey, QStringLiteral("The export was cancelled.")}});
            if (!failure.isNull())
                return QVariantMap{{QStringLiteral("error"), archivedExportError(failure)}};
            return success;
        },
        QVariantMap{{QStringLiteral("error"), archivedExportError(timedOut)}}, request->reply);
}

QByteArray archivedExportError(const platform::Error& error)
{
    QVariantMap fields{{QStringLiteral("domain"), error.domain()}, {QStringLiteral("code"), error.code()}};
    for (const QString& key : {platform::NSLocalizedDescriptionKey, platform::NSLocalizedFailureReasonErrorKey,
                               platform::NSLocalizedRecoverySuggestionErrorKey}) {
        const QString text = error.userInfo().value(key).toString();
        if (!text.isEmpty())
            fields.insert(key, text);
    }
    return platform::KeyedArchiver::archivedData(fields, nullptr);
}
