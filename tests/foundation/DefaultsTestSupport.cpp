#include "DefaultsTestSupport.h"

#include "foundation/UserDefaultsSuiteAdditions.h"
#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace defaultstest {

namespace {

const char* const kRoleVariable = "TESSARO_DEFAULTS_TEST_ROLE";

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

// Another program writes one key into a suite and announces it, then stays on the bus until the test closes our
// stdin, so that the receiver can still ask the bus who sent it.
// Arguments: the defaults folder, the writer's bundle identifier, the suite, the key, the value.
int writeSuiteKey(const QStringList& arguments)
{
    if (arguments.size() != 5)
        return 2;
    ensureCoreApplication();
    platform::setMainBundleInfoValue(QStringLiteral("CFBundleIdentifier"), arguments[1]);
    platform::UserDefaultsStore store(arguments[1], arguments[0]);
    platform::Error error;
    if (!foundation::setObjectForKeyInSuite(store, arguments[4], arguments[3], arguments[2], &error)) {
        std::fprintf(stderr, "write-suite-key: %s\n", qUtf8Printable(error.description()));
        return 3;
    }
    std::puts("written");
    std::fflush(stdout);
    QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinClosed, &QSocketNotifier::activated, [&] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

struct RoleDispatcher
{
    RoleDispatcher()
    {
        const char* role = std::getenv(kRoleVariable);
        if (!role)
            return;
        int status = 2;
        if (qstrcmp(role, "write-suite-key") == 0)
            status = writeSuiteKey(processArguments().mid(1));
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(status);
    }
};
const RoleDispatcher dispatcher;

}  // namespace

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tests_foundation";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

bool startRole(QProcess& process, const QString& role, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRoleVariable), role);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")), arguments);
    return process.waitForStarted(10000);
}

QString uniqueName(const QString& prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128);
}

}  // namespace defaultstest
