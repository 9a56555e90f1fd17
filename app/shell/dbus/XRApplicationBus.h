#pragma once

// The application's presence on the session bus: the name org.tessaro.Tessaro (one instance per session), and
// at /org/tessaro/Tessaro the interfaces org.freedesktop.Application (a second launch hands over its links,
// recording packages and desktop actions), org.tessaro.Tessaro.Automation (HandleURL, for the automation
// programs) and org.tessaro.Tessaro.Intents.
//
// Main thread only.

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>

inline const QString XRBusName = QStringLiteral("org.tessaro.Tessaro");
inline const QString XRBusPath = QStringLiteral("/org/tessaro/Tessaro");
inline const QString XRAutomationInterface = QStringLiteral("org.tessaro.Tessaro.Automation");
inline const QString XRIntentsInterface = QStringLiteral("org.tessaro.Tessaro.Intents");

class XRApplicationBus : public QObject
{
    Q_OBJECT
public:
    struct Handlers
    {
        std::function<void()> activate;
        // Links and package paths (as file: URLs or plain paths) a browser, a file manager or a second launch
        // handed over.
        std::function<void(const QStringList& uris)> open;
        std::function<void(const QString& action)> activateAction;
        // The automation command; `reply` takes the reply text, or an error message when it could not be
        // delivered. Never called back for a command that gets no reply.
        std::function<void(const QString& url, std::function<void(bool ok, const QString& text)> reply)> handleURL;
        // An intent by name, its parameters; `reply` takes the response code and properties.
        std::function<void(const QString& intent, const QVariantMap& parameters,
                           std::function<void(int code, const QVariantMap& properties)> reply)>
            handleIntent;
    };

    // Claims the bus name and serves the interfaces. False when another instance holds the name (or there is
    // no session bus; then *noBus is set).
    bool claim(Handlers handlers, bool* noBus = nullptr);

    // From a second launch: hands the arguments to the instance that holds the name. Links and paths go to
    // Open, "--action=NAME" to ActivateAction, nothing to Activate. False when the call failed.
    static bool forwardToRunningInstance(const QStringList& arguments);
    // The links and files among launch arguments (without the program name), as URIs: a path becomes an
    // absolute file URL; "--name" options and the defaults' "-key value" pairs are not links, nor is the value
    // of such a pair (a "-moviesFolderPath /some/folder" opens nothing).
    static QStringList launchURIs(const QStringList& arguments);

    const Handlers& handlers() const { return m_handlers; }

private:
    Handlers m_handlers;
};

class XRFreedesktopApplicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit XRFreedesktopApplicationAdaptor(XRApplicationBus* bus) : QDBusAbstractAdaptor(bus), m_bus(bus) {}

public slots:
    void Activate(const QVariantMap& platformData);
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData);

private:
    XRApplicationBus* m_bus;
};

class XRAutomationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tessaro.Tessaro.Automation")
public:
    explicit XRAutomationAdaptor(XRApplicationBus* bus) : QDBusAbstractAdaptor(bus), m_bus(bus) {}

public slots:
    QString HandleURL(const QString& url, const QDBusMessage& message);

private:
    XRApplicationBus* m_bus;
};

class XRIntentsAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tessaro.Tessaro.Intents")
public:
    explicit XRIntentsAdaptor(XRApplicationBus* bus) : QDBusAbstractAdaptor(bus), m_bus(bus) {}

public slots:
    int StartRecording(const QVariantMap& parameters, const QDBusMessage& message, QVariantMap& properties);
    int StopRecording(const QVariantMap& parameters, const QDBusMessage& message, QVariantMap& properties);
    int ExportMovie(const QVariantMap& parameters, const QDBusMessage& message, QVariantMap& properties);
    int GetMovie(const QVariantMap& parameters, const QDBusMessage& message, QVariantMap& properties);
    int OpenMovie(const QVariantMap& parameters, const QDBusMessage& message, QVariantMap& properties);
    int SetMovieSettings(const QVariantMap& parameters, const QDBusMessage& message, QVariantMap& properties);

private:
    int handle(const QString& intent, const QVariantMap& parameters, const QDBusMessage& message);
    XRApplicationBus* m_bus;
};
