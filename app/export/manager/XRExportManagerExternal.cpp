#include "app/export/manager/XRExportManagerExternal.h"

#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/export/manager/PLExporterProtocol.h"
#include "app/export/manager/PLExporterToolProxy.h"
#include "app/export/support/XRExportDestination.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFileDeletingRecoveryAttempter.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/KeyedArchiver.h"
#include "platform/Log.h"
#include "platform/NamedConnection.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kProcessTerminatedDescription = QStringLiteral("Exporting failed because the export process terminated.");
const QString kDownloadPageAddress = QStringLiteral("https://tessaro.org/download");
const QString kUpdateHintKey = QStringLiteral(
    "This problem may have been because of an error with the system after having installed a Tessaro update. Try "
    "deleting this copy of Tessaro and downloading again from ");
constexpr qint64 kMaxUpdateLogBytes = 1024 * 1024;
// A process whose record has ended gets this long to end by itself (plexporter quits 2 s after a success).
constexpr int kStrayProcessGraceMs = 10000;
// How long a killed process may take to be gone before its partial file is removed.
constexpr int kKillWaitMs = 2000;

QString& exporterPathOverride()
{
    static QString path;
    return path;
}

// Once its record lets go, a still-running process is left to end by itself, and ended if it does not.
void releaseTask(QProcess* process)
{
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(kStrayProcessGraceMs, process, [process] { process->kill(); });
}

// What an export process that ended without reporting left beside the destination; the destination itself
// is untouched until an export succeeds.
void discardPartialFile(const std::shared_ptr<XRExport>& record)
{
    const QString destination = record->destinationURL().toLocalFile();
    if (!destination.isEmpty())
        XRExportDestination::discard(XRExportDestination::temporaryPath(destination, record->exportIdentifier()));
}

QString readUtf8File(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(kMaxUpdateLogBytes);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    return decoder.hasError() ? QString() : text;
}

}  // namespace

XRExportManagerExternal::XRExportManagerExternal() = default;

XRExportManagerExternal::~XRExportManagerExternal()
{
    for (const auto& record : allExports())
        if (const auto task = record->task())
            task->disconnect();
}

QString XRExportManagerExternal::connectionServerName()
{
    return QStringLiteral("%1%2.%3")
        .arg(platform::kApplicationBundleIdentifier, plexporter::kExporterBundleIdentifierSuffix)
        .arg(qulonglong(::getpid()));
}

QString XRExportManagerExternal::exporterExecutablePath()
{
    if (!exporterPathOverride().isEmpty())
        return exporterPathOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("plexporter"));
}

void XRExportManagerExternal::setExporterExecutablePath(const QString& path)
{
    exporterPathOverride() = path;
}

QString XRExportManagerExternal::updateLogPath()
{
    return QDir(platform::userLogsFolder()).filePath(QStringLiteral("update.log"));
}

bool XRExportManagerExternal::setupServerConnection()
{
    MV_ASSERT(!mConnection);
    const QString name = connectionServerName();
    if (QFile::exists(platform::NamedConnection::socketPath(name)))
        MVLog(kMVLogLevelInfo, "Invalidating port with NSPortNameServer for export server");
    auto server = std::make_unique<platform::NamedConnectionServer>();
    server->setAcceptFilter([this](const platform::PeerCredentials& peer) { return isPidOfCurrentTask(peer.pid); });
    server->setNewConnectionHandler([this](std::shared_ptr<platform::NamedConnection> connection) {
        std::weak_ptr<platform::NamedConnection> weak = connection;
        connection->setHandler([this, weak](const QString& method, const QVariantList& arguments) {
            const auto strong = weak.lock();
            return strong ? handleCall(strong, method, arguments) : QVariant();
        });
        connection->setDidDieHandler([this, weak] {
            const auto strong = weak.lock();
            std::erase(m_peerConnections, strong);
        });
        m_peerConnections.push_back(std::move(connection));
    });
    server->setDidDieHandler([this] { connectionDidDie(); });
    platform::Error error;
    if (!server->listen(name, &error)) {
        MVLog(kMVLogLevelError, "Can't register export connection server.");
        return false;
    }
    mConnection = std::move(server);
    return true;
}

