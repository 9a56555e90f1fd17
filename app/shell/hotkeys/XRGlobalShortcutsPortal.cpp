#include "app/shell/hotkeys/XRGlobalShortcutsPortal.h"

#include "platform/KeyCodes.h"
#include "platform/Log.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QUuid>

namespace {

struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

QString newToken()
{
    return QStringLiteral("tessaro") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

}  // namespace

Q_DECLARE_METATYPE(PortalShortcut)

bool XRGlobalShortcutsPortal::isAvailable(QDBusConnection bus)
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !bus.isConnected())
        return false;
    if (!bus.interface() || !bus.interface()->isServiceRegistered(kService).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).value<QDBusVariant>().variant().toUInt() >= 1;
}

XRGlobalShortcutsPortal::XRGlobalShortcutsPortal(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
}

QString XRGlobalShortcutsPortal::triggerFor(quint64 modifiers, const QString& characters)
{
    QStringList parts;
    if (modifiers & platform::kModifierFlagCommand) parts += QStringLiteral("LOGO");
    if (modifiers & platform::kModifierFlagOption) parts += QStringLiteral("ALT");
    if (modifiers & platform::kModifierFlagControl) parts += QStringLiteral("CTRL");
    if (modifiers & platform::kModifierFlagShift) parts += QStringLiteral("SHIFT");
    parts += characters.toUpper();
    return parts.join(QLatin1Char('+'));
}

QString XRGlobalShortcutsPortal::requestPath(const QString& token) const
{
    // The portal names the request after our unique name without its colon, dots made underscores.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void XRGlobalShortcutsPortal::start(const QList<Shortcut>& shortcuts, std::function<void(XRHotKeyID)> pressed)
{
    m_shortcuts = shortcuts;
    m_pressed = std::move(pressed);
    const QString token = newToken();
    // Subscribed before the call: the portal may answer before the call returns.
    m_bus.connect(kService, requestPath(token), QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                  SLOT(sessionCreated(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token}, {QStringLiteral("session_handle_token"), newToken()}};
    m_bus.asyncCall(call);
}

void XRGlobalShortcutsPortal::sessionCreated(const QDBusMessage& message)
{
    if (message.service() != m_bus.interface()->serviceOwner(kService).value())
        return;
    const quint32 response = message.arguments().value(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(message.arguments().value(1));
    m_session = results.value(QStringLiteral("session_handle")).toString();
    if (response != 0 || m_session.isEmpty()) {
        MVLog(kMVLogLevelError, "The GlobalShortcuts portal made no session (%u); hot keys only work over XWayland windows", response);
        return;
    }
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(activated(QDBusMessage)));
    bind();
}

void XRGlobalShortcutsPortal::bind()
{
    QList<PortalShortcut> list;
    for (const Shortcut& shortcut : m_shortcuts)
        list += PortalShortcut{QString::number(static_cast<quint32>(shortcut.id)),
                               {{QStringLiteral("description"), shortcut.description},
                                {QStringLiteral("preferred_trigger"), shortcut.preferredTrigger}}};
    const QString token = newToken();
    m_bus.connect(kService, requestPath(token), QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
                  SLOT(shortcutsBound(QDBusMessage)));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(list) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    m_bus.asyncCall(call);
}

void XRGlobalShortcutsPortal::shortcutsBound(const QDBusMessage& message)
{
    if (message.service() != m_bus.interface()->serviceOwner(kService).value())
        return;
    m_bound = message.arguments().value(0).toUInt() == 0;
    if (!m_bound)
        MVLog(kMVLogLevelError, "The GlobalShortcuts portal did not bind Tessaro's shortcuts");
}

void XRGlobalShortcutsPortal::activated(const QDBusMessage& message)
{
    // Only the portal speaks for the desktop's keys, and only for our session.
    if (message.service() != m_bus.interface()->serviceOwner(kService).value())
        return;
    if (message.arguments().value(0).value<QDBusObjectPath>().path() != m_session)
        return;
    bool ok = false;
    const quint32 id = message.arguments().value(1).toString().toUInt(&ok);
    if (ok && id >= 1 && id <= 5 && m_pressed)
        m_pressed(static_cast<XRHotKeyID>(id));
}
