#include "platform/Log.h"
#include "platform/Paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every test gets its own folder and leaves the process-wide level and outputs as it found them.
class LogFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedLevel = MVLogGetLevel();
    }
    void TearDown() override
    {
        for (const QString& path : m_started)
            MVLogStopWritingToFile(path);
        MVLogSetLevel(m_savedLevel);
    }
    QString start(const QString& name, int level, int flags)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(MVLogStartWritingToFile(path, level, flags));
        m_started << path;
        return path;
    }

    QTemporaryDir m_dir;
    QStringList m_started;
    int m_savedLevel = 0;
};

// The application log (5, durable) keeps its own threshold; the desktop debug log (-2) follows the
// process-wide level that the debug-logging setting chooses.
struct LevelCase {
    int processLevel;
    int messageLevel;
    bool inApplicationLog;
    bool inDebugLog;
};

class LogLevels : public LogFiles, public testing::WithParamInterface<LevelCase> {};

TEST_P(LogLevels, ApplicationLogKeepsItsLevelAndDebugLogFollowsTheProcess)
{
    const LevelCase c = GetParam();
    const QString appLog = start(QStringLiteral("Tessaro Log.log"), 5, kMVLogFileDurable);
    const QString debugLog = start(QStringLiteral("Tessaro Log.txt"), -2, 0);
    MVLogSetLevel(c.processLevel);
    MVLog(c.messageLevel, "marker %d", 4711);
    MVLogFlush();
    EXPECT_EQ(readAll(appLog).contains("marker 4711"), c.inApplicationLog);
    EXPECT_EQ(readAll(debugLog).contains("marker 4711"), c.inDebugLog);
}

INSTANTIATE_TEST_SUITE_P(Levels, LogLevels,
                         testing::Values(LevelCase{2, 1, true, true},    // errors go everywhere
                                         LevelCase{2, 2, true, true},
                                         LevelCase{2, 5, true, false},   // debug logging off: info only in the app log
                                         LevelCase{5, 5, true, true},
                                         LevelCase{5, 6, false, false},  // detail is nowhere at level 5
                                         LevelCase{6, 6, false, true},   // debug logging 2: detail in the debug log only
                                         LevelCase{0, 3, true, false}));

TEST_F(LogFiles, DurableFileHoldsEachLineAtOnceAndStartsWithAHeader)
{
    const QString path = start(QStringLiteral("durable.log"), 5, kMVLogFileDurable);
    MVLog(5, "first line");
    const QList<QByteArray> lines = readAll(path).split('\n');  // no flush: the line must already be there
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("==== ")) << lines[0].constData();
    EXPECT_TRUE(QString::fromUtf8(lines[1]).contains(
        QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+:\d+\] <5> first line$)"))))
        << lines[1].constData();
}

TEST_F(LogFiles, BufferedFileWritesOnWarningFlushAndStop)
{
    MVLogSetLevel(6);
    const QString path = start(QStringLiteral("buffered.txt"), -2, 0);
    MVLog(6, "detail one");
    EXPECT_FALSE(readAll(path).contains("detail one"));
    EXPECT_FALSE(readAll(path).startsWith("===="));
    MVLog(2, "a warning");
    EXPECT_TRUE(readAll(path).contains("detail one\n"));
    EXPECT_TRUE(readAll(path).contains("a warning\n"));
    MVLog(6, "detail two");
    MVLogFlush();
    EXPECT_TRUE(readAll(path).contains("detail two\n"));
    MVLog(6, "detail three");
    MVLogStopWritingToFile(path);
    EXPECT_TRUE(readAll(path).contains("detail three\n"));
    MVLog(1, "after stop");
    EXPECT_FALSE(readAll(path).contains("after stop"));
}

TEST_F(LogFiles, StartingTheSamePathTwiceDoesNotDoubleLines)
{
    const QString path = start(QStringLiteral("twice.log"), 5, kMVLogFileDurable);
    EXPECT_TRUE(MVLogStartWritingToFile(m_dir.path() + QStringLiteral("/./twice.log"), 5, kMVLogFileDurable));
    MVLog(1, "only once");
    EXPECT_EQ(readAll(path).count("only once"), 1);
}

TEST_F(LogFiles, UnwritablePathFails)
{
    EXPECT_FALSE(MVLogStartWritingToFile(m_dir.filePath(QStringLiteral("missing/folder/x.log")), 5, 0));
    EXPECT_FALSE(MVLogStartWritingToFile(QString(), 5, 0));
}

