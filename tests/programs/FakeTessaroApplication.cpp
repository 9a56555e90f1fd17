// A stand-in for the application on the session bus: it owns org.tessaro.Tessaro (after --claim-after-ms),
// answers HandleURL with --reply (an empty dictionary by default), appends each URL it gets to --record, and
// prints "ready" once it owns the name. A line "unhide" on its standard input posts the desktop cover's unhide
// notification, as the application does when a recording stops.

#include "platform/DistributedNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

QString option(const QString& name, const QString& fallback = {})
{
    for (const QString& argument : QCoreApplication::arguments()) {
        if (argument.startsWith(QStringLiteral("--") + name + QLatin1Char('=')))
            return argument.mid(name.size() + 3);
    }
    return fallback;
}

class Automation : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String("org.tessaro.Tessaro.Automation")
            || message.member() != QLatin1String("HandleURL"))
            return false;
        if (const QString record = option(QStringLiteral("record")); !record.isEmpty()) {
            QFile file(record);
            if (file.open(QIODevice::Append))
                file.write(message.arguments().value(0).toString().toUtf8() + '\n');
        }
        const QString reply = option(QStringLiteral("reply"),
                                     QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
                                                    "version=\"1.0\"><dict/></plist>\n"));
        connection.send(message.createReply(reply));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return 3;
    Automation automation;
    bus.registerVirtualObject(QStringLiteral("/org/tessaro/Tessaro"), &automation);
    QTimer::singleShot(option(QStringLiteral("claim-after-ms"), QStringLiteral("0")).toInt(), [&] {
        if (!bus.registerService(QStringLiteral("org.tessaro.Tessaro")))
            QCoreApplication::exit(4);
        std::printf("ready\n");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64] = {};
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        if (QByteArray(line, int(n)).startsWith("unhide"))
            platform::DistributedNotificationCenter::defaultCenter().post(
                QStringLiteral("org.tessaro.Tessaro.desktophider.unhide"));
    });
    return application.exec();
}
