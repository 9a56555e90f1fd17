#include "app/export/support/XRExportUserNotification.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The session's notification server, as far as the notices go: every Notify gets the id 7.
class FakeNotificationServer : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return QString(); }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Notify"))
            return false;
        actions = message.arguments().value(5).toStringList();
        connection.send(message.createReply(QVariant::fromValue(quint32(7))));
        return true;
    }
    QStringList actions;
};

bool waitFor(const std::function<bool()>& condition, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (condition())
            return true;
    }
    return condition();
}

QDBusMessage actionInvoked(quint32 id)
{
    QDBusMessage signal = QDBusMessage::createSignal(XRExportUserNotification::kPath, XRExportUserNotification::kInterface,
                                                     QStringLiteral("ActionInvoked"));
    signal << id << QStringLiteral("default");
    return signal;
}

TEST(ExportUserNotification, AClickOnTheNoticeHandsBackItsFileAndOnlyTheServerIsBelieved)
{
    // A bus of the test's own, so that its notification server is the only one.
    QTemporaryDir folder;
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                              QStringLiteral("--address=unix:path=") + folder.filePath(QStringLiteral("bus"))});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    int argc = 1;
    char name[] = "tests_export";
    char* argv[] = {name, nullptr};
    // The program's other tests may have made the application already; a second one would end with this test and
    // leave them none to deliver their calls.
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);

    QDBusConnection server = QDBusConnection::connectToBus(address, QStringLiteral("server"));
    FakeNotificationServer fake;
    ASSERT_TRUE(server.registerVirtualObject(XRExportUserNotification::kPath, &fake));
    ASSERT_TRUE(server.registerService(XRExportUserNotification::kService));
    QDBusConnection stranger = QDBusConnection::connectToBus(address, QStringLiteral("stranger"));

    QVariantMap clicked;
    XRExportUserNotification::setActivationHandler([&](const QVariantMap& info) { clicked = info; });
    XRExportUserNotification notice;
    notice.title = QStringLiteral("Export finished");
    notice.userInfo = {{QStringLiteral("movieFilePath"), QStringLiteral("/tmp/movie.mp4")}};
    XRExportUserNotification::deliver(notice);
    ASSERT_TRUE(waitFor([] { return XRExportUserNotification::openNotificationCount() == 1; }));
    EXPECT_EQ(fake.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Show")}));

    stranger.send(actionInvoked(7));
    waitFor([&] { return !clicked.isEmpty(); }, 1000);
    EXPECT_TRUE(clicked.isEmpty()) << "another program's signal opened a file";

    server.send(actionInvoked(8));  // a notice that is not ours
    server.send(actionInvoked(7));
    ASSERT_TRUE(waitFor([&] { return !clicked.isEmpty(); }));
    EXPECT_EQ(clicked.value(QStringLiteral("movieFilePath")).toString(), QStringLiteral("/tmp/movie.mp4"));

    QDBusMessage closed = QDBusMessage::createSignal(XRExportUserNotification::kPath, XRExportUserNotification::kInterface,
                                                     QStringLiteral("NotificationClosed"));
    closed << quint32(7) << quint32(2);
    server.send(closed);
    EXPECT_TRUE(waitFor([] { return XRExportUserNotification::openNotificationCount() == 0; }));
    bus.kill();
    bus.waitForFinished(2000);
}

}  // namespace
