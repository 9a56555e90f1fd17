#include "XRExportManagerTestSupport.h"

#include "app/export/manager/PLExporterProtocol.h"
#include "app/export/manager/PLExporterToolProxy.h"
#include "app/export/manager/XRExportManagerExternal.h"
#include "app/export/support/XRExportDestination.h"
#include "foundation/MVErrorRecoveryAttempter.h"
#include "platform/Bundle.h"
#include "platform/NamedConnection.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

using exporttest::Recording;
using exporttest::RecordingObserver;

namespace {

constexpr int kGenerousMs = 60000;  // only a broken implementation waits this long

bool processIsGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

// The runner against the scripted stand-in for plexporter.
class XRExportManagerExternalTest : public testing::Test
{
protected:
    void SetUp() override
    {
        exporttest::ensureCoreApplication();
        XRExportManagerExternal::setExporterExecutablePath(QStringLiteral(TESSARO_FAKE_PLEXPORTER));
        qputenv("TESSARO_FAKE_PLEXPORTER_LOG", m_scratch.filePath(QStringLiteral("calls.log")).toUtf8());
        qunsetenv("TESSARO_FAKE_PLEXPORTER_BEGIN");
        ASSERT_TRUE(runner->setupServerConnection());
        runner->addObserver(observer);
        observer->nameOf = [](const std::shared_ptr<XRExport>&) { return QStringLiteral("r"); };
    }
    void TearDown() override { XRExportManagerExternal::setExporterExecutablePath({}); }

