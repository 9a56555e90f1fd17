#include "app/shell/intents/XRIntents.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManager.h"
#include "app/shell/url/XRNotificationWait.h"
#include "app/shell/url/XRURLParsing.h"
#include "app/shell/window/XRWindowController.h"
#include "app/store/library/XRCapturedMovie.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/UserDefaultsStore.h"

#include <QDir>
#include <QUrl>

namespace {

bool has(const QVariantMap& p, const char* key)
{
    return p.contains(QLatin1String(key)) && !p.value(QLatin1String(key)).isNull();
}

QString text(const QVariantMap& p, const char* key)
{
    return p.value(QLatin1String(key)).toString();
}

}  // namespace

XRIntents::Services::Services()
    : displayMovies([] { XRWindowController::sharedInstance().displayMovies(); }),
      selectMovie([](const std::shared_ptr<XRCapturedMovie>& movie) {
          return XRWindowController::sharedInstance().moviesViewController()->selectMovie(movie);
      }),
      applyMovieSettingsPreset([](const QString& name) {
          return XRWindowController::sharedInstance().moviesViewController()->applyMovieSettingsPresetToSelectedMovie(name);
      }),
      activate([] { XRWindowController::sharedInstance().showWindow(); })
{
}

XRIntents::XRIntents(Services services) : m_services(std::move(services)), m_scheme(m_services.scheme) {}

XRIntents& XRIntents::shared()
{
    static XRIntents* intents = new XRIntents(Services());
    return *intents;
}

std::optional<int> XRIntents::cameraModeFromIntent(qint64 value)
{
    switch (value) {
    case 0:
    case 1: return 0;
    case 2: return 2;
    case 3: return 1;
    case 4: return 3;
    default: return std::nullopt;
    }
}

QVariantMap XRIntents::intentMovie(const std::shared_ptr<XRCapturedMovie>& movie)
{
    return {{QStringLiteral("identifier"), movie->identifier()},
            {QStringLiteral("displayString"), movie->name()},
            {QStringLiteral("movieName"), movie->name()}};
}

std::shared_ptr<XRCapturedMovie> XRIntents::movieOf(const QVariantMap& p, bool* given) const
{
    QString name = p.value(QStringLiteral("movie")).toMap().value(QStringLiteral("movieName")).toString();
    if (name.isEmpty())
        name = text(p, "movieName");
    *given = !name.isEmpty();
    return *given ? m_services.scheme.movieNamed(name) : nullptr;
}

void XRIntents::handle(const QString& intent, const QVariantMap& p, Reply reply)
{
    bool given = false;
    if (intent == QLatin1String("StartRecording"))
        return startRecording(p, reply);
    if (intent == QLatin1String("StopRecording"))
        return stopRecording(reply);
    if (intent == QLatin1String("ExportMovie"))
        return exportMovie(p, reply);
    if (intent == QLatin1String("GetMovie")) {
        const auto movie = movieOf(p, &given);
        if (!given)
            return reply(kFailure, {});
        if (!movie)
            return reply(kCustom100, {});
        return reply(kSuccess, {{QStringLiteral("movie"), intentMovie(movie)}});
    }
    if (intent == QLatin1String("OpenMovie") || intent == QLatin1String("SetMovieSettings")) {
        const auto movie = movieOf(p, &given);
        if (!given)
            return reply(kFailure, {});
        if (!movie)
            // A settings preset must not land on whatever else happens to be selected.
            return reply(intent == QLatin1String("OpenMovie") ? kCustom100 : kFailure, {});
        m_services.displayMovies();
        m_services.selectMovie(movie);
        if (intent == QLatin1String("SetMovieSettings"))
            m_services.applyMovieSettingsPreset(text(p, "presetName"));
        m_services.activate();
        return reply(kSuccess, {});
    }
    reply(kFailure, {});
}

