#pragma once

// The tessaro: URL commands: startRecording, stopRecording and exportRecording. Each handled command gets
// exactly one reply (a dictionary, see XRURLParsing.h); other commands and other schemes get none.
//
// Where a command comes from decides what it may do at once. The automation programs call the session bus
// method directly and act without asking. A link that a browser or xdg-open handed over is outside input: a
// start or an export runs only once the user allowed it ("Don't Allow", "Allow Once", "Always Allow"), and it
// is asked before any setting is written; a stop is never asked about. One question shows at a time.
//
// Waits never block a thread: a stop ends on the recording's end (5 s at most), a waited export on its
// record's finish (18,000 s at most), a cancelled export being a failure.
//
// Main thread only; replies are delivered on the main thread.

#include "platform/CaptureDevices.h"
#include "platform/Error.h"
#include "platform/UserDefaultsStore.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class XRCapturedMovie;
class XRExport;

inline const QString XRSomethingDidChangeChosenRecordingDevicesNotificationName =
    QStringLiteral("XRSomethingDidChangeChosenRecordingDevicesNotificationName");

enum class XRURLOrigin {
    Automation,  // the session-bus method of the automation programs
    Link,        // a link opened by another program (browser, xdg-open)
};

enum class XRLinkConsent { DontAllow, AllowOnce, AlwaysAllow };

class XRURLScheme
{
public:
    using Reply = std::function<void(const QVariantMap& reply)>;

    struct Services
    {
        Services();  // the application's recording controller, library, main window and devices
        platform::UserDefaultsStore* defaults = nullptr;
        std::function<bool()> isRecording;
        std::function<void(bool skipAreaSelection, const QString& suggestedName)> startRecording;
        std::function<void()> stopRecording;
        std::function<std::shared_ptr<XRCapturedMovie>(const QString& name)> movieNamed;
        std::function<std::shared_ptr<XRExport>(const std::shared_ptr<XRCapturedMovie>&, const QString& preset,
                                                const QUrl& destination, platform::Error*)>
            exportMovie;
        // The main screen's frame in global coordinates (y up); none without a screen.
        std::function<std::optional<QRectF>()> mainScreenFrame;
        std::function<bool(QPointF)> isOnScreen;
        // The devices of a kind, the default first.
        std::function<std::vector<platform::CaptureDevice>(platform::CaptureMediaType)> devices;
        // Asks the user about a linked command; `what` says what it would record or write.
        std::function<void(const QString& what, std::function<void(XRLinkConsent)>)> askConsent;
        QString desktopFolder;
        int stopTimeoutMs = 5000;
        qint64 exportTimeoutMs = 18000LL * 1000;
    };

    static XRURLScheme& shared();
    explicit XRURLScheme(Services services);

    void setConsentQuestion(std::function<void(const QString& what, std::function<void(XRLinkConsent)>)> ask)
    {
        m_services.askConsent = std::move(ask);
    }

    // Handles the text; `reply` is called once for a handled command, never for others.
    void handleURL(const QString& text, XRURLOrigin origin, Reply reply);

    // Stores the device a value names ("default", a unique id, then a name) and turns recording it on; a value
    // that names none (or none at all) turns it off and keeps the chosen device.
    void chooseDevice(const QString& value, platform::CaptureMediaType type, const QString& recordKey,
                      const QString& deviceKey, const QString& nameKey);
    const Services& services() const { return m_services; }

    // What a linked start or export would do, as the consent question names it.
    static QString startDescription(const QHash<QString, QString>& items);

private:
    struct Request;
    void dispatch(const std::shared_ptr<Request>& request);
    void startRecording(const std::shared_ptr<Request>& request);
    void stopRecording(const std::shared_ptr<Request>& request);
    void exportRecording(const std::shared_ptr<Request>& request);

    Services m_services;
    bool m_asking = false;
};

// The archived form of a waited export's error: a keyed archive of {"domain", "code", and the description,
// failure reason and recovery suggestion when present}.
QByteArray archivedExportError(const platform::Error& error);
