#include "foundation/MVFileOperation.h"

#include "foundation/FileTreeOperations.h"
#include "platform/Exception.h"
#include "platform/Log.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>

#include <cerrno>
#include <functional>
#include <pthread.h>

namespace foundation {

namespace {

struct StatusText
{
    qint32 status;
    const char* name;
    const char* comment;
};

constexpr StatusText kStatusTexts[] = {
    {noErr, "noErr", "No error"},
    {dskFulErr, "dskFulErr", "Disk full"},
    {ioErr, "ioErr", "I/O error"},
    {bdNamErr, "bdNamErr", "Bad file name"},
    {fnfErr, "fnfErr", "File not found"},
    {wPrErr, "wPrErr", "Disk is write-protected"},
    {dupFNErr, "dupFNErr", "File already exists"},
    {paramErr, "paramErr", "Error in user parameter list"},
    {dirNFErr, "dirNFErr", "Directory not found"},
    {userCanceledErr, "userCanceledErr", "User cancelled"},
    {afpAccessDenied, "afpAccessDenied", "Insufficient access privileges for operation"},
};

const StatusText* statusText(qint32 status)
{
    for (const StatusText& text : kStatusTexts) {
        if (text.status == status)
            return &text;
    }
    return nullptr;
}

}  // namespace

qint32 fileOperationStatusForErrno(int errnoValue)
{
    switch (errnoValue) {
    case 0:
        return noErr;
    case ENOENT:
        return fnfErr;
    case ENOTDIR:
        return dirNFErr;
    case EEXIST:
    case ENOTEMPTY:
        return dupFNErr;
    case EACCES:
    case EPERM:
        return afpAccessDenied;
    case ENOSPC:
    case EDQUOT:
        return dskFulErr;
    case EROFS:
        return wPrErr;
    case ENAMETOOLONG:
        return bdNamErr;
    case ECANCELED:
        return userCanceledErr;
    case EINVAL:
        return paramErr;
    default:
        return ioErr;
    }
}

QString fileOperationStatusName(qint32 status)
{
    const StatusText* text = statusText(status);
    return text ? QString::fromLatin1(text->name) : QString();
}

QString fileOperationStatusComment(qint32 status)
{
    const StatusText* text = statusText(status);
    return text ? QString::fromLatin1(text->comment) : QString();
}

}  // namespace foundation

using namespace foundation;

