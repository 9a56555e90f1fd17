#pragma once

// Copies or moves files and folders in the background, keeps running totals of bytes and objects, and reports
// progress and the end to a delegate. The application moves the recordings of the movies folder with the
// multi-item form while a progress sheet shows bytes, throughput and time remaining.
//
// Statuses are the platform's classic file-system codes (0 for success, fnfErr, dupFNErr, ...), so a sheet can
// name them; the cause behind them is logged. A move is a rename where the file system allows it; across file
// systems it is a copy (synced to disk) and then removal of the source. Nothing follows a symbolic link inside
// a folder.

#include "foundation/MVObservable.h"
#include "platform/Error.h"

#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

class QObject;
class MVFileOperation;

namespace foundation {

// Options, passed through unchanged.
inline constexpr quint32 kFSFileOperationOverwrite = 0x01;                 // replace what is at the destination
inline constexpr quint32 kFSFileOperationSkipSourcePermissionErrors = 0x02; // leave out unreadable entries
inline constexpr quint32 kFSFileOperationDoNotMoveAcrossVolumes = 0x04;    // a move fails rather than copying
inline constexpr quint32 kFSFileOperationSkipPreflight = 0x08;             // no totals before the work starts

inline constexpr qint32 noErr = 0;
inline constexpr qint32 dskFulErr = -34;
inline constexpr qint32 ioErr = -36;
inline constexpr qint32 bdNamErr = -37;
inline constexpr qint32 fnfErr = -43;
inline constexpr qint32 wPrErr = -44;
inline constexpr qint32 dupFNErr = -48;
inline constexpr qint32 paramErr = -50;
inline constexpr qint32 dirNFErr = -120;
inline constexpr qint32 userCanceledErr = -128;
inline constexpr qint32 afpAccessDenied = -5000;

// The status that stands for an errno value (ENOENT → fnfErr, ENOSPC → dskFulErr, ...; unknown ones → ioErr).
qint32 fileOperationStatusForErrno(int errnoValue);
// The platform's name and comment of such a status ("fnfErr", "File not found"); empty for other codes.
QString fileOperationStatusName(qint32 status);
QString fileOperationStatusComment(qint32 status);

}  // namespace foundation

// Calls arrive on the thread that started the operation, from its event loop (the synchronous forms: from
// inside the call). The default implementations do nothing.
class MVFileOperationDelegate
{
public:
    virtual ~MVFileOperationDelegate() = default;
    // After every status report; the totals and currentFile() are up to date.
    virtual void fileOperationStatusChanged(MVFileOperation& operation) { (void)operation; }
    // Once, when all work is done: `error` is 0, or the first failure of any item. Not sent after a
    // cancellation. The delegate may destroy the operation here.
    virtual void fileOperationDidFinish(MVFileOperation& operation, qint32 error)
    {
        (void)operation;
        (void)error;
    }
};

// Used from the thread that created it, which must run a Qt event loop for the asynchronous forms. One
// operation per object. The nine counts are observable (key-value observing) under their accessor names;
// each status report announces them all.
//
// Destroying the object cancels and waits for work still running (a file being copied is removed again, a
// source is only removed after its copy is complete), so an owner can let go at any time.
class MVFileOperation : public MVObservable
{
public:
    MVFileOperation();
    ~MVFileOperation() override;
    MVFileOperation(const MVFileOperation&) = delete;
    MVFileOperation& operator=(const MVFileOperation&) = delete;

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    // One operation per item: fromPaths[i] goes to toPaths[i], whose folder is created when missing. True
    // when every item started (an empty list starts nothing, reports nothing and returns true). On false,
    // nothing runs and *error says why: the folder's POSIX error, or an NSOSStatusErrorDomain error naming the
    // source that could not start. Lists of different lengths raise NSInvalidArgumentException.
    bool beginCopyItemsAtPaths(const QStringList& fromPaths, const QStringList& toPaths, quint32 options,
                               platform::Error* error);
    bool beginMoveItemsAtPaths(const QStringList& fromPaths, const QStringList& toPaths, quint32 options,
                               platform::Error* error);

