#include "app/shell/dbus/XRApplicationBus.h"

#include "platform/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

bool XRApplicationBus::claim(Handlers handlers, bool* noBus)
{
    m_handlers = std::move(handlers);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (noBus)
        *noBus = !bus.isConnected();
    if (!bus.isConnected())
        return false;
    const auto reply = bus.interface()->registerService(XRBusName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return false;
    new XRFreedesktopApplicationAdaptor(this);
    new XRAutomationAdaptor(this);
    new XRIntentsAdaptor(this);
    bus.registerObject(XRBusPath, this, QDBusConnection::ExportAdaptors);
    return true;
}

QStringList XRApplicationBus::launchURIs(const QStringList& arguments)
{
    QStringList uris;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument.startsWith(QLatin1String("--")))
            continue;
        if (argument.size() >= 2 && argument.startsWith(QLatin1Char('-'))) {
            ++i;  // the defaults' value
            continue;
        }
        if (argument.contains(QLatin1String("://")) || argument.startsWith(QLatin1String("tessaro:")))
            uris += argument;
        else if (!argument.isEmpty())
            uris += QUrl::fromLocalFile(QFileInfo(argument).absoluteFilePath()).toString();
    }
    return uris;
}

bool XRApplicationBus::forwardToRunningInstance(const QStringList& arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QStringList uris = launchURIs(arguments);
    QString action;
    for (const QString& argument : arguments) {
        if (argument.startsWith(QLatin1String("--action=")))
            action = argument.mid(9);
    }
    QDBusMessage call;
    if (!action.isEmpty()) {
        call = QDBusMessage::createMethodCall(XRBusName, XRBusPath, QStringLiteral("org.freedesktop.Application"),
                                              QStringLiteral("ActivateAction"));
        call << action << QVariant::fromValue(QVariantList()) << QVariantMap();
    } else if (!uris.isEmpty()) {
        call = QDBusMessage::createMethodCall(XRBusName, XRBusPath, QStringLiteral("org.freedesktop.Application"),
                                              QStringLiteral("Open"));
        call << uris << QVariantMap();
    } else {
        call = QDBusMessage::createMethodCall(XRBusName, XRBusPath, QStringLiteral("org.freedesktop.Application"),
                                              QStringLiteral("Activate"));
        call << QVariantMap();
    }
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void XRFreedesktopApplicationAdaptor::Activate(const QVariantMap&)
{
    if (m_bus->handlers().activate)
        m_bus->handlers().activate();
}

void XRFreedesktopApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&)
{
    if (m_bus->handlers().open)
        m_bus->handlers().open(uris);
}

void XRFreedesktopApplicationAdaptor::ActivateAction(const QString& actionName, const QVariantList&, const QVariantMap&)
{
    if (m_bus->handlers().activateAction)
        m_bus->handlers().activateAction(actionName);
}

QString XRAutomationAdaptor::HandleURL(const QString& url, const QDBusMessage& message)
{
    if (!m_bus->handlers().handleURL) {
        QDBusConnection::sessionBus().send(
            message.createErrorReply(QStringLiteral("org.tessaro.Tessaro.Error.NotReady"), QStringLiteral("Tessaro is starting.")));
        return QString();
    }
    message.setDelayedReply(true);
    auto answered = std::make_shared<bool>(false);
    m_bus->handlers().handleURL(url, [message, answered](bool ok, const QString& text) {
        if (*answered)
            return;
        *answered = true;
        QDBusConnection::sessionBus().send(
            ok ? message.createReply(text)
               : message.createErrorReply(QStringLiteral("org.tessaro.Tessaro.Error.Failed"), text));
    });
    return QString();
}

int XRIntentsAdaptor::handle(const QString& intent, const QVariantMap& parameters, const QDBusMessage& message)
{
    if (!m_bus->handlers().handleIntent) {
        QDBusConnection::sessionBus().send(
            message.createErrorReply(QStringLiteral("org.tessaro.Tessaro.Error.NotReady"), QStringLiteral("Tessaro is starting.")));
        return 0;
    }
    message.setDelayedReply(true);
    m_bus->handlers().handleIntent(intent, parameters, [message](int code, const QVariantMap& properties) {
        QDBusMessage reply = message.createReply();
        reply << code << properties;
        QDBusConnection::sessionBus().send(reply);
    });
    return 0;
}

int XRIntentsAdaptor::StartRecording(const QVariantMap& p, const QDBusMessage& m, QVariantMap&) { return handle(QStringLiteral("StartRecording"), p, m); }
int XRIntentsAdaptor::StopRecording(const QVariantMap& p, const QDBusMessage& m, QVariantMap&) { return handle(QStringLiteral("StopRecording"), p, m); }
int XRIntentsAdaptor::ExportMovie(const QVariantMap& p, const QDBusMessage& m, QVariantMap&) { return handle(QStringLiteral("ExportMovie"), p, m); }
int XRIntentsAdaptor::GetMovie(const QVariantMap& p, const QDBusMessage& m, QVariantMap&) { return handle(QStringLiteral("GetMovie"), p, m); }
int XRIntentsAdaptor::OpenMovie(const QVariantMap& p, const QDBusMessage& m, QVariantMap&) { return handle(QStringLiteral("OpenMovie"), p, m); }
int XRIntentsAdaptor::SetMovieSettings(const QVariantMap& p, const QDBusMessage& m, QVariantMap&) { return handle(QStringLiteral("SetMovieSettings"), p, m); }