namespace {

using Sink = std::function<void(const MVFileOperation::Report&)>;

// How often a running job reports: often enough for a progress bar, rarely enough not to flood the loop.
constexpr qint64 kBackgroundReportIntervalMs = 100;
constexpr qint64 kSynchronousReportIntervalMs = 200;

constexpr int kStagePreflighting = 1;
constexpr int kStageRunning = 2;
constexpr int kStageComplete = 3;

quint64 remaining(quint64 total, quint64 done) { return total > done ? total - done : 0; }

void setCounts(MVFileOperation::Status* status, const filetree::TreeCounts& total, const filetree::TreeCounts& done)
{
    status->counts = {total.bytes,
                      done.bytes,
                      remaining(total.bytes, done.bytes),
                      total.objects,
                      done.objects,
                      remaining(total.objects, done.objects),
                      total.userVisibleObjects,
                      done.userVisibleObjects,
                      remaining(total.userVisibleObjects, done.userVisibleObjects)};
}

QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QString();
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponentOf(const QString& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// Runs one copy or move to its end and reports it through `sendReport`; returns the final status. Called on the
// worker thread, or on the caller's thread for the synchronous forms.
qint32 runJob(const MVFileOperation::Job& job, quint64 run, const std::atomic<bool>& stop, qint64 intervalMs,
              const Sink& sendReport)
{
    MVFileOperation::Report report;
    report.run = run;
    report.index = job.index;
    report.currentItem = job.source;

    auto finish = [&](qint32 status) {
        report.stage = kStageComplete;
        report.error = status;
        sendReport(report);
        return status;
    };
    auto failWith = [&](const platform::Error& error) {
        const int err = error.domain() == platform::NSPOSIXErrorDomain ? static_cast<int>(error.code()) : EIO;
        if (err != ECANCELED)
            MVLogString(kMVLogLevelWarning, QStringLiteral("Could not %1 %2: %3")
                                                .arg(job.move ? QStringLiteral("move") : QStringLiteral("copy"),
                                                     job.source, error.description()));
        return finish(fileOperationStatusForErrno(err));
    };

    filetree::TreeCounts total;
    const bool preflight = !(job.options & kFSFileOperationSkipPreflight);
    platform::Error error;
    if (preflight) {
        if (!filetree::measureTree(job.source, &total, &error))
            return failWith(error);
        setCounts(&report.status, total, {});
        report.stage = kStagePreflighting;
        sendReport(report);
    }
    if (stop.load())
        return finish(userCanceledErr);

    report.stage = kStageRunning;
    if (filetree::itemExists(job.destination)) {
        if (!(job.options & kFSFileOperationOverwrite))
            return finish(dupFNErr);
        if (!filetree::removeTree(job.destination, &error))
            return failWith(error);
    }

    QElapsedTimer clock;
    clock.start();
    qint64 lastReportMs = -intervalMs;
    filetree::TreeCounts done;
    filetree::CopyControl control;
    control.cancelled = &stop;
    control.skipUnreadableSources = job.options & kFSFileOperationSkipSourcePermissionErrors;
    control.progress = [&](const filetree::TreeCounts& progress, const QByteArray& path) {
        done = progress;
        setCounts(&report.status, preflight ? total : done, done);
        const qint64 elapsedMs = clock.elapsed();
        if (elapsedMs > 0)
            report.status.throughput = static_cast<double>(done.bytes) * 1000.0 / static_cast<double>(elapsedMs);
        if (elapsedMs - lastReportMs >= intervalMs) {
            lastReportMs = elapsedMs;
            report.currentItem = QFile::decodeName(path);
            sendReport(report);
        }
    };
    const bool ok = job.move ? filetree::moveItem(job.source, job.destination,
                                                  !(job.options & kFSFileOperationDoNotMoveAcrossVolumes), control, &error)
                             : filetree::copyTree(job.source, job.destination, control, &error);
    if (!ok)
        return failWith(error);
    // A rename moves everything at once without a word of progress.
    setCounts(&report.status, preflight ? total : done, preflight ? total : done);
    report.currentItem = job.source;
    return finish(noErr);
}

}  // namespace

const MVObservableClass& MVFileOperation::staticObservableClass()
{
    static const MVObservableClass cls = MVObservableClass("MVFileOperation", &MVObservable::staticObservableClass())
                                             .property("totalBytes", &MVFileOperation::totalBytes)
                                             .property("bytesComplete", &MVFileOperation::bytesComplete)
                                             .property("bytesRemaining", &MVFileOperation::bytesRemaining)
                                             .property("totalObjects", &MVFileOperation::totalObjects)
                                             .property("objectsComplete", &MVFileOperation::objectsComplete)
                                             .property("objectsRemaining", &MVFileOperation::objectsRemaining)
                                             .property("totalUserVisibleObjects", &MVFileOperation::totalUserVisibleObjects)
                                             .property("userVisibleObjectsComplete",
                                                       &MVFileOperation::userVisibleObjectsComplete)
                                             .property("userVisibleObjectsRemaining",
                                                       &MVFileOperation::userVisibleObjectsRemaining);
    return cls;
}

const std::array<QString, 9>& MVFileOperation::countKeys()
{
    static const std::array<QString, 9> keys = {
        QStringLiteral("totalBytes"),           QStringLiteral("bytesComplete"),
        QStringLiteral("bytesRemaining"),       QStringLiteral("totalObjects"),
        QStringLiteral("objectsComplete"),      QStringLiteral("objectsRemaining"),
        QStringLiteral("totalUserVisibleObjects"), QStringLiteral("userVisibleObjectsComplete"),
        QStringLiteral("userVisibleObjectsRemaining")};
    return keys;
}

MVFileOperation::MVFileOperation() = default;

MVFileOperation::~MVFileOperation()
{
    if (m_stop)
        m_stop->store(true);
    joinWorker();
    m_receiver.reset();
}

bool MVFileOperation::beginCopyItemsAtPaths(const QStringList& fromPaths, const QStringList& toPaths, quint32 options,
                                            platform::Error* error)
{
    return beginOperation(false, fromPaths, toPaths, options, error);
}

bool MVFileOperation::beginMoveItemsAtPaths(const QStringList& fromPaths, const QStringList& toPaths, quint32 options,
                                            platform::Error* error)
{
    return beginOperation(true, fromPaths, toPaths, options, error);
}

bool MVFileOperation::beginOperation(bool move, const QStringList& fromPaths, const QStringList& toPaths,
                                     quint32 options, platform::Error* error)
{
    MV_PARAMETER_ASSERT(fromPaths.size() == toPaths.size());
    if (m_isExecuting && !m_isCancelled)
        return platform::fail(error, platform::Error(platform::NSOSStatusErrorDomain, paramErr,
                                                     {{platform::NSLocalizedDescriptionKey,
                                                       QStringLiteral("The file operation is already running.")}}));
    joinWorker();

    m_fromPaths = fromPaths;
    m_toPaths = toPaths;
    m_options = options;
    m_isCancelled = false;
    m_isExecuting = true;
    m_isFinished = false;
    ++m_run;
    m_items.assign(static_cast<std::size_t>(fromPaths.size()), Item{});
    m_numberOfOperations = 0;
    m_numberOfUnfinishedOperations = 0;
    m_firstItemError = 0;
    if (fromPaths.isEmpty())
        return true;

    // Every item is checked before any starts, so a refused start leaves nothing half moved.
    std::vector<Job> jobs;
    for (qsizetype i = 0; i < fromPaths.size(); ++i) {
        const QString& source = fromPaths.at(i);
        const QString folder = folderOf(toPaths.at(i));
        const QString name = lastComponentOf(toPaths.at(i));
        platform::Error folderError;
        if (!folder.isEmpty() && !filetree::isDirectory(QFile::encodeName(folder))
            && !filetree::createDirectories(folder, &folderError)) {
            cancelAllOperations();
            m_isCancelled = m_isExecuting = m_isFinished = false;
            return platform::fail(error, folderError);
        }
        qint32 status = noErr;
        if (!filetree::itemExists(source))
            status = fnfErr;
        else if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            status = bdNamErr;
        if (status != noErr) {
            cancelAllOperations();
            m_isCancelled = m_isExecuting = m_isFinished = false;
            return platform::fail(
                error, platform::Error(platform::NSOSStatusErrorDomain, status,
                                       {{platform::NSLocalizedDescriptionKey,
                                         QStringLiteral("FSPathMoveObjectAsync failed with %1 on the file %2.")
                                             .arg(fileOperationStatusName(status), source)},
                                        {platform::NSLocalizedFailureReasonErrorKey, fileOperationStatusComment(status)}}));
        }
        jobs.push_back(Job{source, toPaths.at(i), move, options, static_cast<int>(i)});
        ++m_numberOfOperations;
        ++m_numberOfUnfinishedOperations;
    }
    startWorker(std::move(jobs));
    return true;
}

qint32 MVFileOperation::prepareSinglePath(const QString& fromPath, const QString& toPath, quint32 options)
{
    if (m_singlePathUnavailable || (m_isExecuting && !m_isCancelled))
        return paramErr;
    joinWorker();
    m_fromPath = fromPath;
    m_toPath = toPath;
    m_options = options;
    m_isCancelled = false;
    m_isExecuting = true;
    m_isFinished = false;
    ++m_run;
    qint32 status = noErr;
    const QString folder = folderOf(toPath);
    const QString name = lastComponentOf(toPath);
    if (!filetree::itemExists(fromPath))
        status = fnfErr;
    else if (!folder.isEmpty() && !filetree::isDirectory(QFile::encodeName(folder)))
        status = dirNFErr;
    else if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        status = bdNamErr;
    if (status != noErr)
        m_isExecuting = false;
    return status;
}

qint32 MVFileOperation::beginCopyFromPath(const QString& fromPath, const QString& toPath, quint32 options)
{
    const qint32 status = prepareSinglePath(fromPath, toPath, options);
    if (status == noErr)
        startWorker({Job{fromPath, toPath, false, options, -1}});
    return status;
}

qint32 MVFileOperation::beginMoveFromPath(const QString& fromPath, const QString& toPath, quint32 options)
{
    const qint32 status = prepareSinglePath(fromPath, toPath, options);
    if (status == noErr)
        startWorker({Job{fromPath, toPath, true, options, -1}});
    return status;
}

qint32 MVFileOperation::copyFromPath(const QString& fromPath, const QString& toPath, quint32 options)
{
    return runSynchronously(false, fromPath, toPath, options);
}

qint32 MVFileOperation::moveFromPath(const QString& fromPath, const QString& toPath, quint32 options)
{
    return runSynchronously(true, fromPath, toPath, options);
}

qint32 MVFileOperation::runSynchronously(bool move, const QString& fromPath, const QString& toPath, quint32 options)
{
    qint32 status = prepareSinglePath(fromPath, toPath, options);
    if (status != noErr)
        return status;
    m_stop = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    const std::weak_ptr<bool> alive = m_alive;
    // A delegate that cancels inside a report sets the stop flag, so the job ends at its next check and this
    // call returns; one that destroys the operation stops it the same way (the destructor sets the flag), and
    // the reports still to come must not reach it.
    status = runJob(Job{fromPath, toPath, move, options, -1}, m_run, *stop, kSynchronousReportIntervalMs,
                    [this, alive](const Report& report) {
                        if (!alive.expired())
                            handleReport(report);
                    });
    if (alive.expired())
        return status;
    return m_isCancelled ? userCanceledErr : status;
}

void MVFileOperation::cancel()
{
    m_isCancelled = true;
    // The work stops at once; its report of the stop then ends the operation.
    if (m_stop)
        m_stop->store(true);
}

void MVFileOperation::startWorker(std::vector<Job> jobs)
{
    m_stop = std::make_shared<std::atomic<bool>>(false);
    if (!m_receiver)
        m_receiver = std::make_unique<QObject>();
    QObject* receiver = m_receiver.get();
    m_worker = std::thread([this, receiver, stop = m_stop, run = m_run, jobs = std::move(jobs)] {
        pthread_setname_np(pthread_self(), "MVFileOperation");
        for (const Job& job : jobs) {
            if (stop->load())
                break;
            runJob(job, run, *stop, kBackgroundReportIntervalMs, [this, receiver](const Report& report) {
                // The receiver outlives this thread (the owner joins before letting it go); a report still
                // queued when the owner goes is dropped with the receiver.
                QMetaObject::invokeMethod(receiver, [this, report] { handleReport(report); }, Qt::QueuedConnection);
            });
        }
    });
}

void MVFileOperation::joinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

void MVFileOperation::handleReport(const Report& report)
{
    if (report.run != m_run)
        return;
    if (report.error != noErr)
        MVLog(kMVLogLevelError, "Error %ld", static_cast<long>(report.error));

    const std::array<QString, 9>& keys = countKeys();
    for (const QString& key : keys)
        willChangeValueForKey(key);
    if (report.index < 0) {
        m_totals = report.status;
    } else if (static_cast<std::size_t>(report.index) < m_items.size()) {
        m_items[static_cast<std::size_t>(report.index)].status = report.status;
        Status sum;
        for (const Item& item : m_items) {
            for (std::size_t k = 0; k < sum.counts.size(); ++k)
                sum.counts[k] += item.status.counts[k];
            sum.throughput += item.status.throughput;
        }
        m_totals = sum;
    }
    for (const QString& key : keys)
        didChangeValueForKey(key);

    m_currentFile = report.currentItem;
    const std::weak_ptr<bool> alive = m_alive;
    if (const std::shared_ptr<MVFileOperationDelegate> delegate = m_delegate.lock()) {
        delegate->fileOperationStatusChanged(*this);
        if (alive.expired())
            return;
    }

    if (m_isCancelled) {
        cancelAllOperations();
        return;
    }
    if (report.stage != kStageComplete)
        return;

    qint32 finalError = report.error;
    if (report.index >= 0) {
        Item& item = m_items[static_cast<std::size_t>(report.index)];
        if (!item.finished) {
            item.finished = true;
            --m_numberOfUnfinishedOperations;
            if (report.error != noErr && m_firstItemError == noErr)
                m_firstItemError = report.error;
        }
        if (m_numberOfUnfinishedOperations > 0)
            return;
        finalError = m_firstItemError;
    }
    m_items.clear();
    m_numberOfOperations = 0;
    m_isExecuting = false;
    m_isFinished = true;
    joinWorker();
    if (const std::shared_ptr<MVFileOperationDelegate> delegate = m_delegate.lock())
        delegate->fileOperationDidFinish(*this, finalError);
}

void MVFileOperation::cancelAllOperations()
{
    if (m_stop)
        m_stop->store(true);
    ++m_run;
    m_items.clear();
    m_numberOfOperations = 0;
    m_numberOfUnfinishedOperations = 0;
    m_singlePathUnavailable = true;
}
