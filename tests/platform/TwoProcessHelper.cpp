#include "TwoProcessHelper.h"

#include "platform/DistributedNotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QEventLoop>
#include <QTimer>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace testhelper {

namespace {

const char* const kRoleVariable = "TESSARO_TEST_HELPER_ROLE";

QString selfPath()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// Runs before main() in the child, so the arguments come from /proc rather than from argv.
QStringList processArguments()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    for (const QByteArray& part : file.readAll().split('\0'))
        arguments << QString::fromLocal8Bit(part);
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Posts one notification, says so, and stays on the bus until the test closes our stdin, so that the receiver
// can still ask the bus who sent it.
int postDistributed(const QStringList& arguments)
{
    if (arguments.size() != 2)
        return 2;
    ensureCoreApplication();
    if (!platform::DistributedNotificationCenter::defaultCenter().post(arguments[0], sampleUserInfo(), arguments[1]))
        return 3;
    say("posted");
    QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinClosed, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

int postWithoutBus(const QStringList&)
{
    ensureCoreApplication();
    auto& center = platform::DistributedNotificationCenter::defaultCenter();
    const bool posted = center.post(QStringLiteral("org.tessaro.Tessaro.test.nobus"), sampleUserInfo());
    center.addObserver(QString(), QString(), [](const platform::DistributedNotification&) {});
    return posted || center.isConnected() ? 4 : 0;
}

// Writes `count` keys `<prefix><i>` = i into a defaults domain, one locked write each, as a second process
// sharing the domain does.
int writeDefaults(const QStringList& arguments)
{
    if (arguments.size() != 4)
        return 2;
    platform::UserDefaultsStore store(QStringLiteral("org.tessaro.test.writer"), arguments[0]);
    const int count = arguments[3].toInt();
    for (int i = 0; i < count; ++i) {
        platform::Error error;
        if (!store.setValueInDomain(arguments[2] + QString::number(i), QVariant::fromValue<qint64>(i), arguments[1],
                                    &error)) {
            std::fprintf(stderr, "write-defaults: %s\n", qUtf8Printable(error.description()));
            return 5;
        }
    }
    return 0;
}

struct Role
{
    const char* name;
    int (*run)(const QStringList& arguments);
};

const Role kRoles[] = {
    {"post-distributed", postDistributed},
    {"post-without-bus", postWithoutBus},
    {"write-defaults", writeDefaults},
};

// In a child started by startRole(), runs the role and ends the process before any test runs.
struct RoleDispatcher
{
    RoleDispatcher()
    {
        const char* role = std::getenv(kRoleVariable);
        if (!role)
            return;
        const QStringList arguments = processArguments().mid(1);
        int status = 2;
        for (const Role& candidate : kRoles)
            if (qstrcmp(candidate.name, role) == 0)
                status = candidate.run(arguments);
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
};
const RoleDispatcher dispatcher;

}  // namespace

bool startRole(QProcess& process, const QString& role, const QStringList& arguments, QProcessEnvironment environment)
{
    environment.insert(QString::fromLatin1(kRoleVariable), role);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(selfPath(), arguments);
    return process.waitForStarted(10000);
}

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tests_platform";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

QVariantMap sampleUserInfo()
{
    return {
        {"string", QStringLiteral("ünïcode ✓ with . dots")},
        {"integer", QVariant::fromValue<qint64>(-1234567890123)},
        {"real", 0.25},
        {"yes", true},
        {"no", false},
        {"data", QByteArray("\x00\x01\xff", 3)},
        {"date", QDateTime(QDate(2023, 5, 17), QTime(8, 30, 15), QTimeZone::utc())},
        {"list", QVariantList{QVariant::fromValue<qint64>(1), QStringLiteral("two"), QVariantMap{{"three", 3.5}}}},
        {"recordingStatus", QVariantMap{{"phase", QVariant::fromValue<qint64>(2)}, {"levels", QVariantList{}}}},
    };
}

}  // namespace testhelper
