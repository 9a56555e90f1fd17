#include "foundation/MVFileOperation.h"
#include "tests/common/EventLoop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

using namespace foundation;

namespace {

// Records what the operation tells it; `onStatus` runs inside each status report.
class RecordingDelegate : public MVFileOperationDelegate
{
public:
    void fileOperationStatusChanged(MVFileOperation& operation) override
    {
        ++statusReports;
        currentFiles.append(operation.currentFile());
        if (onStatus)
            onStatus(operation, statusReports);
    }
    void fileOperationDidFinish(MVFileOperation& operation, qint32 error) override
    {
        ++finishes;
        finishError = error;
        finishedTotalBytes = operation.totalBytes();
        if (onFinish)
            onFinish(operation);
    }

    int statusReports = 0;
    QStringList currentFiles;
    int finishes = 0;
    qint32 finishError = 1;
    quint64 finishedTotalBytes = 0;
    std::function<void(MVFileOperation&, int report)> onStatus;
    std::function<void(MVFileOperation&)> onFinish;
};

class FileOperation : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_operation->setDelegate(m_delegate);
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    void makeFile(const QString& name, qsizetype bytes)
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(QByteArray(bytes, 'm')), bytes);
    }
    static qint64 sizeOf(const QString& path) { return QFileInfo(path).size(); }

    // Runs the event loop until `done` holds or 20 s passed.
    static bool spinUntil(const std::function<bool()>& done) { return testsupport::spinUntil(done, 20000); }
    static void spinFor(int ms) { testsupport::spinFor(ms); }

    int m_argc = 1;
    char m_arg0[8] = "tests";
    char* m_argv[2] = {m_arg0, nullptr};
    QCoreApplication m_app{m_argc, m_argv};
    QTemporaryDir m_dir;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<MVFileOperation> m_operation = std::make_unique<MVFileOperation>();
};

}  // namespace

// The movies-folder move: items go into a folder that does not exist yet, and the totals add up over all items.
TEST_F(FileOperation, MovingItemsIntoANewFolderCreatesItAndAddsUpTheTotals)
{
    makeFile(QStringLiteral("movies/one.mov/Video"), 3000);
    makeFile(QStringLiteral("movies/one.mov/Info"), 200);
    makeFile(QStringLiteral("movies/two.mov"), 5000);
    int totalBytesChanges = 0;
    m_operation->addObserver(QStringLiteral("totalBytes"), 0,
                             [&](const QString&, MVObservable*, const QVariantMap&) { ++totalBytesChanges; });

    platform::Error error;
    const QStringList from = {path(QStringLiteral("movies/one.mov")), path(QStringLiteral("movies/two.mov"))};
    const QStringList to = {path(QStringLiteral("new/deeper/one.mov")), path(QStringLiteral("new/deeper/two.mov"))};
    ASSERT_TRUE(m_operation->beginMoveItemsAtPaths(from, to, 0, &error)) << qPrintable(error.description());
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("new/deeper"))).isDir()) << "made before anything runs";
    EXPECT_TRUE(m_operation->isExecuting());
    EXPECT_EQ(m_operation->fromPaths(), from);

    ASSERT_TRUE(spinUntil([&] { return m_delegate->finishes > 0; }));
    spinFor(100);
    EXPECT_EQ(m_delegate->finishes, 1);
    EXPECT_EQ(m_delegate->finishError, noErr);
    EXPECT_EQ(m_delegate->finishedTotalBytes, 8200u);
    EXPECT_EQ(m_operation->bytesComplete(), 8200u);
    EXPECT_EQ(m_operation->bytesRemaining(), 0u);
    EXPECT_EQ(m_operation->totalObjects(), 4u);  // the package folder, its two files, the movie file
    EXPECT_GT(totalBytesChanges, 0);
    EXPECT_TRUE(m_operation->isFinished());
    EXPECT_FALSE(m_operation->isExecuting());
    EXPECT_EQ(sizeOf(path(QStringLiteral("new/deeper/one.mov/Video"))), 3000);
    EXPECT_EQ(sizeOf(path(QStringLiteral("new/deeper/two.mov"))), 5000);
    EXPECT_FALSE(QFileInfo::exists(from[0]));
    EXPECT_FALSE(QFileInfo::exists(from[1]));
}

// An item that fails in the middle is not hidden by the items after it that succeed; those still run.
TEST_F(FileOperation, AFailedItemIsReportedAtTheFinishEvenWhenLaterItemsSucceed)
{
    makeFile(QStringLiteral("a"), 10);
    makeFile(QStringLiteral("b"), 20);
    makeFile(QStringLiteral("c"), 30);
    makeFile(QStringLiteral("out/b"), 1);  // in the way, and no overwrite asked

    platform::Error error;
    ASSERT_TRUE(m_operation->beginCopyItemsAtPaths(
        {path(QStringLiteral("a")), path(QStringLiteral("b")), path(QStringLiteral("c"))},
        {path(QStringLiteral("out/a")), path(QStringLiteral("out/b")), path(QStringLiteral("out/c"))}, 0, &error));
    ASSERT_TRUE(spinUntil([&] { return m_delegate->finishes > 0; }));
    EXPECT_EQ(m_delegate->finishError, dupFNErr);
    EXPECT_TRUE(m_operation->isFinished());
    EXPECT_EQ(sizeOf(path(QStringLiteral("out/a"))), 10);
    EXPECT_EQ(sizeOf(path(QStringLiteral("out/b"))), 1) << "kept";
    EXPECT_EQ(sizeOf(path(QStringLiteral("out/c"))), 30) << "the other items continue";
}

