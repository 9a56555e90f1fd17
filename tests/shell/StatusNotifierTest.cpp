#include "TessaroSession.h"
#include "tests/common/EventLoop.h"

#include "ShellTestSupport.h"
#include "tests/common/FakeStatusNotifierWatcher.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>

namespace {

TEST(StatusNotifier, TheItemRegistersShowsItsStateAndItsMenuStopsARecording)
{
    shellTestApplication();
    TessaroSession session;
    QDBusConnection panel = QDBusConnection::connectToBus(session.environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")),
                                                          QStringLiteral("panel"));
    testsupport::FakeWatcher watcher;
    ASSERT_TRUE(panel.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
    ASSERT_TRUE(panel.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    session.start({QStringLiteral("-recordSystemAudio"), QStringLiteral("0")});
    ASSERT_TRUE(testsupport::spinUntil([&] { return !watcher.items.isEmpty(); }, 20000)) << "the status item never registered";
    const QString item = watcher.items.first();

    auto property = [&](const QString& name) {
        QDBusMessage get = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << name;
        return panel.call(get, QDBus::Block, 5000).arguments().value(0).value<QDBusVariant>().variant();
    };
    auto menu = [&] {
        const QString path = property(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
        QDBusMessage layout = QDBusMessage::createMethodCall(item, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
        layout << 0 << -1 << QStringList();
        const QDBusMessage reply = panel.call(layout, QDBus::Block, 5000);
        QList<std::pair<int, QString>> out;
        if (reply.arguments().size() >= 2)
            testsupport::menuLabels(reply.arguments().at(1).value<QDBusArgument>(), &out);
        return std::make_pair(path, out);
    };
    auto has = [](const QList<std::pair<int, QString>>& entries, const QString& label) {
        return std::any_of(entries.begin(), entries.end(), [&](const auto& e) { return e.second.startsWith(label); });
    };

    EXPECT_EQ(property(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return has(menu().second, QStringLiteral("Show Tessaro")); }, 5000)) << [&] { QStringList l; for (const auto& e : menu().second) l += e.second; return l.join(QStringLiteral("|")).toStdString() + " menu " + menu().first.toStdString(); }();

    const QString started = session.automation(QStringLiteral("tessaro://startRecording?showCountdown=false&screenCaptureArea=main.fullScreen"));
    ASSERT_TRUE(started.contains(QStringLiteral("<dict/>"))) << qPrintable(started);
    std::pair<QString, QList<std::pair<int, QString>>> recordingMenu;
    ASSERT_TRUE(testsupport::spinUntil([&] { recordingMenu = menu(); return has(recordingMenu.second, QStringLiteral("Stop Recording")); }, 10000))
        << "the menu did not follow the recording";
    EXPECT_TRUE(has(recordingMenu.second, QStringLiteral("Pause Recording")));

    // The panel's click on Stop.
    int stopID = -1;
    for (const auto& [id, label] : recordingMenu.second)
        if (label.startsWith(QStringLiteral("Stop Recording")))
            stopID = id;
    QDBusMessage click = QDBusMessage::createMethodCall(item, recordingMenu.first, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    click << stopID << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QString())) << quint32(0);
    panel.call(click, QDBus::Block, 5000);
    EXPECT_TRUE(session.waitFor([&] { return session.automation(QStringLiteral("tessaro://stopRecording")).contains(QStringLiteral("not recording")); }, 15000));
}

}  // namespace