bool XRExportManagerExternal::isServerRunning() const
{
    return mConnection != nullptr;
}

void XRExportManagerExternal::connectionDidDie()
{
    MVLog(kMVLogLevelError, "Tessaro export server connection died.");
    mConnection.reset();
}

bool XRExportManagerExternal::isPidOfCurrentTask(qint64 pid) const
{
    for (const auto& record : allExports())
        if (const auto task = record->task(); task && task->processId() == pid && pid > 0)
            return true;
    return false;
}

bool XRExportManagerExternal::setupExport(const std::shared_ptr<XRExport>& record, platform::Error*)
{
    auto task = std::shared_ptr<QProcess>(new QProcess, releaseTask);
    task->setProgram(exporterExecutablePath());
    task->setArguments({connectionServerName(), record->exportIdentifier()});
    // Its output and error streams are ours.
    task->setProcessChannelMode(QProcess::ForwardedChannels);
    QProcess* raw = task.get();
    QObject::connect(raw, &QProcess::finished, raw, [this, raw](int exitCode, QProcess::ExitStatus exitStatus) {
        taskDidTerminate(raw, exitCode, exitStatus);
    });
    record->setTask(std::move(task));
    return true;
}

bool XRExportManagerExternal::beginExport(const std::shared_ptr<XRExport>& record, platform::Error* error)
{
    m_destinationsAtBegin.insert(record->exportIdentifier(), identityOfFile(record->destinationURL().toLocalFile()));
    const auto task = record->task();
    if (task)
        task->start();
    if (!task || !task->waitForStarted()) {
        const QString reason = task ? task->errorString() : QStringLiteral("the export has no process");
        return platform::fail(error, MVMakeError([&](MVNSErrorBuilder& b) {
            b.setDomain(platform::kApplicationErrorDomain);
            b.setCode(kErrorLaunchFailed);
            b.setLocalizedDescription(QStringLiteral("Can't export movie because launching the exporter failed."));
            b.setLocalizedFailureReason(QStringLiteral("Launching failed because %1.").arg(reason));
            b.setLocalizedRecoverySuggestion(QStringLiteral(
                "This error generally occurs because of an issue issue in the operating system. Relaunch Tessaro "
                "and try again, or reinstall a new copy."));
        }));
    }
    return true;
}