// An item that cannot start stops the whole start: false, an error naming the source, and nothing runs.
TEST_F(FileOperation, AMultiItemStartThatFailsRunsNothing)
{
    makeFile(QStringLiteral("first"), 10);
    const QString missing = path(QStringLiteral("missing"));
    platform::Error error;
    EXPECT_FALSE(m_operation->beginMoveItemsAtPaths({path(QStringLiteral("first")), missing},
                                                    {path(QStringLiteral("out/first")), path(QStringLiteral("out/m"))},
                                                    0, &error));
    EXPECT_EQ(error.domain(), platform::NSOSStatusErrorDomain);
    EXPECT_EQ(error.code(), fnfErr);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("FSPathMoveObjectAsync failed with fnfErr on the file %1.").arg(missing));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("File not found"));
    EXPECT_FALSE(m_operation->isExecuting());
    EXPECT_FALSE(m_operation->isFinished());
    spinFor(200);
    EXPECT_EQ(m_delegate->statusReports, 0);
    EXPECT_EQ(m_delegate->finishes, 0);
    EXPECT_EQ(sizeOf(path(QStringLiteral("first"))), 10);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out/first"))));

    // A destination folder that cannot be made gives the file system's error.
    makeFile(QStringLiteral("plain"), 1);
    EXPECT_FALSE(m_operation->beginCopyItemsAtPaths({path(QStringLiteral("first"))},
                                                    {path(QStringLiteral("plain/sub/first"))}, 0, &error));
    EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOTDIR);

    // No items: true, and nothing follows.
    EXPECT_TRUE(m_operation->beginCopyItemsAtPaths({}, {}, 0, &error));
    spinFor(100);
    EXPECT_EQ(m_delegate->statusReports, 0);
    EXPECT_EQ(m_delegate->finishes, 0);
}

// Cancelling from a report ends every item at the next report; no finishing message follows, and no item is
// left half moved.
TEST_F(FileOperation, CancellingAMultiItemMoveSendsNoFinish)
{
    QStringList from, to;
    for (int i = 0; i < 6; ++i) {
        makeFile(QStringLiteral("src/%1").arg(i), 3 << 20);
        from.append(path(QStringLiteral("src/%1").arg(i)));
        to.append(path(QStringLiteral("dst/%1").arg(i)));
    }
    m_delegate->onStatus = [](MVFileOperation& operation, int) { operation.cancel(); };
    platform::Error error;
    // Copies report progress as they go, where a rename would report once at its end.
    ASSERT_TRUE(m_operation->beginCopyItemsAtPaths(from, to, 0, &error));
    ASSERT_TRUE(spinUntil([&] { return m_delegate->statusReports > 0; }));
    spinFor(300);
    EXPECT_EQ(m_delegate->statusReports, 1) << "nothing is reported after the cancelling report";
    EXPECT_EQ(m_delegate->finishes, 0);
    EXPECT_TRUE(m_operation->isCancelled());
    EXPECT_TRUE(m_operation->isExecuting());
    EXPECT_FALSE(m_operation->isFinished());
    for (int i = 0; i < from.size(); ++i) {
        EXPECT_EQ(sizeOf(from[i]), 3 << 20);
        EXPECT_TRUE(!QFileInfo::exists(to[i]) || sizeOf(to[i]) == (3 << 20)) << "no half-copied item stays";
    }
    EXPECT_EQ(m_operation->beginCopyFromPath(from[0], path(QStringLiteral("again")), 0), paramErr);
}

// The blocking form reports from inside the call, and returns as soon as a report cancels it.
TEST_F(FileOperation, TheBlockingFormReturnsWhenAReportCancelsIt)
{
    makeFile(QStringLiteral("big"), 8 << 20);
    for (const int cancelAt : {1, 2}) {
        SCOPED_TRACE(cancelAt);
        auto operation = std::make_unique<MVFileOperation>();
        auto delegate = std::make_shared<RecordingDelegate>();
        operation->setDelegate(delegate);
        delegate->onStatus = [cancelAt](MVFileOperation& op, int report) {
            if (report == cancelAt)
                op.cancel();
        };
        const QString destination = path(QStringLiteral("copy"));
        EXPECT_EQ(operation->copyFromPath(path(QStringLiteral("big")), destination, 0), userCanceledErr);
        EXPECT_EQ(delegate->statusReports, cancelAt);
        EXPECT_EQ(delegate->finishes, 0);
        EXPECT_FALSE(QFileInfo::exists(destination)) << "the partial copy is removed";
        EXPECT_EQ(sizeOf(path(QStringLiteral("big"))), 8 << 20);
    }
}

