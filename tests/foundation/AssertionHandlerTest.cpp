#include "foundation/MVAssertionHandler.h"
#include "foundation/MVCrashInfoLog.h"
#include "foundation/MVCrashReporter.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// A failing assertion at a known line.
constexpr int kAssertionLine = __LINE__ + 3;
void breakInvariant(int answer)
{
    MV_ASSERT(answer == 41);
}

[[noreturn]] void throwInconsistency()
{
    throw platform::Exception(platform::NSInternalInconsistencyException, QStringLiteral("index out of step"),
                              {{QStringLiteral("frame"), 12}});
}

void escapeNoexcept() noexcept
{
    throwInconsistency();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The death-test child runs the test again from the start in a new process; it must write where the parent
// reads, so the parent's private state folder travels to it in the environment.
QString privateStateHome()
{
    if (const char* inherited = std::getenv("TESSARO_CRASH_TEST_STATE_HOME"))
        return QString::fromLocal8Bit(inherited);
    static QTemporaryDir dir;
    setenv("TESSARO_CRASH_TEST_STATE_HOME", QFile::encodeName(dir.path()).constData(), 1);
    return dir.path();
}

class CrashInfoLog : public testing::Test
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* old = std::getenv("XDG_STATE_HOME"))
            m_savedStateHome = old;
        setenv("XDG_STATE_HOME", QFile::encodeName(privateStateHome()).constData(), 1);
        foundation::updateCrashInfoLogLocation();
        m_path = foundation::crashInfoLogPath();
        QFile::remove(m_path);
    }
    void TearDown() override
    {
        if (m_savedStateHome)
            setenv("XDG_STATE_HOME", m_savedStateHome->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        foundation::updateCrashInfoLogLocation();
    }

    // Checks the five parts and returns the Info part.
    QString infoPart(const QByteArray& content, bool writtenByChild = true)
    {
        static const QRegularExpression head(QStringLiteral(
            R"(^Date: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000\nPID: (\d+)\nVersion: ([^\n]*)\nInfo:\n)"));
        const QString text = QString::fromUtf8(content);
        const QRegularExpressionMatch match = head.match(text);
        EXPECT_TRUE(match.hasMatch()) << content.constData();
        if (!match.hasMatch())
            return {};
        EXPECT_EQ(match.captured(1).toLongLong() != qint64(getpid()), writtenByChild) << "PID of the writer";
        EXPECT_EQ(match.captured(2), platform::mainBundleInfoValue(QStringLiteral("CFBundleVersion")).toString());
        return text.mid(match.capturedLength());
    }

    QString m_path;
    std::optional<std::string> m_savedStateHome;
};

TEST_F(CrashInfoLog, LivesInTheUserLogsFolderUnderTheBundleName)
{
    EXPECT_EQ(m_path, privateStateHome() + QStringLiteral("/tessaro/Tessaro Crash Info.log"));
    EXPECT_EQ(m_path, platform::userLogsFolder() + QStringLiteral("/Tessaro Crash Info.log"));
}

TEST_F(CrashInfoLog, KitInstallsItsAssertionHandlerWhenLoaded)
{
    const platform::AssertionHandler installed = platform::setAssertionHandler(nullptr);
    platform::setAssertionHandler(installed);
    EXPECT_EQ(installed, &__assert_rtn);
}

TEST_F(CrashInfoLog, AssertionReplacesTheLogWithExactlyFiveParts)
{
    {
        QFile old(m_path);
        QDir().mkpath(platform::userLogsFolder());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(4096, 'o'));
    }
    EXPECT_DEATH(breakInvariant(42),
                 "Assertion failed: \\(answer == 41\\), function breakInvariant.*\n"
                 "(.*\n)*Crash annotation: Assertion failed: \\(answer == 41\\)");
    const QString expected = QStringLiteral("Assertion failed: (answer == 41), function breakInvariant, file %1, line %2")
                                 .arg(QString::fromUtf8(__FILE__))
                                 .arg(kAssertionLine);
    EXPECT_EQ(infoPart(readAll(m_path)), expected);
}

TEST_F(CrashInfoLog, AssertionWhileTheAnnotationLockIsHeldStillEndsTheProcess)
{
    EXPECT_DEATH(foundation::runWithCrashReporterInfoLocked([] { breakInvariant(0); }),
                 "Assertion failed: \\(answer == 41\\)");
    EXPECT_TRUE(infoPart(readAll(m_path)).startsWith(QStringLiteral("Assertion failed: (answer == 41)")));
}

TEST_F(CrashInfoLog, FatalSignalWritesTheAnnotation)
{
    EXPECT_DEATH(
        {
            OSXCrashReporterInfoSet(QStringLiteral("decoding frame %1"), 17);
            std::raise(SIGSEGV);
        },
        "Fatal signal 11 \\(SIGSEGV\\)\nCrash annotation: decoding frame 17");
    EXPECT_EQ(infoPart(readAll(m_path)), QStringLiteral("Fatal signal 11 (SIGSEGV)\ndecoding frame 17"));
    EXPECT_FALSE(QDir(platform::userLogsFolder()).entryList({QStringLiteral("*.tmp")}, QDir::Files).size());
}

TEST_F(CrashInfoLog, UncaughtExceptionWritesItsNameReasonAndBacktrace)
{
    EXPECT_DEATH(escapeNoexcept(), "Crashing on exception: NSInternalInconsistencyException\nindex out of step");
    const QString info = infoPart(readAll(m_path));
    EXPECT_TRUE(info.startsWith(QStringLiteral("Crashing on exception: NSInternalInconsistencyException\n"
                                               "index out of step\n\n"
                                               "User Info:\n{\n    frame = 12;\n}\n\n\n"
                                               "Backtrace:\n")))
        << info.toStdString();
    // The stack is still the one that threw.
    EXPECT_TRUE(info.contains(QStringLiteral("__cxa_throw"))) << info.toStdString();
}

TEST_F(CrashInfoLog, UncaughtExceptionHandlerWritesTheLogAndReturns)
{
    OSXCrashReporterInfoSet("untouched");
    MorvaneUncaughtExceptionHandler(platform::Exception(platform::NSRangeException, QStringLiteral("index 9 beyond 3")));
    const QString info = infoPart(readAll(m_path), false);
    EXPECT_TRUE(info.startsWith(QStringLiteral("Crashing on exception: NSRangeException\nindex 9 beyond 3\n\nBacktrace:\n")))
        << info.toStdString();
    EXPECT_TRUE(info.endsWith(QLatin1Char('\n')));
    EXPECT_STREQ(__crashreporter_info__, "untouched");
    OSXCrashReporterInfoClear();
}

TEST(EnforceSubclasses, DoNothing)
{
    EnforceSubclassesImplement(1, "x");
    EnforceSubclassImplementationsNow();
}

}  // namespace
