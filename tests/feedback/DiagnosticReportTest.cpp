#include "FeedbackTestSupport.h"

#include "feedback/MVFeedbackReport.h"
#include "platform/UserDefaultsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProbe = QStringLiteral(TESSARO_CRASH_PROBE);

QString reportsFolder(const QTemporaryDir& stateHome)
{
    return stateHome.path() + QStringLiteral("/tessaro/DiagnosticReports");
}

struct ProbeRun {
    qint64 pid = 0;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QDateTime startedUtc;
    QDateTime endedUtc;
};

// Runs the probe in `mode` with its state in `stateHome`; `killWith` (when not 0) is sent once it is ready.
// `fileSizeLimitBytes` (when not 0) makes every write past that size fail, as on a full disk.
ProbeRun runProbe(const QTemporaryDir& stateHome, const char* mode, int killWith = 0,
                  const QString& executable = QStringLiteral("CrashProbe"), rlim_t fileSizeLimitBytes = 0)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome.path());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (fileSizeLimitBytes) {
        process.setChildProcessModifier([fileSizeLimitBytes] {
            const rlimit limit{fileSizeLimitBytes, fileSizeLimitBytes};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of ending the process
        });
    }
    ProbeRun run;
    run.startedUtc = QDateTime::currentDateTimeUtc();
    process.start(kProbe, {QString::fromLatin1(mode), executable});
    EXPECT_TRUE(process.waitForStarted(10000));
    run.pid = process.processId();
    if (killWith) {
        EXPECT_TRUE(process.waitForReadyRead(10000));
        EXPECT_EQ(process.readAllStandardOutput(), QByteArray("ready\n"));
        ::kill(pid_t(run.pid), killWith);
    }
    EXPECT_TRUE(process.waitForFinished(20000));
    run.exitStatus = process.exitStatus();
    run.endedUtc = QDateTime::currentDateTimeUtc();
    return run;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void plant(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("planted\n");
}

struct FailureCase {
    const char* mode;
    int killWith;
    const char* reason;  // the start of the "Reason:" part
};

class CrashLogOfFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(CrashLogOfFailure, LeavesOneCompletePrivateLogUnderTheProgramsName)
{
    QTemporaryDir stateHome;
    const ProbeRun run = runProbe(stateHome, GetParam().mode, GetParam().killWith);
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit);

    const QString folder = reportsFolder(stateHome);
    const QStringList names = entries(folder);
    ASSERT_EQ(names.size(), 1) << names.join(QLatin1Char(' ')).toStdString();
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral(R"(^CrashProbe_(\d{4}-\d\d-\d\d-\d{6})\.crash$)")).match(names.first());
    ASSERT_TRUE(name.hasMatch()) << names.first().toStdString();
    QDateTime stamp = QDateTime::fromString(name.captured(1), QStringLiteral("yyyy-MM-dd-HHmmss"));
    stamp.setTimeSpec(Qt::UTC);
    EXPECT_GE(stamp, run.startedUtc.addMSecs(-run.startedUtc.time().msec()));
    EXPECT_LE(stamp, run.endedUtc);

    const QString path = folder + QLatin1Char('/') + names.first();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const auto field = [&text](const char* label) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^%1:\\s+(.*)$").arg(QLatin1String(label)),
                               QRegularExpression::MultilineOption)
                .match(text);
        return match.hasMatch() ? match.captured(1) : QStringLiteral("<missing>");
    };
    EXPECT_EQ(field("Process"), QStringLiteral("CrashProbe [%1]").arg(run.pid));
    EXPECT_EQ(field("Path"), QFileInfo(kProbe).canonicalFilePath());
    EXPECT_EQ(field("Identifier"), QStringLiteral("org.tessaro.CrashProbe"));
    EXPECT_EQ(field("Date/Time"), stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")));
    // The shell's version filter: the word alone on its line.
    const QRegularExpressionMatch version =
        QRegularExpression(QStringLiteral(R"(^Version:\s+(\w+)$)"), QRegularExpression::MultilineOption).match(text);
    EXPECT_EQ(version.captured(1), QStringLiteral("4711"));
    EXPECT_TRUE(field("Reason").startsWith(QString::fromUtf8(GetParam().reason))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n\nCrash annotation:\nprobing the crash log\n"))) << text.toStdString();
    const qsizetype backtrace = text.indexOf(QStringLiteral("\n\nBacktrace:\n"));
    ASSERT_GE(backtrace, 0);
    EXPECT_TRUE(text.mid(backtrace).contains(QStringLiteral("tessaro_crash_probe"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nEnd of report\n")));

    // The crash report finds it, whole, and offers it once.
    const QByteArray savedStateHome = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome.path()));
    QTemporaryDir defaultsFolder;
    platform::UserDefaultsStore::setStandard(
        *new platform::UserDefaultsStore(QStringLiteral("org.tessaro.CrashProbe"), defaultsFolder.path()));
    const std::shared_ptr<MVFeedbackReport> report =
        MVFeedbackReport::latestCrashReportForApplicationNamed(QStringLiteral("CrashProbe"), QStringLiteral("org.tessaro.CrashProbe"));
    ASSERT_NE(report, nullptr);
    report->gatherInfo(feedbacktest::fixedMachine());
    EXPECT_EQ(report->crashLog(), text);
    MVFeedbackReport::updateLatestCrashCheckDateForApplicationNamed(QStringLiteral("CrashProbe"));
    EXPECT_EQ(MVFeedbackReport::latestCrashReportForApplicationNamed(QStringLiteral("CrashProbe"), QString()), nullptr);
    qputenv("XDG_STATE_HOME", savedStateHome);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CrashLogOfFailure,
    testing::Values(FailureCase{"segv", 0, "Fatal signal 11 (SIGSEGV)"},
                    FailureCase{"wait", SIGBUS, "Fatal signal 7 (SIGBUS)"},
                    FailureCase{"assert", 0, "Assertion failed: (argc == 42), function main"},
                    FailureCase{"throw", 0, "Crashing on exception: std::runtime_error"}),
    [](const testing::TestParamInfo<FailureCase>& info) {
        return std::string(info.param.mode) + (info.param.killWith ? "Killed" : "");
    });

TEST(CrashLog, ExceptionReasonKeepsTheMessage)
{
    QTemporaryDir stateHome;
    runProbe(stateHome, "throw");
    const QStringList names = entries(reportsFolder(stateHome));
    ASSERT_EQ(names.size(), 1);
    QFile file(reportsFolder(stateHome) + QLatin1Char('/') + names.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Reason:          Crashing on exception: std::runtime_error\nprobe gave up\n\n"));
}

TEST(CrashLog, StartKeepsTheNewestOfThisProgramAndClearsDeadWritersLeftovers)
{
    QTemporaryDir stateHome;
    const QString folder = reportsFolder(stateHome);
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList old;
    for (int i = 0; i < 12; ++i) {
        old << QStringLiteral("CrashProbe_2020-01-01-0000%1.crash").arg(i, 2, 10, QLatin1Char('0'));
        plant(folder + QLatin1Char('/') + old.last());
    }
    // Other programs' logs, whose names begin like ours, and a live writer's file stay.
    const QStringList others = {QStringLiteral("CrashProbe Helper_2020-01-01-000000.crash"),
                                QStringLiteral("CrashProbeX_2020-01-01-000000.crash"),
                                QStringLiteral("CrashProbe_notes.txt"),
                                QStringLiteral(".CrashProbe_%1.tmp").arg(getpid())};
    for (const QString& name : others)
        plant(folder + QLatin1Char('/') + name);
    plant(folder + QStringLiteral("/.CrashProbe_999999999.tmp"));

    runProbe(stateHome, "segv");

    const QStringList names = entries(folder);
    QStringList kept;
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("CrashProbe_")) && name.endsWith(QLatin1String(".crash")))
            kept << name;
    }
    ASSERT_EQ(kept.size(), 10) << kept.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(kept.mid(0, 9), old.mid(3));  // the three oldest went; the new one sorts last
    EXPECT_FALSE(old.contains(kept.last()));
    for (const QString& name : others)
        EXPECT_TRUE(names.contains(name)) << name.toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral(".CrashProbe_999999999.tmp")));
}

