#include "app/movies-ui/quicktest/XRQuickTestViewController.h"

#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManager.h"
#include "app/export/manager/XRExportState.h"
#include "app/movies-ui/quicktest/XRQuickTestExportMiddleMan.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "foundation/FileManagerAdditions.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

XRQuickTestViewController::XRQuickTestViewController(QObject* parent) : QObject(parent) {}

XRQuickTestViewController::~XRQuickTestViewController()
{
    // A quick test nobody can see any more: its export stops and its holder, once unlinked, removes what it
    // wrote; the shown file and the folder go with the page.
    if (m_exportMiddleMan) {
        const auto record = m_exportMiddleMan->quickTestExport();
        m_exportMiddleMan->setQuickTestViewController(nullptr);
        if (record && record->status() != XRExport::StatusDone)
            XRExportManager::sharedInstance()->cancelExport(record);
        m_exportMiddleMan.reset();
    }
    if (!m_fileURL.isEmpty())
        QFile::remove(m_fileURL.toLocalFile());
    if (!m_folderPath.isEmpty())
        QDir().rmdir(m_folderPath);
}

bool XRQuickTestViewController::ensureFolder(platform::Error* error)
{
    if (!m_folderPath.isEmpty() && QFileInfo(m_folderPath).isDir())
        return true;
    // The shared temporary folder is open to every user: the file goes into a folder only we can enter.
    QByteArray templ = QFile::encodeName(QDir::tempPath() + QLatin1Char('/') + kFolderPrefix +
                                         QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(templ.data())) {
        const int code = errno;
        return platform::fail(error, platform::Error::posix(code, QStringLiteral("The quick test could not create its temporary folder.")));
    }
    m_folderPath = QFile::decodeName(templ);
    return true;
}

void XRQuickTestViewController::startExportingCapturedMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                            const std::shared_ptr<XRCompositedMovieOptions>& options)
{
    setLoading(true);
    m_capturedMovie = movie;
    setProgress(-1, QString());

    dropMiddleMan();
    platform::Error error;
    if (!ensureFolder(&error)) {
        emit presentError(foundation::errorByAppendingUserInfo(error, {{QStringLiteral("email"), true}}));
        return;
    }
    const QString extension = options && options->exportOptions() ? options->exportOptions()->fileExtension() : QString();
    QString desired = m_folderPath + QLatin1Char('/') + kFileName;
    if (!extension.isEmpty())
        desired += QLatin1Char('.') + extension;
    const QString destination = foundation::uniquePathForFileWithDesiredPath(desired);

    const auto holder = XRQuickTestExportMiddleMan::create().lock();
    m_exportMiddleMan = holder;
    holder->setQuickTestViewController(this);
    const auto record = XRExportManager::sharedInstance()->beginExportingMovie(movie, QUrl::fromLocalFile(destination),
                                                                              options, &error);
    if (!record) {
        // Never used, so it would keep itself forever: it lets go of itself now.
        holder->setQuickTestViewController(nullptr);
        m_exportMiddleMan.reset();
        holder->abandon();
        emit presentError(foundation::errorByAppendingUserInfo(error, {{QStringLiteral("email"), true}}));
        return;
    }
    holder->setQuickTestExport(record);
    holder->use();
    setProgress(-1, QStringLiteral("Exporting…"));
}

void XRQuickTestViewController::dropMiddleMan()
{
    if (!m_exportMiddleMan)
        return;
    m_exportMiddleMan->setQuickTestViewController(nullptr);
    m_exportMiddleMan.reset();
}

void XRQuickTestViewController::cancel()
{
    if (m_isLoadingMovie) {
        if (m_exportMiddleMan) {
            if (const auto record = m_exportMiddleMan->quickTestExport())
                XRExportManager::sharedInstance()->cancelExport(record);
            dropMiddleMan();
        }
        setProgress(-1, QString());
        setLoading(false);
        return;
    }
    setFileURL(QUrl());
}

void XRQuickTestViewController::setFileURL(const QUrl& url)
{
    emit fileURLChanged(QUrl());
    if (!m_fileURL.isEmpty()) {
        QFile::remove(m_fileURL.toLocalFile());
        m_fileURL = QUrl();
    }
    if (!url.isEmpty()) {
        m_fileURL = url;
        emit fileURLChanged(url);
    }
    setLoaded(!m_fileURL.isEmpty());
    setLoading(false);
}

void XRQuickTestViewController::movieExportDidProgress(const std::shared_ptr<XRExport>& record)
{
    if (!m_exportMiddleMan || record != m_exportMiddleMan->quickTestExport())
        return;
    const auto state = record->state();
    setProgress(state ? state->progress() : -1, state ? state->statusMessage() : QString());
}

void XRQuickTestViewController::movieExportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl& url,
                                                     const platform::Error& error)
{
    if (!m_exportMiddleMan || record != m_exportMiddleMan->quickTestExport())
        return;
    dropMiddleMan();
    setProgress(-1, QString());
    if (!error.isNull()) {
        QFile::remove(record->destinationURL().toLocalFile());
        setFileURL(QUrl());
        emit presentError(foundation::errorByAppendingUserInfo(error, {{QStringLiteral("email"), true}}));
        return;
    }
    if (record->isCancelled() || url.isEmpty()) {
        QFile::remove(record->destinationURL().toLocalFile());
        setFileURL(QUrl());
        return;
    }
    setFileURL(url);
}

void XRQuickTestViewController::setLoading(bool loading)
{
    if (m_isLoadingMovie == loading)
        return;
    m_isLoadingMovie = loading;
    emit isLoadingMovieChanged(loading);
}

void XRQuickTestViewController::setLoaded(bool loaded)
{
    if (m_hasLoadedMovie == loaded)
        return;
    m_hasLoadedMovie = loaded;
    emit hasLoadedMovieChanged(loaded);
}

void XRQuickTestViewController::setProgress(double progress, const QString& status)
{
    m_progress = progress;
    m_statusText = status;
    emit progressChanged();
}

void XRQuickTestViewController::removeFoldersLeftByEndedRuns()
{
    const QDir temporary(QDir::tempPath());
    const QStringList names = temporary.entryList({kFolderPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        const QString pidText = name.mid(kFolderPrefix.size()).section(QLatin1Char('-'), 0, 0);
        bool ok = false;
        const pid_t pid = pid_t(pidText.toLongLong(&ok));
        if (!ok || pid <= 0 || pid == ::getpid())
            continue;
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        const QString path = temporary.filePath(name);
        struct stat info {};
        // Only our own real folders: never one another user planted, never through a link.
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
            continue;
        MVLog(kMVLogLevelInfo, "Removing the quick-test folder of an ended run: %s", qPrintable(path));
        QDir(path).removeRecursively();
    }
}