TEST_F(LogFiles, LongMessagesAndMessagesEndingInANewlineStayWhole)
{
    const QString path = start(QStringLiteral("long.log"), 5, kMVLogFileDurable);
    const std::string big(5000, 'x');
    MVLog(1, "big %s end", big.c_str());
    MVLogString(1, QStringLiteral("ends in newline\n"));
    const QByteArray text = readAll(path);
    EXPECT_TRUE(text.contains(QByteArray("big ") + QByteArray::fromStdString(big) + " end\n"));
    EXPECT_TRUE(text.contains("ends in newline\n"));
    EXPECT_FALSE(text.contains("ends in newline\n\n"));
}

TEST_F(LogFiles, LinesFromManyThreadsNeverInterleave)
{
    MVLogSetLevel(0);  // keep the console quiet; the file has its own threshold
    const QString durable = start(QStringLiteral("threads.log"), 5, kMVLogFileDurable);
    const QString buffered = start(QStringLiteral("threads.txt"), 5, 0);
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    const std::string payload(300, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < kLines; ++i)
                MVLog(5, "thread %d line %d %s|", t, i, payload.c_str());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    MVLogFlush();
    const QRegularExpression whole(QStringLiteral(R"(<5> thread (\d+) line (\d+) p{300}\|$)"));
    for (const QString& path : {durable, buffered}) {
        std::set<std::pair<int, int>> seen;
        for (const QByteArray& line : readAll(path).split('\n')) {
            if (line.isEmpty() || line.startsWith("===="))
                continue;
            const QRegularExpressionMatch match = whole.match(QString::fromUtf8(line));
            ASSERT_TRUE(match.hasMatch()) << line.constData();
            seen.emplace(match.captured(1).toInt(), match.captured(2).toInt());
        }
        EXPECT_EQ(seen.size(), std::size_t(kThreads * kLines)) << path.toStdString();
    }
}

// Each case sets or clears the variables it names and restores them afterwards.
class EnvironmentGuard
{
public:
    void set(const char* name, const char* value)
    {
        if (!m_saved.count(name)) {
            const char* old = std::getenv(name);
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentGuard()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

struct PathCase {
    const char* variable;
    const char* value;  // nullptr: unset
    QString (*compute)();
    const char* expected;
};

class XdgPaths : public testing::TestWithParam<PathCase> {};

TEST_P(XdgPaths, FollowTheBaseDirectoryRules)
{
    const PathCase c = GetParam();
    EnvironmentGuard env;
    env.set("HOME", "/home/someone");
    env.set(c.variable, c.value);
    EXPECT_EQ(c.compute(), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, XdgPaths,
    testing::Values(PathCase{"XDG_STATE_HOME", "/var/state/", platform::stateHome, "/var/state"},
                    PathCase{"XDG_STATE_HOME", nullptr, platform::stateHome, "/home/someone/.local/state"},
                    PathCase{"XDG_STATE_HOME", "", platform::stateHome, "/home/someone/.local/state"},
                    PathCase{"XDG_STATE_HOME", "relative/state", platform::stateHome, "/home/someone/.local/state"},
                    PathCase{"XDG_STATE_HOME", "/s", platform::userLogsFolder, "/s/tessaro"},
                    PathCase{"XDG_STATE_HOME", nullptr, platform::userLogsFolder, "/home/someone/.local/state/tessaro"},
                    PathCase{"XDG_CONFIG_HOME", "/c", platform::configHome, "/c"},
                    PathCase{"XDG_CONFIG_HOME", nullptr, platform::configHome, "/home/someone/.config"},
                    PathCase{"XDG_DATA_HOME", "/d", platform::dataHome, "/d"},
                    PathCase{"XDG_DATA_HOME", "d", platform::dataHome, "/home/someone/.local/share"},
                    PathCase{"XDG_RUNTIME_DIR", "/run/user/4242", platform::runtimeDir, "/run/user/4242"}));

TEST(XdgRuntimeDir, WithoutTheVariableIsAPrivateFolder)
{
    EnvironmentGuard env;
    env.set("XDG_RUNTIME_DIR", nullptr);
    const QString dir = platform::runtimeDir();
    ASSERT_FALSE(dir.isEmpty());
    EXPECT_TRUE(dir.startsWith(QLatin1Char('/')));
    EXPECT_EQ(QFile::permissions(dir) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}

}  // namespace
