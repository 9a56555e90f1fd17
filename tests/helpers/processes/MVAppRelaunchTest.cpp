// The relauncher, started the way the application starts it: as a direct child of a parent that then ends.
// The application it opens is a fixture folder whose `Tessaro` writes down when it started.

#include "HelperProcesses.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

namespace {

class Relauncher : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_application = m_folder.filePath(QStringLiteral("Tessaro Folder"));
        ASSERT_TRUE(QDir().mkpath(m_application));
        m_record = m_folder.filePath(QStringLiteral("started"));
        // Milliseconds since the epoch, the clock the test compares with.
        writeExecutable(m_application + QStringLiteral("/Tessaro"),
                        QStringLiteral("#!/bin/sh\necho \"$(date +%s%3N) $*\" >> '%1'\n").arg(m_record));
    }
    static void writeExecutable(const QString& path, const QString& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The start times the fixture wrote, in milliseconds since the epoch.
    QList<qint64> starts() const
    {
        QFile file(m_record);
        QList<qint64> times;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty())
                    times << line.split(' ').value(0).toLongLong();
            }
        }
        return times;
    }
    bool waitForStart(int timeoutMs) const
    {
        return testsupport::spinUntil([&] { return !starts().isEmpty(); }, timeoutMs);
    }

    QTemporaryDir m_folder;
    QString m_application;
    QString m_record;
};

TEST_F(Relauncher, WaitsForItsParentToEndThenStartsTheApplication)
{
    // The parent starts the relauncher as its own child with its own id, as the application does, and ends 1 s
    // later.
    const qint64 parentStarted = QDateTime::currentMSecsSinceEpoch();
    QProcess parent;
    parent.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("\"$0\" $$ \"$1\" & sleep 1"),
                                              helperPath("MVAppRelaunch"), m_application});
    ASSERT_TRUE(parent.waitForStarted(5000));
    ASSERT_TRUE(parent.waitForFinished(10000));
    const qint64 parentEnded = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(waitForStart(3000));
    EXPECT_GE(starts().value(0), parentStarted + 950) << "the application started while its parent still ran";
    EXPECT_LT(starts().value(0), parentEnded + 1500);
}

struct ImmediateCase
{
    const char* label;
    const char* pid;
    bool executableItself;  // the path is the program, not its folder
};

class RelauncherImmediately : public Relauncher, public testing::WithParamInterface<ImmediateCase>
{
};

TEST_P(RelauncherImmediately, OpensAtOnceWhenThePidIsNotItsParent)
{
    QElapsedTimer timer;
    timer.start();
    QProcess relauncher;
    relauncher.start(helperPath("MVAppRelaunch"),
                     {QLatin1String(GetParam().pid),
                      GetParam().executableItself ? m_application + QStringLiteral("/Tessaro") : m_application});
    ASSERT_TRUE(relauncher.waitForFinished(5000));
    EXPECT_EQ(relauncher.exitCode(), 0);
    ASSERT_TRUE(waitForStart(3000));
    EXPECT_LT(timer.elapsed(), 900);
}

INSTANTIATE_TEST_SUITE_P(Table, RelauncherImmediately,
                         testing::Values(ImmediateCase{"anotherProcess", "1", false},
                                         ImmediateCase{"notANumber", "abc", false},
                                         ImmediateCase{"anExecutableRatherThanAFolder", "1", true}),
                         [](const testing::TestParamInfo<ImmediateCase>& info) { return std::string(info.param.label); });

TEST_F(Relauncher, OneArgumentEndsWithStatusOneAndOpensNothing)
{
    QProcess relauncher;
    relauncher.start(helperPath("MVAppRelaunch"), {QString::number(::getpid())});
    ASSERT_TRUE(relauncher.waitForFinished(5000));
    EXPECT_EQ(relauncher.exitCode(), 1);
    QThread::msleep(300);
    EXPECT_TRUE(starts().isEmpty());
}

TEST_F(Relauncher, KitWatcherRelaunchStartsTheMovedApplicationOnlyAfterItEnded)
{
    // The moved application's folder holds the relauncher, as an installed one does.
    ASSERT_TRUE(QFile::copy(helperPath("MVAppRelaunch"), m_application + QStringLiteral("/MVAppRelaunch")));
    QFile::setPermissions(m_application + QStringLiteral("/MVAppRelaunch"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString moved = m_folder.filePath(QStringLiteral("Moved Folder"));
    QProcess application;
    application.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    application.setProcessEnvironment(environment);
    // The application lives 1 s after asking for the relaunch.
    application.start(QStringLiteral(TESSARO_RELAUNCH_FROM_MOVED_FOLDER), {m_application, moved});
    ASSERT_TRUE(application.waitForStarted(5000));
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(application.waitForFinished(10000));
    ASSERT_EQ(application.exitCode(), 0);
    const qint64 ended = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(waitForStart(3000));
    EXPECT_GE(starts().value(0), started + 950) << "the relauncher opened the application while it still ran";
    EXPECT_LT(starts().value(0), ended + 1500);
}

}  // namespace
