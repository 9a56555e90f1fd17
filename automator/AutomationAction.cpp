#include "automator/AutomationAction.h"

#include "platform/Coding.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace automator {
namespace {

const QString kNotOpened = QStringLiteral("Tessaro could not be opened.");
// The application's answers when it cannot take a command now, or took it and could not answer.
const QString kNotReadyError = QStringLiteral("org.tessaro.Tessaro.Error.NotReady");
const QString kFailedError = QStringLiteral("org.tessaro.Tessaro.Error.Failed");
constexpr int kNotReadyRetryMs = 100;

void logLine(const QString& message)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()), qUtf8Printable(message));
}

qint64 remainingMs(const QElapsedTimer& since, double timeoutSeconds)
{
    return std::max<qint64>(0, qint64(timeoutSeconds * 1000.0) - since.elapsed());
}

// Starts the application beside this program in a session of its own, so that ending the script or its
// terminal does not end the application. Its standard streams go to /dev/null: a script that reads our output
// through a pipe must see the pipe close when we end, not when the application does.
pid_t spawnApplication(const QString& path)
{
    const QByteArray program = QFile::encodeName(path);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(program.constData()), nullptr};
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        logLine(QStringLiteral("could not start %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(rc))));
        return 0;
    }
    return pid;
}

// Waits until the application's bus name has an owner, the started process ended, or the time is up.
bool waitForApplication(QDBusConnection& bus, pid_t child, qint64 timeoutMs)
{
    QEventLoop loop;
    QDBusServiceWatcher watcher(kApplicationBusName, bus, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, [&] { loop.exit(1); });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { loop.exit(0); });
    // The process tells no one when it ends before claiming the name; reap it and stop waiting.
    QTimer reaper;
    QObject::connect(&reaper, &QTimer::timeout, &loop, [&] {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child)
            loop.exit(0);
    });
    // The watcher's match rule is in place once it exists; the name may have been claimed just before.
    if (bus.interface()->isServiceRegistered(kApplicationBusName))
        return true;
    deadline.start(int(std::min<qint64>(timeoutMs, INT_MAX)));
    reaper.start(100);
    return loop.exec() == 1 || bus.interface()->isServiceRegistered(kApplicationBusName);
}

// One HandleURL call, its answer within `waitMs`; an invalid message when the time ran out first. The bus's own
// time-out runs on a coarse timer that may fire 5 % early, so ours decides, to the millisecond.
QDBusMessage callHandleURL(QDBusConnection& bus, const QString& url, qint64 waitMs)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kApplicationBusName, kApplicationObjectPath,
                                                       kAutomationInterface, QStringLiteral("HandleURL"));
    call << url;
    waitMs = std::max<qint64>(1, waitMs);
    QDBusPendingCall pending = bus.asyncCall(call, int(std::min<qint64>(waitMs + 2000, INT_MAX)));
    {
        QEventLoop loop;
        QDBusPendingCallWatcher watcher(pending);
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        QTimer deadline;
        deadline.setTimerType(Qt::PreciseTimer);
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(int(std::min<qint64>(waitMs, INT_MAX)));
        if (!pending.isFinished())
            loop.exec();
    }
    return pending.isFinished() ? pending.reply() : QDBusMessage();
}

QVariantMap readErrorDictionary(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

}  // namespace

QString urlForRequest(const ActionRequest& request)
{
    // Written out rather than through QUrl, which would lower the host's case: the command keeps its spelling.
    QString url = QStringLiteral("tessaro://") + request.host;
    QStringList items;
    for (const auto& [key, value] : request.queryItems)
        items << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    if (!items.isEmpty())
        url += QLatin1Char('?') + items.join(QLatin1Char('&'));
    return url;
}

platform::Error standardError(const QString& failureReason)
{
    return platform::Error(kAutomatorErrorDomain, 0, {{platform::NSLocalizedFailureReasonErrorKey, failureReason}});
}

platform::Error timeoutError()
{
    return standardError(QStringLiteral("The action timed out."));
}

platform::Error standardError(const QVariant& value)
{
    QVariantMap dictionary;
    switch (value.typeId()) {
    case QMetaType::QString:
        return standardError(value.toString());
    case QMetaType::QVariantMap:
        dictionary = value.toMap();
        break;
    case QMetaType::QByteArray: {
        // The application archives the error's dictionary; only plain values may come out of it.
        platform::Error archiveError;
        dictionary = readErrorDictionary(platform::KeyedUnarchiver::unarchivedObjectOfClasses(
            {platform::kNSDictionaryClass, platform::kNSStringClass, platform::kNSNumberClass}, value.toByteArray(),
            &archiveError));
        break;
    }
    default:
        break;
    }
    const QVariant domain = dictionary.value(QStringLiteral("domain"));
    if (domain.typeId() != QMetaType::QString || domain.toString().isEmpty())
        return standardError(QStringLiteral("An unknown error occurred."));
    // "code" may come as a number or as its text; both read as their integer value, anything else as 0.
    const QVariant codeValue = dictionary.value(QStringLiteral("code"));
    qint64 code = 0;
    if (codeValue.typeId() == QMetaType::QString) {
        bool ok = false;
        code = codeValue.toString().trimmed().toLongLong(&ok);
        if (!ok)
            code = qint64(codeValue.toString().trimmed().toDouble());
    } else if (codeValue.canConvert<qint64>()) {
        code = codeValue.toLongLong();
    }
    const auto text = [&](const QString& key) {
        const QVariant entry = dictionary.value(key);
        return entry.typeId() == QMetaType::QString ? entry.toString() : QString(QLatin1String(""));
    };
    return platform::Error(domain.toString(), code,
                           {{platform::NSLocalizedDescriptionKey, text(platform::NSLocalizedDescriptionKey)},
                            {platform::NSLocalizedFailureReasonErrorKey,
                             text(platform::NSLocalizedFailureReasonErrorKey)},
                            {platform::NSLocalizedRecoverySuggestionErrorKey,
                             text(platform::NSLocalizedRecoverySuggestionErrorKey)}});
}