XRExportManagerExternal::FileIdentity XRExportManagerExternal::identityOfFile(const QString& path)
{
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

bool XRExportManagerExternal::destinationWasReplaced(const std::shared_ptr<XRExport>& record) const
{
    const auto before = m_destinationsAtBegin.constFind(record->exportIdentifier());
    if (before == m_destinationsAtBegin.constEnd() || record->status() != XRExport::StatusExporting)
        return false;
    const QString destination = record->destinationURL().toLocalFile();
    // The movie takes the destination's place in one rename, and only once it is whole: a file there that was
    // not there before, with the temporary file gone, is the finished movie.
    const FileIdentity now = identityOfFile(destination);
    if (now.inode == 0 || (now.device == before->device && now.inode == before->inode))
        return false;
    return !QFile::exists(XRExportDestination::temporaryPath(destination, record->exportIdentifier()));
}

void XRExportManagerExternal::finalizeMovieExport(const std::shared_ptr<XRExport>& record)
{
    m_destinationsAtBegin.remove(record->exportIdentifier());
    if (const auto task = record->task())
        QObject::disconnect(task.get(), &QProcess::finished, nullptr, nullptr);
    record->setExporter(nullptr);
    record->setTask(nullptr);
}

void XRExportManagerExternal::abandonAllExports(const platform::Error& error)
{
    // Their processes would run on unobserved: end them with their records.
    for (const auto& record : allExports()) {
        if (const auto task = record->task(); task && task->state() != QProcess::NotRunning) {
            QObject::disconnect(task.get(), &QProcess::finished, nullptr, nullptr);
            task->kill();
            task->waitForFinished(kKillWaitMs);
            discardPartialFile(record);
        }
    }
    XRExportManager::abandonAllExports(error);
}

platform::Error XRExportManagerExternal::errorForTermination(QProcess::ExitStatus exitStatus, int exitCode,
                                                            const QString& launchPath)
{
    const bool exited = exitStatus == QProcess::NormalExit;
    if (exited && exitCode >= plexporter::kExitArgumentCount && exitCode <= plexporter::kExitIdentifierUnknown) {
        static const char* const kReasons[] = {
            "An internal error (argument mismatch) occurred.",
            "An internal error (NSAppLoad failed) occurred.",
            "The exporter process could not find Tessaro.",
            "The exporter process could not connect to Tessaro.",
            "The exporter process could not find the movie to export.",
        };
        return platform::Error(
            platform::kApplicationErrorDomain, kErrorProcessExited,
            {{platform::NSLocalizedDescriptionKey, kProcessTerminatedDescription},
             {platform::NSLocalizedFailureReasonErrorKey,
              QString::fromLatin1(kReasons[exitCode - plexporter::kExitArgumentCount])}});
    }
    if (exitCode == 6) {
        return MVMakeError([&](MVNSErrorBuilder& b) {
            b.setDomain(platform::kApplicationErrorDomain);
            b.setCode(kErrorProcessTerminated);
            b.setLocalizedDescription(kProcessTerminatedDescription);
            b.setLocalizedFailureReason(kUpdateHintKey + kDownloadPageAddress);
            QVariantMap info;
            const QString log = readUtf8File(updateLogPath());
            if (!log.isNull())
                info.insert(QStringLiteral("update.log"), log);
            info.insert(QStringLiteral("NSBundle.main"), QCoreApplication::applicationDirPath());
            info.insert(QStringLiteral("NSTask.launchPath"), launchPath);
            b.appendUserInfo(info);
        });
    }
    return platform::Error(platform::kApplicationErrorDomain, kErrorProcessTerminated,
                           {{platform::NSLocalizedDescriptionKey, kProcessTerminatedDescription},
                            {platform::NSLocalizedFailureReasonErrorKey,
                             QStringLiteral("Termination status %1/%2.").arg(exited ? 1 : 2).arg(exitCode)}});
}

void XRExportManagerExternal::taskDidTerminate(QProcess* task, int exitCode, QProcess::ExitStatus exitStatus)
{
    // Every end before the finish message ends the record, an exit with status 0 included: a process that
    // failed to report would otherwise leave its record exporting for ever.
    for (const auto& record : allExports()) {
        if (record->task().get() == task) {
            if (destinationWasReplaced(record)) {
                MVLogString(kMVLogLevelWarning,
                            QStringLiteral("The export process of %1 ended before reporting, with the finished movie "
                                           "already at %2: the export is done")
                                .arg(record->exportIdentifier(), record->destinationURL().toLocalFile()));
                doneExporting(record, {});
                return;
            }
            discardPartialFile(record);
            doneExporting(record, errorForTermination(exitStatus, exitCode, task->program()));
            return;
        }
    }
}

std::shared_ptr<XRExport> XRExportManagerExternal::recordForConnection(
    const std::shared_ptr<platform::NamedConnection>& connection, const QString& exportIdentifier) const
{
    const auto record = exportWithIdentifier(exportIdentifier);
    if (!record)
        return nullptr;
    const auto task = record->task();
    if (!task || task->processId() <= 0 || task->processId() != connection->peerCredentials().pid)
        return nullptr;
    return record;
}

QVariant XRExportManagerExternal::handleCall(const std::shared_ptr<platform::NamedConnection>& connection,
                                             const QString& method, const QVariantList& arguments)
{
    auto keepAlive = shared_from_this();
    const QString identifier = arguments.value(0).toString();
    if (method == plexporter::kReadyToBeginExporting)
        return exporterReadyToBeginExporting(connection, identifier);

    // Everything else only from the process that announced itself for the record.
    const auto record = recordForConnection(connection, identifier);
    const auto proxy = record ? std::dynamic_pointer_cast<PLExporterToolProxy>(record->exporter()) : nullptr;
    if (!proxy || proxy->connection() != connection)
        return {};

    // plexporter never sends the begin or the frame-picture call (its exporter makes neither); they are ignored.
    if (method == plexporter::kExportDidProgress) {
        record->updateState(std::make_shared<XRExportState>(
            record->movie()->identifier(), identifier, arguments.value(1).toDouble(), arguments.value(2).toString(),
            arguments.value(3).toULongLong(), arguments.value(4).toDouble()));
        forward_movieExportDidProgress(record);
    } else if (method == plexporter::kExportDidFinish) {
        const QVariant error = arguments.value(1);
        exporterExportDidFinish(record, error.metaType() == QMetaType::fromType<platform::Error>()
                                            ? error.value<platform::Error>()
                                            : platform::Error());
    }
    return {};
}

bool XRExportManagerExternal::exporterReadyToBeginExporting(
    const std::shared_ptr<platform::NamedConnection>& connection, const QString& exportIdentifier)
{
    const auto record = recordForConnection(connection, exportIdentifier);
    if (!record || record->exporter())
        return false;
    if (record->status() == XRExport::StatusCancelling) {
        // Cancelled before its process could be told: it ends here, and the process with a 105.
        doneExporting(record, {});
        return false;
    }
    if (record->status() != XRExport::StatusExporting)
        return false;

    auto proxy = std::make_shared<PLExporterToolProxy>(connection);
    record->setExporter(proxy);
    MVLog(kMVLogLevelInfo, "exporterReadToBeginExporting:%s", qUtf8Printable(exportIdentifier));

    platform::Error error;
    QByteArray options = platform::KeyedArchiver::archivedData(platform::CodingPtr(record->options()), &error);
    bool began = !options.isEmpty()
                 && proxy->beginExportingMovie(record->movie()->folderURL(), record->destinationURL(), options, &error);
    if (!began) {
        if (error.domain() == platform::kNamedConnectionErrorDomain) {
            // The process stalled or went away inside the begin call.
            error = MVMakeError([&](MVNSErrorBuilder& b) {
                b.setDomain(platform::kApplicationErrorDomain);
                b.setCode(kErrorProcessTerminated);
                b.setLocalizedDescription(kProcessTerminatedDescription);
                b.setLocalizedFailureReason(QStringLiteral("The export process did not answer in time."));
                b.setUnderlyingError(error);
            });
        }
        // The process has nothing to do any more; the released task ends it if it does not end by itself.
        if (const auto task = record->task())
            task->terminate();
        doneExporting(record, rebuiltError(error, record));
    }
    return true;
}

void XRExportManagerExternal::exporterExportDidFinish(const std::shared_ptr<XRExport>& record,
                                                       const platform::Error& error)
{
    const platform::Error local = rebuiltError(error, record);
    // The last state. A process that does not answer these in time leaves them empty; the outcome it reported
    // stands.
    QString status;
    std::uint64_t size = 0;
    double remaining = 0.0;
    if (const auto proxy = std::dynamic_pointer_cast<PLExporterToolProxy>(record->exporter())) {
        status = proxy->statusMessage().value_or(QString());
        size = proxy->estimatedFileSize().value_or(0);
        remaining = proxy->estimatedTimeRemaining().value_or(0.0);
    }
    record->updateState(std::make_shared<XRExportState>(record->movie()->identifier(), record->exportIdentifier(),
                                                        1.0, status, size, remaining));
    doneExporting(record, local);
}

platform::Error XRExportManagerExternal::rebuiltError(const platform::Error& received,
                                                      const std::shared_ptr<XRExport>& record) const
{
    if (received.isNull())
        return {};
    platform::Error error(received.domain(), received.code(), received.userInfo());
    const QVariant url = error.userInfo().value(platform::NSURLErrorKey);
    if (url.isValid()) {
        const QUrl remote = url.typeId() == QMetaType::QUrl ? url.toUrl() : QUrl(url.toString());
        error.setUserInfoValue(platform::NSURLErrorKey, QUrl::fromLocalFile(remote.path()));
    }
    // Recovery attempters stay in the process; its recovery options say it had one. The process chooses the
    // URL, so a removal is offered only for this export's own destination.
    if (error.userInfo().contains(platform::NSLocalizedRecoveryOptionsErrorKey))
        XRFileDeletingRecoveryAttempter::attachToError(error, record->destinationURL().toLocalFile(), QString());
    return error;
}