    std::shared_ptr<XRExport> start(const QString& script)
    {
        qputenv("TESSARO_FAKE_PLEXPORTER_SCRIPT", script.toUtf8());
        platform::Error error;
        auto record = runner->beginExportingMovie(recording.movie(), recording.destination(QStringLiteral("out.mp4")),
                                                  exporttest::someOptions(), &error);
        EXPECT_TRUE(record);
        return record;
    }
    bool waitUntilDone(const std::shared_ptr<XRExport>& record)
    {
        return exporttest::runEventLoopUntil([&] { return record->status() == XRExport::StatusDone; }, kGenerousMs);
    }
    QStringList calls() const
    {
        QFile file(m_scratch.filePath(QStringLiteral("calls.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir m_scratch;
    Recording recording{1};
    std::shared_ptr<XRExportManagerExternal> runner = std::make_shared<XRExportManagerExternal>();
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
};

struct EndCase
{
    const char* name;
    const char* script;
    qint64 code;
    const char* reason;  // null: the update hint
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

class XRExportManagerExternalEnd : public XRExportManagerExternalTest, public testing::WithParamInterface<EndCase>
{
};

// A process that ends before reporting its finish ends its record with the error its end maps to, an exit with
// status 0 included.
TEST_P(XRExportManagerExternalEnd, FinishesTheRecordWithTheMappedError)
{
    const EndCase& c = GetParam();
    auto record = start(QString::fromUtf8(c.script));
    ASSERT_TRUE(waitUntilDone(record));
    const platform::Error& error = observer->lastError;
    EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Exporting failed because the export process terminated."));
    if (c.reason) {
        EXPECT_EQ(error.localizedFailureReason(), QString::fromUtf8(c.reason));
    } else {
        EXPECT_TRUE(error.localizedFailureReason().startsWith(QStringLiteral("This problem may have been because of an error")));
        EXPECT_EQ(error.userInfo().value(QStringLiteral("NSTask.launchPath")).toString(), QStringLiteral(TESSARO_FAKE_PLEXPORTER));
        EXPECT_TRUE(error.userInfo().contains(QStringLiteral("NSBundle.main")));
    }
    EXPECT_FALSE(record->task());
    EXPECT_FALSE(runner->exportWithIdentifier(record->exportIdentifier()));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, XRExportManagerExternalEnd,
    testing::Values(
        EndCase{"exit101", "exit:101", -1903, "An internal error (argument mismatch) occurred."},
        EndCase{"exit102", "exit:102", -1903, "An internal error (NSAppLoad failed) occurred."},
        EndCase{"exit103", "exit:103", -1903, "The exporter process could not find Tessaro."},
        EndCase{"exit104", "exit:104", -1903, "The exporter process could not connect to Tessaro."},
        EndCase{"exit105", "connect;exit:105", -1903, "The exporter process could not find the movie to export."},
        EndCase{"exit7", "exit:7", -1902, "Termination status 1/7."},
        EndCase{"exit0BeforeFinish", "connect;ready;progress:0.5:x;exit:0", -1902, "Termination status 1/0."},
        EndCase{"signal9", "connect;ready;signal:9", -1902, "Termination status 2/9."},
        EndCase{"signal6", "signal:6", -1902, nullptr},
        EndCase{"exit6", "exit:6", -1902, nullptr}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// The whole conversation: readiness with the begin call inside it, progress and a status change, and a finish
// inside which the application asks the process for its last text and estimates. A begin call from the process
// is ignored: the real one never sends it.
TEST_F(XRExportManagerExternalTest, RelaysProgressAndFinishesWithTheLastState)
{
    exporttest::FinishNotifications notifications;
    auto record = start(QStringLiteral("connect;ready;begin;progress:0.5:Exporting;progress:-1:Rewriting;finish;sleep:300"));
    ASSERT_TRUE(waitUntilDone(record));
    EXPECT_TRUE(observer->lastError.isNull());
    EXPECT_FALSE(record->isCancelled());
    EXPECT_EQ(observer->events, (QStringList{QStringLiteral("added r"), QStringLiteral("progress r"),
                                             QStringLiteral("progress r"),
                                             QStringLiteral("removed r"), QStringLiteral("finished r")}));
    ASSERT_EQ(observer->states.size(), 2u);
    EXPECT_EQ(observer->states[0]->progress(), 0.5);
    EXPECT_EQ(observer->states[0]->statusMessage(), QStringLiteral("Exporting"));
    EXPECT_EQ(observer->states[0]->estimatedFileSize(), 100u);
    EXPECT_EQ(observer->states[0]->capturedMovieIdentifier(), recording.movie()->identifier());
    EXPECT_EQ(observer->states[1]->progress(), -1.0);
    EXPECT_EQ(observer->states[1]->statusMessage(), QStringLiteral("Rewriting"));
    const auto last = record->state();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->progress(), 1.0);
    EXPECT_EQ(last->statusMessage(), QStringLiteral("Fake status"));
    EXPECT_EQ(last->estimatedFileSize(), 1234u);
    EXPECT_EQ(last->estimatedTimeRemaining(), 0.5);
    ASSERT_EQ(notifications.received.size(), 1u);
    EXPECT_TRUE(notifications.received[0].userInfo().isEmpty());

    const QStringList log = calls();
    ASSERT_FALSE(log.isEmpty());
    const QStringList begin = log[0].split(QLatin1Char(' '));
    ASSERT_EQ(begin.size(), 4);
    EXPECT_EQ(begin[1], recording.movie()->folderURL().toLocalFile());
    EXPECT_EQ(begin[2], record->destinationURL().toLocalFile());
    EXPECT_GT(begin[3].toInt(), 0);  // the archived options
    // Its exit after the finish changes nothing.
    exporttest::runEventLoopUntil([] { return false; }, 600);
    EXPECT_EQ(observer->events.size(), 5);
}

// A process killed in the middle of its export leaves neither its partial file nor a changed destination.
TEST_F(XRExportManagerExternalTest, KilledProcessLeavesTheDestinationAndNoPartialFile)
{
    const QString destination = recording.destination(QStringLiteral("out.mp4")).toLocalFile();
    {
        QFile old(destination);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old movie");
    }
    auto record = start(QStringLiteral("connect;ready;partial;progress:0.3:x;signal:9"));
    ASSERT_TRUE(waitUntilDone(record));
    EXPECT_EQ(observer->lastError.localizedFailureReason(), QStringLiteral("Termination status 2/9."));
    EXPECT_FALSE(QFile::exists(XRExportDestination::temporaryPath(destination, record->exportIdentifier())));
    QFile old(destination);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the old movie"));
}

// A process killed after its finished movie took the destination's place, before it could report, has exported:
// the record ends without an error and the new movie stays. Killed a step earlier, the old movie stays.
TEST_F(XRExportManagerExternalTest, AKillAfterTheMovieIsInPlaceCountsAsDoneAndOneBeforeItDoesNot)
{
    for (const bool committed : {true, false}) {
        const QString destination = recording.destination(QStringLiteral("out.mp4")).toLocalFile();
        {
            QFile old(destination);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("the old movie");
        }
        auto record = start(committed ? QStringLiteral("connect;ready;partial;progress:1:x;commit;signal:9")
                                      : QStringLiteral("connect;ready;partial;progress:1:x;signal:9"));
        ASSERT_TRUE(waitUntilDone(record));
        QFile file(destination);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        if (committed) {
            EXPECT_TRUE(observer->lastError.isNull()) << qPrintable(observer->lastError.description());
            EXPECT_EQ(file.readAll(), QByteArray("partial"));
        } else {
            EXPECT_EQ(observer->lastError.localizedFailureReason(), QStringLiteral("Termination status 2/9."));
            EXPECT_EQ(file.readAll(), QByteArray("the old movie"));
        }
        EXPECT_FALSE(QFile::exists(XRExportDestination::temporaryPath(destination, record->exportIdentifier())));
    }
}

// A refused begin ends the record with the process's error, and the process, which has nothing to do, is ended.
TEST_F(XRExportManagerExternalTest, FailedBeginEndsTheRecordAndTheProcess)
{
    qputenv("TESSARO_FAKE_PLEXPORTER_BEGIN", "fail");
    auto record = start(QStringLiteral("connect;ready;wait"));
    const qint64 pid = record->task()->processId();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilDone(record));
    EXPECT_EQ(observer->lastError.domain(), QStringLiteral("PLExporterErrorDomain"));
    EXPECT_EQ(observer->lastError.code(), 3);
    EXPECT_TRUE(exporttest::runEventLoopUntil([&] { return processIsGone(pid); }, kGenerousMs));
}

// A process that takes the begin call and never answers it: after the time-out the record ends as a terminated
// export process, and the process, stalled or not, is ended.
TEST_F(XRExportManagerExternalTest, StalledBeginEndsTheRecordAndTheProcess)
{
    qputenv("TESSARO_FAKE_PLEXPORTER_BEGIN", "stall");
    PLExporterToolProxy::setBeginTimeoutForTesting(500);
    auto record = start(QStringLiteral("connect;ready;wait"));
    const qint64 pid = record->task()->processId();
    ASSERT_GT(pid, 0);
    const bool done = waitUntilDone(record);
    PLExporterToolProxy::setBeginTimeoutForTesting(0);
    ASSERT_TRUE(done);
    EXPECT_EQ(observer->lastError.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(observer->lastError.code(), XRExportManagerExternal::kErrorProcessTerminated);
    EXPECT_EQ(observer->lastError.localizedFailureReason(), QStringLiteral("The export process did not answer in time."));
    EXPECT_TRUE(exporttest::runEventLoopUntil([&] { return processIsGone(pid); }, kGenerousMs));
}

struct FinishErrorCase
{
    const char* name;
    const char* finish;
    qint64 code;
    bool removalOffered;
};

void PrintTo(const FinishErrorCase& c, std::ostream* out)
{
    *out << c.name;
}

class XRExportManagerExternalFinishError : public XRExportManagerExternalTest,
                                           public testing::WithParamInterface<FinishErrorCase>
{
};

// The process's error is rebuilt here: a file URL becomes a local one, and a removal is offered only when it
// names this export's own destination.
TEST_P(XRExportManagerExternalFinishError, IsRebuiltLocally)
{
    const FinishErrorCase& c = GetParam();
    auto record = start(QStringLiteral("connect;ready;%1").arg(QString::fromUtf8(c.finish)));
    ASSERT_TRUE(waitUntilDone(record));
    const platform::Error& error = observer->lastError;
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(MVErrorRecoveryAttempter::fromError(error) != nullptr, c.removalOffered);
    EXPECT_EQ(error.userInfo().contains(platform::NSLocalizedRecoveryOptionsErrorKey), c.removalOffered);
    if (error.userInfo().contains(platform::NSURLErrorKey)) {
        EXPECT_TRUE(error.userInfo().value(platform::NSURLErrorKey).toUrl().isLocalFile());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, XRExportManagerExternalFinishError,
    testing::Values(FinishErrorCase{"engine", "finish:error", 7, false},
                    FinishErrorCase{"ownDestination", "finish:file", 8, true},
                    FinishErrorCase{"elsewhere", "finish:elsewhere", 8, false}),
    [](const testing::TestParamInfo<FinishErrorCase>& info) { return std::string(info.param.name); });

// A cancel reaches the running process, which reports the end; the record ends without an error but marked.
TEST_F(XRExportManagerExternalTest, CancelReachesTheProcess)
{
    auto record = start(QStringLiteral("connect;ready;wait"));
    ASSERT_TRUE(exporttest::runEventLoopUntil([&] { return record->exporter() != nullptr; }, kGenerousMs));
    runner->cancelExport(record);
    ASSERT_TRUE(waitUntilDone(record));
    EXPECT_TRUE(observer->lastError.isNull());
    EXPECT_TRUE(record->isCancelled());
    EXPECT_TRUE(calls().contains(QStringLiteral("cancel")));
}

// A cancel before the process announced itself: the record ends as cancelled at the announcement, and the
// process is sent away without an export.
TEST_F(XRExportManagerExternalTest, CancelBeforeReadinessEndsAtTheAnnouncement)
{
    auto record = start(QStringLiteral("sleep:300;connect;ready;wait"));
    runner->cancelExport(record);
    EXPECT_EQ(record->status(), XRExport::StatusCancelling);
    ASSERT_TRUE(waitUntilDone(record));
    EXPECT_TRUE(observer->lastError.isNull());
    EXPECT_TRUE(record->isCancelled());
    EXPECT_TRUE(calls().isEmpty());  // never asked to begin
}

TEST_F(XRExportManagerExternalTest, MissingProgramFailsTheLaunch)
{
    XRExportManagerExternal::setExporterExecutablePath(m_scratch.filePath(QStringLiteral("no-such-plexporter")));
    auto record = start(QStringLiteral("exit:0"));
    ASSERT_TRUE(waitUntilDone(record));
    EXPECT_EQ(observer->lastError.code(), -1901);
    EXPECT_EQ(observer->lastError.localizedDescription(), QStringLiteral("Can't export movie because launching the exporter failed."));
    EXPECT_TRUE(observer->lastError.localizedFailureReason().startsWith(QStringLiteral("Launching failed because ")));
}

// Only the process started for a record may speak for it: another local process (this test) that knows the
// name and the identifier is turned away.
TEST_F(XRExportManagerExternalTest, RefusesAPeerItDidNotStart)
{
    auto record = start(QStringLiteral("sleep:400;connect;ready;wait"));
    std::atomic<bool> answered{true};
    QVariant accepted;
    // Connect from a helper thread: our own thread has to keep serving the runner's socket meanwhile.
    const QString identifier = record->exportIdentifier();
    std::atomic<bool> intruderDone{false};
    std::thread intruder([&] {
        platform::Error error;
        auto connection = platform::NamedConnection::connectToName(XRExportManagerExternal::connectionServerName(), 5000, &error);
        if (connection)
            answered = connection->call(plexporter::kReadyToBeginExporting, {identifier}, &accepted, 5000, &error);
        intruderDone = true;
    });
    EXPECT_TRUE(exporttest::runEventLoopUntil([&] { return intruderDone.load(); }, kGenerousMs));
    intruder.join();
    ASSERT_TRUE(exporttest::runEventLoopUntil([&] { return record->exporter() != nullptr; }, kGenerousMs));
    runner->cancelExport(record);
    ASSERT_TRUE(waitUntilDone(record));
    EXPECT_FALSE(answered && accepted.toBool());
    EXPECT_TRUE(observer->lastError.isNull());
}

// A runner whose connection died is replaced by the next shared manager: its running export ends as failed
// (its waiters wake), its process is ended, and its observers now watch the new runner.
TEST_F(XRExportManagerExternalTest, ReplacedRunnerEndsItsExportsAndHandsOverItsObservers)
{
    XRExportManager::resetSharedInstance();
    runner.reset();  // frees the name
    auto shared = XRExportManager::sharedInstance();
    auto* external = dynamic_cast<XRExportManagerExternal*>(shared.get());
    ASSERT_TRUE(external);
    shared->addObserver(observer);
    qputenv("TESSARO_FAKE_PLEXPORTER_SCRIPT", "connect;ready;wait");
    platform::Error error;
    auto record = shared->beginExportingMovie(recording.movie(), recording.destination(QStringLiteral("out.mp4")),
                                              exporttest::someOptions(), &error);
    ASSERT_TRUE(record);
    const qint64 pid = record->task()->processId();
    ASSERT_TRUE(exporttest::runEventLoopUntil([&] { return record->exporter() != nullptr; }, kGenerousMs));

    external->connectionDidDie();
    EXPECT_FALSE(external->isServerRunning());
    auto next = XRExportManager::sharedInstance();
    EXPECT_NE(next, shared);
    EXPECT_EQ(record->status(), XRExport::StatusDone);
    EXPECT_EQ(observer->lastError.code(), -1902);
    ASSERT_EQ(next->observers().size(), 1u);
    EXPECT_EQ(next->observers()[0].lock(), observer);
    EXPECT_TRUE(exporttest::runEventLoopUntil([&] { return processIsGone(pid); }, kGenerousMs));
    EXPECT_EQ(XRExportManager::sharedInstance(), next);
    XRExportManager::resetSharedInstance();
}

}  // namespace