struct SinglePathCase
{
    const char* label;
    bool move;
    bool blocking;
};

class SinglePath : public FileOperation, public testing::WithParamInterface<SinglePathCase> {};

TEST_P(SinglePath, CopiesOrMovesAFolderAndFinishesOnce)
{
    const SinglePathCase& c = GetParam();
    makeFile(QStringLiteral("pkg/Video"), 4096);
    makeFile(QStringLiteral("pkg/.hidden"), 4);
    const QString from = path(QStringLiteral("pkg"));
    const QString to = path(QStringLiteral("copy of pkg"));
    qint32 status = 1;
    if (c.blocking) {
        status = c.move ? m_operation->moveFromPath(from, to, 0) : m_operation->copyFromPath(from, to, 0);
        EXPECT_EQ(m_delegate->finishes, 1) << "finished before the call returned";
    } else {
        status = c.move ? m_operation->beginMoveFromPath(from, to, 0) : m_operation->beginCopyFromPath(from, to, 0);
        ASSERT_TRUE(spinUntil([&] { return m_delegate->finishes > 0; }));
    }
    EXPECT_EQ(status, noErr);
    EXPECT_EQ(m_delegate->finishError, noErr);
    EXPECT_EQ(m_operation->fromPath(), from);
    EXPECT_EQ(m_operation->totalBytes(), 4100u);
    EXPECT_EQ(m_operation->bytesComplete(), 4100u);
    EXPECT_EQ(m_operation->totalObjects(), 3u);
    EXPECT_EQ(m_operation->totalUserVisibleObjects(), 2u);
    EXPECT_EQ(m_operation->objectsRemaining(), 0u);
    EXPECT_TRUE(m_operation->isFinished());
    EXPECT_EQ(sizeOf(to + QStringLiteral("/Video")), 4096);
    EXPECT_EQ(QFileInfo::exists(from), !c.move);
}

INSTANTIATE_TEST_SUITE_P(Forms, SinglePath,
                         testing::Values(SinglePathCase{"CopyInTheBackground", false, false},
                                         SinglePathCase{"MoveInTheBackground", true, false},
                                         SinglePathCase{"BlockingCopy", false, true},
                                         SinglePathCase{"BlockingMove", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FileOperation, SinglePathStatuses)
{
    makeFile(QStringLiteral("source"), 100);
    makeFile(QStringLiteral("taken"), 7);
    const QString source = path(QStringLiteral("source"));
    EXPECT_EQ(m_operation->copyFromPath(path(QStringLiteral("missing")), path(QStringLiteral("x")), 0), fnfErr);
    EXPECT_EQ(m_operation->copyFromPath(source, path(QStringLiteral("no/such/folder/x")), 0), dirNFErr);
    EXPECT_EQ(m_operation->copyFromPath(source, path(QStringLiteral("taken")), 0), dupFNErr);
    EXPECT_EQ(m_delegate->finishError, dupFNErr);
    EXPECT_EQ(sizeOf(path(QStringLiteral("taken"))), 7);
    EXPECT_EQ(m_operation->moveFromPath(source, path(QStringLiteral("taken")), kFSFileOperationOverwrite), noErr);
    EXPECT_EQ(sizeOf(path(QStringLiteral("taken"))), 100);
    EXPECT_FALSE(QFileInfo::exists(source));
}

// The owner may let go of the operation from inside a report, even with work still running.
TEST_F(FileOperation, TheDelegateMayDestroyTheOperationInAReport)
{
    QStringList from, to;
    for (int i = 0; i < 3; ++i) {
        makeFile(QStringLiteral("src/%1").arg(i), 2 << 20);
        from.append(path(QStringLiteral("src/%1").arg(i)));
        to.append(path(QStringLiteral("dst/%1").arg(i)));
    }
    m_delegate->onStatus = [this](MVFileOperation&, int) { m_operation.reset(); };
    platform::Error error;
    ASSERT_TRUE(m_operation->beginCopyItemsAtPaths(from, to, 0, &error));
    ASSERT_TRUE(spinUntil([&] { return !m_operation; }));
    spinFor(200);
    EXPECT_EQ(m_delegate->statusReports, 1);
    EXPECT_EQ(m_delegate->finishes, 0);

    // And from inside the blocking form's report.
    auto operation = std::make_unique<MVFileOperation>();
    auto delegate = std::make_shared<RecordingDelegate>();
    operation->setDelegate(delegate);
    MVFileOperation* raw = operation.get();
    delegate->onStatus = [&](MVFileOperation&, int) { operation.reset(); };
    raw->copyFromPath(from[0], path(QStringLiteral("blocking copy")), 0);
    EXPECT_FALSE(operation);
    EXPECT_EQ(delegate->statusReports, 1);
}