    // The single-path form in the background; the status of starting it (fnfErr for a missing source,
    // dirNFErr for a missing destination folder, paramErr after a cancellation).
    qint32 beginCopyFromPath(const QString& fromPath, const QString& toPath, quint32 options);
    qint32 beginMoveFromPath(const QString& fromPath, const QString& toPath, quint32 options);

    // The single-path form, blocking: reports status every 0.2 s and returns the final status, or
    // userCanceledErr as soon as the delegate cancels from a report.
    qint32 copyFromPath(const QString& fromPath, const QString& toPath, quint32 options);
    qint32 moveFromPath(const QString& fromPath, const QString& toPath, quint32 options);

    // Stops the work; the next status report ends the operation, and no finishing message follows. A
    // cancelled operation stays "executing".
    void cancel();

    std::shared_ptr<MVFileOperationDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<MVFileOperationDelegate>& delegate) { m_delegate = delegate; }

    bool isCancelled() const { return m_isCancelled; }
    bool isExecuting() const { return m_isExecuting; }
    bool isFinished() const { return m_isFinished; }
    QString fromPath() const { return m_fromPath; }
    QString toPath() const { return m_toPath; }
    QStringList fromPaths() const { return m_fromPaths; }
    QStringList toPaths() const { return m_toPaths; }
    QString currentFile() const { return m_currentFile; }

    quint64 totalBytes() const { return m_totals.counts[0]; }
    quint64 bytesComplete() const { return m_totals.counts[1]; }
    quint64 bytesRemaining() const { return m_totals.counts[2]; }
    quint64 totalObjects() const { return m_totals.counts[3]; }
    quint64 objectsComplete() const { return m_totals.counts[4]; }
    quint64 objectsRemaining() const { return m_totals.counts[5]; }
    quint64 totalUserVisibleObjects() const { return m_totals.counts[6]; }
    quint64 userVisibleObjectsComplete() const { return m_totals.counts[7]; }
    quint64 userVisibleObjectsRemaining() const { return m_totals.counts[8]; }
    double throughput() const { return m_totals.throughput; }

    // The nine observable keys, in the order above.
    static const std::array<QString, 9>& countKeys();

    // Reporting and job records; public only so the implementation's helpers can name them.
    struct Status
    {
        std::array<quint64, 9> counts{};
        double throughput = 0.0;  // bytes per second
    };
    struct Report
    {
        quint64 run = 0;
        int index = -1;  // the item, or -1 for the single-path form
        int stage = 0;   // 1 preflighting, 2 running, 3 complete
        qint32 error = 0;
        QString currentItem;
        Status status;
    };
    struct Job
    {
        QString source;
        QString destination;
        bool move = false;
        quint32 options = 0;
        int index = -1;
    };

private:
    bool beginOperation(bool move, const QStringList& fromPaths, const QStringList& toPaths, quint32 options,
                        platform::Error* error);
    qint32 prepareSinglePath(const QString& fromPath, const QString& toPath, quint32 options);
    qint32 runSynchronously(bool move, const QString& fromPath, const QString& toPath, quint32 options);
    void startWorker(std::vector<Job> jobs);
    void joinWorker();
    void handleReport(const Report& report);
    void cancelAllOperations();

    std::weak_ptr<MVFileOperationDelegate> m_delegate;
    QString m_fromPath;
    QString m_toPath;
    QStringList m_fromPaths;
    QStringList m_toPaths;
    quint32 m_options = 0;
    bool m_isCancelled = false;
    bool m_isExecuting = false;
    bool m_isFinished = false;
    QString m_currentFile;
    Status m_totals;

    // The item records of the multi-item form, by index; `finished` marks items whose last report came.
    struct Item
    {
        Status status;
        bool finished = false;
    };
    std::vector<Item> m_items;
    int m_numberOfOperations = 0;
    int m_numberOfUnfinishedOperations = 0;
    // The first failure of any item: a later item's success must not hide it.
    qint32 m_firstItemError = 0;
    bool m_singlePathUnavailable = false;

    // Reports of an earlier run (before a cancellation) carry an older number and are dropped.
    quint64 m_run = 0;
    std::shared_ptr<std::atomic<bool>> m_stop;
    // Receives the worker's reports on the starting thread; made on that thread at the start.
    std::unique_ptr<QObject> m_receiver;
    std::thread m_worker;
    // Lets a report notice that the delegate destroyed the operation.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