TEST(CrashLog, TwoProcessesFailingInTheSameSecondKeepBothLogs)
{
    QTemporaryDir stateHome;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_STATE_HOME"), stateHome.path());
    QProcess first;
    QProcess second;
    for (QProcess* process : {&first, &second}) {
        process->setProcessEnvironment(environment);
        process->start(kProbe, {QStringLiteral("wait"), QStringLiteral("CrashProbe")});
        ASSERT_TRUE(process->waitForReadyRead(10000));
    }
    const qint64 firstPid = first.processId();
    const qint64 secondPid = second.processId();
    ::kill(pid_t(firstPid), SIGSEGV);
    ::kill(pid_t(secondPid), SIGSEGV);
    ASSERT_TRUE(first.waitForFinished(10000));
    ASSERT_TRUE(second.waitForFinished(10000));
    const QStringList names = entries(reportsFolder(stateHome));
    ASSERT_EQ(names.size(), 2) << names.join(QLatin1Char(' ')).toStdString();
    QStringList processes;
    for (const QString& name : names) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^CrashProbe_\d{4}-\d\d-\d\d-\d{6}(-\d+)?\.crash$)"))
                        .match(name)
                        .hasMatch())
            << name.toStdString();
        QFile file(reportsFolder(stateHome) + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        processes << QString::fromUtf8(file.readLine()).trimmed();
    }
    processes.sort();
    QStringList expected = {QStringLiteral("Process:         CrashProbe [%1]").arg(firstPid),
                            QStringLiteral("Process:         CrashProbe [%1]").arg(secondPid)};
    expected.sort();
    EXPECT_EQ(processes, expected);
}

TEST(CrashLog, FullDiskLeavesNothingInView)
{
    QTemporaryDir stateHome;
    const ProbeRun run = runProbe(stateHome, "segv", 0, QStringLiteral("CrashProbe"), 120);
    EXPECT_EQ(run.exitStatus, QProcess::CrashExit);
    EXPECT_EQ(entries(reportsFolder(stateHome)), QStringList());
}

TEST(CrashLog, CleanEndWritesNone)
{
    QTemporaryDir stateHome;
    const ProbeRun run = runProbe(stateHome, "exit");
    EXPECT_EQ(run.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(entries(reportsFolder(stateHome)), QStringList());
}

}  // namespace
