#include "TessaroSession.h"
#include "app/shell/hotkeys/XRGlobalShortcutsPortal.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

namespace {

// A GlobalShortcuts backend of the test's own: it makes a session, takes the shortcuts as they are bound, and
// answers each request through its Response signal.
class FakePortal : public QDBusVirtualObject
{
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {}
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            return true;
        }
        const bool create = message.member() == QLatin1String("CreateSession");
        const bool bind = message.member() == QLatin1String("BindShortcuts");
        if (!create && !bind)
            return false;
        const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(create ? 0 : 3));
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, options.value(QStringLiteral("handle_token")).toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QVariantMap results;
        if (create) {
            session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/tessaro").arg(sender);
            results.insert(QStringLiteral("session_handle"), session);
        } else {
            const QDBusArgument list = message.arguments().value(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                bound.insert(id, properties.value(QStringLiteral("preferred_trigger")).toString());
            }
            list.endArray();
        }
        QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << 0u << results;
        m_bus.send(response);
        return true;
    }
    QString session;
    QMap<QString, QString> bound;

private:
    QDBusConnection m_bus;
};

QDBusMessage activated(const QString& session, const QString& id)
{
    QDBusMessage signal = QDBusMessage::createSignal(XRGlobalShortcutsPortal::kPath, XRGlobalShortcutsPortal::kInterface, QStringLiteral("Activated"));
    signal << QVariant::fromValue(QDBusObjectPath(session)) << id << quint64(0) << QVariantMap();
    return signal;
}

bool pump(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
        QThread::msleep(10);
    }
    return condition();
}

TEST(GlobalShortcutsPortal, TriggersInThePortalsForm)
{
    EXPECT_EQ(XRGlobalShortcutsPortal::triggerFor(0x100000 | 0x20000, QStringLiteral("2")), QStringLiteral("LOGO+SHIFT+2"));
    EXPECT_EQ(XRGlobalShortcutsPortal::triggerFor(0x100000 | 0x80000 | 0x40000 | 0x20000, QStringLiteral("a")),
              QStringLiteral("LOGO+ALT+CTRL+SHIFT+A"));
}

TEST(GlobalShortcutsPortal, OnWaylandTheHotKeysComeFromThePortalAndOnlyItsActivationsCount)
{
    shellTestApplication();
    TessaroSession session;
    const QString address = session.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QDBusConnection portalBus = QDBusConnection::connectToBus(address, QStringLiteral("portal"));
    FakePortal portal(portalBus);
    ASSERT_TRUE(portalBus.registerVirtualObject(XRGlobalShortcutsPortal::kPath, &portal));
    ASSERT_TRUE(portalBus.registerService(XRGlobalShortcutsPortal::kService));

    QProcessEnvironment environment = session.environment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));  // a Wayland session, run on XWayland
    session.process().setProcessEnvironment(environment);
    session.start({QStringLiteral("-showMainWindowWhenLaunched"), QStringLiteral("0")});
    ASSERT_TRUE(pump([&] { return portal.bound.size() == 3; }, 15000)) << "the shortcuts were not bound";
    EXPECT_EQ(portal.bound.value(QStringLiteral("1")), QStringLiteral("LOGO+SHIFT+2"));
    EXPECT_EQ(portal.bound.value(QStringLiteral("2")), QStringLiteral("LOGO+ALT+SHIFT+2"));

    QDBusConnection stranger = QDBusConnection::connectToBus(address, QStringLiteral("stranger"));
    stranger.send(activated(portal.session, QStringLiteral("1")));
    pump([] { return false; }, 1500);
    EXPECT_FALSE(session.visibleWindow(QStringLiteral("Tessaro")).has_value()) << "a stranger's signal acted";

    portalBus.send(activated(portal.session, QStringLiteral("1")));
    EXPECT_TRUE(pump([&] { return session.visibleWindow(QStringLiteral("Tessaro")).has_value(); }, 10000))
        << "the portal's activation did not show the window";
}

}  // namespace
