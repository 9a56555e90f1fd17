#include "foundation/MVAssertionHandler.h"

#include "foundation/MVCrashInfoLog.h"
#include "foundation/MVCrashReporter.h"
#include "foundation/MVDiagnosticReport.h"
#include "foundation/MVFatalSignalHandler.h"
#include "platform/Assert.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QStringList>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include <cxxabi.h>
#include <execinfo.h>
#include <unistd.h>

namespace {

// The first failing thread records its failure; any other waits for the process to end. A failure inside the
// handler itself (on the same thread) aborts at once.
std::atomic<bool> g_failing{false};
thread_local bool t_inHandler = false;

[[noreturn]] void waitForTheEnd()
{
    for (;;)
        pause();
}

void enterFailure()
{
    if (t_inHandler) {
        static const char text[] = "Failure while handling a failure; aborting.\n";
        [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, text, sizeof text - 1);
        std::abort();
    }
    t_inHandler = true;
    if (g_failing.exchange(true))
        waitForTheEnd();
}

QString demangled(const char* name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && text ? text.get() : name);
}

// "binary(mangled+0x12) [0x…]" with the function name demangled.
QString readableFrame(const char* symbol)
{
    QString line = QString::fromUtf8(symbol);
    const qsizetype open = line.indexOf(QLatin1Char('('));
    const qsizetype plus = line.indexOf(QLatin1Char('+'), open);
    if (open < 0 || plus <= open + 1)
        return line;
    const QByteArray mangled = line.mid(open + 1, plus - open - 1).toUtf8();
    return line.left(open + 1) + demangled(mangled.constData()) + line.mid(plus);
}

QStringList callStackSymbols(int skip)
{
    void* frames[128];
    const int count = backtrace(frames, 128);
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    QStringList lines;
    for (int i = skip; i < count; ++i)
        lines << (symbols ? readableFrame(symbols.get()[i]) : QStringLiteral("[%1]").arg(quintptr(frames[i]), 0, 16));
    return lines;
}

QString describeValue(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<platform::Error>())
        return value.value<platform::Error>().description();
    if (value.canConvert<QString>())
        return value.toString();
    if (value.canConvert<QStringList>())
        return QStringLiteral("(") + value.toStringList().join(QStringLiteral(", ")) + QStringLiteral(")");
    return QStringLiteral("<%1>").arg(QString::fromLatin1(value.typeName()));
}

// In the platform's dictionary layout, one entry a line.
QString describeUserInfo(const QVariantMap& userInfo)
{
    QString text = QStringLiteral("{\n");
    for (auto it = userInfo.cbegin(); it != userInfo.cend(); ++it)
        text += QStringLiteral("    %1 = %2;\n").arg(it.key(), describeValue(it.value()));
    return text + QLatin1Char('}');
}

QString exceptionText(const QString& name, const QString& reason, const QVariantMap& userInfo,
                      const QStringList& callStack)
{
    QString text = QStringLiteral("Crashing on exception: %1\n%2\n\n").arg(name, reason);
    if (!userInfo.isEmpty())
        text += QStringLiteral("User Info:\n") + describeUserInfo(userInfo) + QStringLiteral("\n\n\n");
    text += QStringLiteral("Backtrace:\n");
    for (const QString& line : callStack)
        text += line + QLatin1Char('\n');
    return text;
}

// A C++ exception that nobody caught, or std::terminate called for another reason (a joinable thread
// destroyed, an exception out of a noexcept function). The stack is still the one that threw.
[[noreturn]] void onTerminate()
{
    enterFailure();
    const QStringList callStack = callStackSymbols(1);
    QString text;
    if (const std::exception_ptr current = std::current_exception()) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        const QString typeName = type ? demangled(type->name()) : QStringLiteral("unknown exception");
        try {
            std::rethrow_exception(current);
        } catch (const platform::Exception& exception) {
            text = exceptionText(exception.name(), exception.reason(), exception.userInfo(), callStack);
        } catch (const std::exception& exception) {
            text = exceptionText(typeName, QString::fromUtf8(exception.what()), {}, callStack);
        } catch (...) {
            text = exceptionText(typeName, QString(), {}, callStack);
        }
    } else {
        text = QStringLiteral("Terminating without an exception\n\nBacktrace:\n") + callStack.join(QLatin1Char('\n'));
    }
    foundation::writeCrashInfoLog(text);
    {
        const qsizetype backtraceStart = text.indexOf(QStringLiteral("Backtrace:\n"));
        const QByteArray reason = text.left(backtraceStart < 0 ? text.size() : backtraceStart).trimmed().toUtf8();
        foundation::writeDiagnosticReportFromSignalHandler(reason.constData(),
                                                           foundation::crashReporterInfoForSignalHandler());
    }
    MVLogString(kMVLogLevelError, text);
    MVLogFlush();
    std::abort();
}

void installHandlers()
{
    OSXCrashReporterInfoInitialize();
    foundation::updateCrashInfoLogLocation();
    foundation::prepareDiagnosticReport();
    platform::setAssertionHandler(&__assert_rtn);
    std::set_terminate(&onTerminate);
    foundation::installFatalSignalHandlers();
}

// Load-time initialiser: runs when the library is loaded, before main(), in every program that links it.
struct Installer {
    Installer() { installHandlers(); }
} g_installer;

// Programs set their bundle information in main() before they create the application object: take the
// signal handler's copies again then.
void refreshCrashInfoLocation()
{
    foundation::updateCrashInfoLogLocation();
    foundation::prepareDiagnosticReport();
    foundation::tidyDiagnosticReports();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(refreshCrashInfoLocation)

extern "C" void __assert_rtn(const char* function, const char* file, int line, const char* expression)
{
    enterFailure();
    const QString message = QStringLiteral("Assertion failed: (%1), function %2, file %3, line %4")
                                .arg(QString::fromUtf8(expression), QString::fromUtf8(function),
                                     QString::fromUtf8(file), QString::number(line));
    foundation::writeCrashInfoLog(message);
    const QByteArray utf8 = message.toUtf8();
    foundation::writeDiagnosticReportFromSignalHandler(utf8.constData(), foundation::crashReporterInfoForSignalHandler());
    MVLogString(kMVLogLevelError, message);
    MVLogFlush();
    // An assertion inside the annotation lock (or in a thread that died holding it) must still end the process.
    foundation::trySetCrashReporterInfo(utf8.constData(), std::size_t(utf8.size()), 100);
    std::abort();
}

void MorvaneUncaughtExceptionHandler(const platform::Exception& exception)
{
    foundation::writeCrashInfoLog(
        exceptionText(exception.name(), exception.reason(), exception.userInfo(), callStackSymbols(1)));
}

void EnforceSubclassesImplement(...) {}

void EnforceSubclassImplementationsNow(...) {}