QString errorLine(const platform::Error& error)
{
    QString text = error.userInfo().value(platform::NSLocalizedFailureReasonErrorKey).toString();
    if (text.isEmpty())
        text = error.userInfo().value(platform::NSLocalizedDescriptionKey).toString();
    return QStringLiteral("%1 (%2): %3").arg(error.domain()).arg(error.code()).arg(text);
}

std::optional<QVariantMap> perform(const ActionRequest& request, platform::Error* error)
{
    QElapsedTimer since;
    since.start();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        logLine(QStringLiteral("no session bus: %1").arg(bus.lastError().message()));
        platform::fail(error, standardError(kNotOpened));
        return std::nullopt;
    }
    if (!bus.interface()->isServiceRegistered(kApplicationBusName)) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(kApplicationProgramName);
        const pid_t child = ::access(QFile::encodeName(beside).constData(), X_OK) == 0 ? spawnApplication(beside) : 0;
        if (child <= 0 || !waitForApplication(bus, child, remainingMs(since, request.timeoutSeconds))) {
            platform::fail(error, standardError(kNotOpened));
            return std::nullopt;
        }
    }

    QDBusMessage answer;
    for (;;) {
        answer = callHandleURL(bus, urlForRequest(request), remainingMs(since, request.timeoutSeconds));
        // An application that has just claimed its name may not take commands yet: ask again shortly.
        if (answer.type() != QDBusMessage::ErrorMessage || answer.errorName() != kNotReadyError
            || remainingMs(since, request.timeoutSeconds) <= kNotReadyRetryMs)
            break;
        QEventLoop pause;
        QTimer::singleShot(kNotReadyRetryMs, &pause, &QEventLoop::quit);
        pause.exec();
    }
    if (answer.type() == QDBusMessage::InvalidMessage) {
        platform::fail(error, timeoutError());
        return std::nullopt;
    }
    if (answer.type() == QDBusMessage::ErrorMessage) {
        const QString name = answer.errorName();
        if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || name == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
            platform::fail(error, timeoutError());
        } else if (name == kFailedError && !answer.errorMessage().isEmpty()) {
            // The application took the command but could not answer it; its reason is the failure's.
            platform::fail(error, standardError(answer.errorMessage()));
        } else {
            logLine(QStringLiteral("the application refused the call: %1: %2").arg(name, answer.errorMessage()));
            platform::fail(error, standardError(kNotOpened));
        }
        return std::nullopt;
    }

    const QVariant text = answer.arguments().value(0);
    platform::Error parseError;
    const QVariant reply = text.typeId() == QMetaType::QString
                               ? platform::readPropertyList(text.toString().toUtf8(), nullptr, &parseError)
                               : QVariant();
    if (reply.typeId() != QMetaType::QVariantMap) {
        logLine(QStringLiteral("Result from Tessaro could not be parsed."));
        platform::fail(error, timeoutError());
        return std::nullopt;
    }
    const QVariantMap dictionary = reply.toMap();
    if (dictionary.contains(QStringLiteral("error"))) {
        platform::fail(error, standardError(dictionary.value(QStringLiteral("error"))));
        return std::nullopt;
    }
    return dictionary;
}

namespace {

// Ends the program with its answer printed last. A normal exit takes Qt's types down while its D-Bus thread may
// still be reading the bus's last signals, and Qt's warnings about them would follow the answer on a loaded
// machine; the program keeps nothing that needs its destructors.
[[noreturn]] int finish(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int runProgram(int argc, char** argv, const std::vector<ParameterDefinition>& definitions, const QString& usage,
               const RequestBuilder& builder)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    QString problem;
    const std::optional<ActionParameters> parameters = ActionParameters::parse(arguments, definitions, &problem);
    if (!parameters || parameters->helpAsked) {
        if (!parameters)
            std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()),
                         qUtf8Printable(problem));
        std::fprintf(parameters ? stdout : stderr, "%s", qUtf8Printable(usage));
        return finish(parameters ? 0 : 2);
    }
    platform::Error error;
    const std::optional<ActionRequest> request = builder(*parameters, &error);
    std::optional<QVariantMap> reply;
    if (request)
        reply = perform(*request, &error);
    if (!reply) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(errorLine(error)));
        return finish(1);
    }
    if (!request->outputKey.isEmpty()) {
        const QString output = reply->value(request->outputKey).toString();
        if (!output.isEmpty())
            std::fprintf(stdout, "%s\n", qUtf8Printable(output));
    }
    return finish(0);
}

}  // namespace automator