void XRIntents::startRecording(const QVariantMap& p, const Reply& reply)
{
    platform::UserDefaultsStore& defaults = *m_services.scheme.defaults;
    if (const auto mode = cameraModeFromIntent(has(p, "screenCaptureMode") ? p.value(QStringLiteral("screenCaptureMode")).toLongLong() : -1))
        defaults.setValue(QStringLiteral("cameraMode"), *mode);
    defaults.setValue(QStringLiteral("recordFullRetinaResolution"),
                      has(p, "screenCaptureRetina") ? p.value(QStringLiteral("screenCaptureRetina")).toBool() : true);
    defaults.setValue(QStringLiteral("captureRate"), captureRateFromNumber(p.value(QStringLiteral("screenCaptureMaxRate")).toLongLong()));
    const qint64 scale = p.value(QStringLiteral("screenCaptureScale")).toLongLong();
    defaults.setValue(QStringLiteral("captureScale"), scale == 0 ? 1.0 : captureScaleFromNumber(scale));
    m_scheme.chooseDevice(text(p, "recordMicrophone"), platform::CaptureMediaType::Audio, QStringLiteral("recordMicrophoneInput"),
                          QStringLiteral("chosenMicrophoneDevice"), QStringLiteral("chosenMicrophoneDeviceName"));
    m_scheme.chooseDevice(text(p, "recordCamera"), platform::CaptureMediaType::Video, QStringLiteral("recordCameraInput"),
                          QStringLiteral("chosenCameraDevice"), QStringLiteral("chosenCameraDeviceName"));
    defaults.setValue(QStringLiteral("showCountdownBeforeRecording"),
                      has(p, "showCountdown") ? p.value(QStringLiteral("showCountdown")).toBool() : true);
    bool skipArea = false;
    const qint64 choice = p.value(QStringLiteral("screenCaptureAreaChoice")).toLongLong();
    const QRectF main = m_services.scheme.mainScreenFrame().value_or(QRectF());
    if (choice == 2) {
        defaults.setValue(QStringLiteral("screenSelectionRect"), platform::KeyedArchiver::stringFromRect(main));
        skipArea = true;
    } else if (choice == 3 && !text(p, "screenCaptureArea").isEmpty()) {
        const QRectF area = platform::KeyedUnarchiver::rectFromString(text(p, "screenCaptureArea"));
        if (!m_services.scheme.isOnScreen(area.topLeft()))
            return reply(kCustom100, {});
        defaults.setValue(QStringLiteral("screenSelectionRect"), platform::KeyedArchiver::stringFromRect(area));
        skipArea = true;
    } else if (choice == 3) {
        // The interactive selection stays, preset to the main screen.
        defaults.setValue(QStringLiteral("screenSelectionRect"), platform::KeyedArchiver::stringFromRect(main));
    }
    platform::NotificationCenter::defaultCenter().post(XRSomethingDidChangeChosenRecordingDevicesNotificationName);
    m_services.scheme.startRecording(skipArea, text(p, "movieName"));
    reply(kSuccess, {});
}

void XRIntents::stopRecording(const Reply& reply)
{
    if (!m_services.scheme.isRecording())
        return reply(kCustom100, {});
    auto once = std::make_shared<XRReplyOnce>([reply](const QVariantMap& value) {
        reply(value.value(QStringLiteral("code")).toInt(), value.value(QStringLiteral("properties")).toMap());
    });
    waitForNotification(
        XRRecordingDidEndNotification, m_services.scheme.stopTimeoutMs,
        [](const platform::Notification& n) -> std::optional<QVariantMap> {
            const auto movie = n.userInfo().value(QStringLiteral("movie")).value<std::shared_ptr<XRCapturedMovie>>();
            if (!movie)
                return QVariantMap{{QStringLiteral("code"), kFailure}};
            return QVariantMap{{QStringLiteral("code"), kSuccess},
                               {QStringLiteral("properties"), QVariantMap{{QStringLiteral("movieName"), movie->name()},
                                                                          {QStringLiteral("movie"), intentMovie(movie)}}}};
        },
        QVariantMap{{QStringLiteral("code"), kFailure}}, once);
    m_services.scheme.stopRecording();
}

void XRIntents::exportMovie(const QVariantMap& p, const Reply& reply)
{
    bool given = false;
    const auto movie = movieOf(p, &given);
    const QString folder = has(p, "destinationFolderPath") ? text(p, "destinationFolderPath") : m_services.scheme.desktopFolder;
    const QString movieName = p.value(QStringLiteral("movie")).toMap().value(QStringLiteral("movieName")).toString();
    const QString name = has(p, "destinationName") ? text(p, "destinationName") : movieName;
    if (!destinationProblem(folder, name).isEmpty())
        return reply(kFailure, {});
    if (!movie)
        return reply(kCustom100, {});
    const QString path = QDir(folder).filePath(name);
    platform::Error error;
    const std::shared_ptr<XRExport> record = m_services.scheme.exportMovie(movie, text(p, "presetName"), QUrl::fromLocalFile(path), &error);
    if (!record)
        return reply(kCustom101, {});
    const QVariantMap success{{QStringLiteral("code"), kSuccess},
                              {QStringLiteral("properties"), QVariantMap{{QStringLiteral("destinationFile"), path}}}};
    auto once = std::make_shared<XRReplyOnce>([reply](const QVariantMap& value) {
        reply(value.value(QStringLiteral("code")).toInt(), value.value(QStringLiteral("properties")).toMap());
    });
    if (!p.value(QStringLiteral("waitForExportToFinish")).toBool())
        return (*once)(success);
    const XRExport* watched = record.get();
    waitForNotification(
        XRExportDidFinishNotificationName, m_services.scheme.exportTimeoutMs,
        [watched, record, success](const platform::Notification& n) -> std::optional<QVariantMap> {
            if (n.object() != watched)
                return std::nullopt;
            const bool failed = !n.userInfo().value(XRExportDidFinishErrorKey).value<platform::Error>().isNull() || record->isCancelled();
            return failed ? QVariantMap{{QStringLiteral("code"), kFailure}} : success;
        },
        QVariantMap{{QStringLiteral("code"), kFailure}}, once);
}
