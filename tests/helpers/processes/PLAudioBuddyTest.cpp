// The sound-output restorer against a PulseAudio server of the test's own: the application's loopback sink
// and two outputs, the hand-over file written by the application's own writer, and the application played by a
// stand-in that the test kills.

#include "HelperProcesses.h"

#include "app/media/XRAudioRecordingController.h"
#include "tests/common/PulseServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

namespace {

const QString kLoopback = QStringLiteral("org.tessaro.Tessaro.loopback");

class AudioOutputRestorer : public testing::Test
{
public:
    void writeValid() { writeHandOver(); }
    void pickDefault(const QString& sink) { setDefault(sink); }
    // Unloading by module name would take every null sink: only the module that made "speakers" goes.
    void unloadSpeakers()
    {
        const QStringList modules = QString::fromUtf8(m_pulse.pactl({QStringLiteral("list"), QStringLiteral("short"),
                                                                     QStringLiteral("modules")}))
                                        .split(QLatin1Char('\n'));
        for (const QString& line : modules) {
            if (line.contains(QLatin1String("sink_name=speakers")))
                m_pulse.pactl({QStringLiteral("unload-module"), line.section(QLatin1Char('\t'), 0, 0)});
        }
        ASSERT_FALSE(m_pulse.pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
                         .contains("speakers"));
    }
    QString file() const { return m_file; }
    QString runtime() const { return m_runtime.path(); }

protected:
    AudioOutputRestorer()
        : m_pulse({QStringLiteral("module-null-sink sink_name=speakers"),
                   QStringLiteral("module-null-sink sink_name=headphones"),
                   QStringLiteral("module-null-sink sink_name=") + kLoopback})
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_runtime.isValid());
        // The writer and the restorer both find the file in the runtime folder.
        ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()).constData(), 1);
        m_file = XRAudioRecordingController::outputDeviceFilePath();
        ASSERT_TRUE(m_file.startsWith(m_runtime.path()));
        setDefault(kLoopback);
    }

    QString defaultSink() const
    {
        return QString::fromUtf8(m_pulse.pactl({QStringLiteral("get-default-sink")})).trimmed();
    }
    void setDefault(const QString& sink) const { m_pulse.pactl({QStringLiteral("set-default-sink"), sink}); }
    void writeHandOver() const
    {
        platform::Error error;
        ASSERT_TRUE(XRAudioRecordingController::writeOutputDeviceFile(QStringLiteral("speakers"), kLoopback, &error))
            << qPrintable(error.description());
    }

    void startRestorer()
    {
        QProcessEnvironment environment = m_bus.environment();
        environment.insert(QStringLiteral("PULSE_SERVER"), m_pulse.serverAddress());
        environment.insert(QStringLiteral("PULSE_COOKIE"), m_pulse.cookie());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_restorer.setProcessEnvironment(environment);
        m_restorer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_restorer.start(helperPath("plaudiobuddy"), {QString::number(m_application.pid())});
        ASSERT_TRUE(m_restorer.waitForStarted(5000));
    }
    // Kills the application and waits for the restorer to end; how long that took.
    qint64 killApplicationAndWait()
    {
        QElapsedTimer timer;
        timer.start();
        m_application.kill();
        EXPECT_TRUE(m_restorer.waitForFinished(5000));
        EXPECT_EQ(m_restorer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_restorer.exitCode(), 0);
        return timer.elapsed();
    }

    PulseServer m_pulse;
    QTemporaryDir m_runtime;
    PrivateSessionBus m_bus;
    StandInApplication m_application{m_bus};
    QProcess m_restorer;
    QString m_file;
};

TEST_F(AudioOutputRestorer, KilledApplicationLeavesTheOutputWhereTheUserHadIt)
{
    writeHandOver();
    startRestorer();
    // While the application runs, nothing changes.
    QThread::msleep(1500);
    EXPECT_EQ(m_restorer.state(), QProcess::Running);
    EXPECT_EQ(defaultSink(), kLoopback);

    EXPECT_LT(killApplicationAndWait(), 2000);
    EXPECT_EQ(defaultSink(), QStringLiteral("speakers"));
    EXPECT_FALSE(QFile::exists(m_file));
}

// A bus that stopped answering (its daemon stopped with the session) does not keep the restorer waiting: the
// application's process is asked of the kernel, so the output still comes back and the restorer still ends.
TEST_F(AudioOutputRestorer, ABusThatNoLongerAnswersDoesNotHoldTheRestorer)
{
    writeHandOver();
    startRestorer();
    QThread::msleep(1500);
    ASSERT_EQ(m_restorer.state(), QProcess::Running);
    ASSERT_EQ(::kill(pid_t(m_bus.daemonPid()), SIGSTOP), 0);
    EXPECT_LT(killApplicationAndWait(), 4000);
    ::kill(pid_t(m_bus.daemonPid()), SIGCONT);
    EXPECT_EQ(defaultSink(), QStringLiteral("speakers"));
    EXPECT_FALSE(QFile::exists(m_file));
}

struct RestorerCase
{
    const char* label;
    std::function<void(AudioOutputRestorer&)> meanwhile;
    const char* expectedDefault;
    bool fileRemains;
    bool needsRoot = false;  // to hand a file to another user
};

class AudioOutputRestorerCases : public AudioOutputRestorer, public testing::WithParamInterface<RestorerCase>
{
};

TEST_P(AudioOutputRestorerCases, ActOnlyOnTheirOwnFileAndTheLoopbackStillChosen)
{
    if (GetParam().needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a file to another user";
    GetParam().meanwhile(*this);
    startRestorer();
    EXPECT_LT(killApplicationAndWait(), 2000);
    EXPECT_EQ(defaultSink(), QLatin1String(GetParam().expectedDefault));
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(m_file).constData(), &info) == 0, GetParam().fileRemains);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AudioOutputRestorerCases,
    testing::Values(
        RestorerCase{"outputTheUserChoseMeanwhileStays",
                     [](AudioOutputRestorer& t) {
                         t.writeValid();
                         t.pickDefault(QStringLiteral("headphones"));
                     },
                     "headphones", false},
        RestorerCase{"previousOutputGoneChangesNothingButTheFileGoes",
                     [](AudioOutputRestorer& t) {
                         t.writeValid();
                         t.unloadSpeakers();
                     },
                     "org.tessaro.Tessaro.loopback", false},
        RestorerCase{"noFileChangesNothing", [](AudioOutputRestorer&) {}, "org.tessaro.Tessaro.loopback",
                     false},
        RestorerCase{"readableByOthersIsNotActedOn",
                     [](AudioOutputRestorer& t) {
                         t.writeValid();
                         ::chmod(QFile::encodeName(t.file()).constData(), 0644);
                     },
                     "org.tessaro.Tessaro.loopback", true},
        RestorerCase{"aLinkIsNotFollowed",
                     [](AudioOutputRestorer& t) {
                         t.writeValid();
                         const QString target = t.runtime() + QStringLiteral("/elsewhere");
                         QFile::rename(t.file(), target);
                         QFile::link(target, t.file());
                     },
                     "org.tessaro.Tessaro.loopback", true},
        RestorerCase{"anotherUsersFileIsNotActedOn",
                     [](AudioOutputRestorer& t) {
                         t.writeValid();
                         ASSERT_EQ(::chown(QFile::encodeName(t.file()).constData(), 65534, 65534), 0);
                     },
                     "org.tessaro.Tessaro.loopback", true, true}),
    [](const testing::TestParamInfo<RestorerCase>& info) { return std::string(info.param.label); });

}  // namespace
