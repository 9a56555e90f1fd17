#include "app/export/support/XRExportDestination.h"

#include "app/export/support/XRExportErrors.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMaxNameBytes = 255;
const QString kSuffix = QStringLiteral(".tessaro-partial");

QString safeIdentifier(const QString& identifier)
{
    QString safe;
    safe.reserve(identifier.size());
    for (const QChar c : identifier) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                           (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
        safe.append(plain ? c : QLatin1Char('_'));
    }
    return safe.left(64);
}

}  // namespace

namespace XRExportDestination {

QString temporaryPath(const QString& destinationPath, const QString& exportIdentifier)
{
    const QFileInfo info(destinationPath);
    const QString tail = QLatin1Char('.') + safeIdentifier(exportIdentifier) + kSuffix;
    QString name = info.fileName();
    const int room = kMaxNameBytes - 1 - int(tail.toUtf8().size());
    while (!name.isEmpty() && name.toUtf8().size() > room) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    return info.dir().filePath(QLatin1Char('.') + name + tail);
}

bool checkDestination(const QString& destinationPath, platform::Error* error)
{
    const QFileInfo info(destinationPath);
    if (info.fileName().isEmpty())
        return platform::fail(error, XRExportErrors::errorForErrno(ENOENT, destinationPath));
    struct stat st {};
    if (::stat(QFile::encodeName(destinationPath).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        platform::Error folder = XRExportErrors::errorForErrno(EISDIR, destinationPath);
        folder.setUserInfoValue(platform::NSLocalizedDescriptionKey,
                                QCoreApplication::translate("Localizable", "Tessaro could not export the movie."));
        folder.setUserInfoValue(platform::NSLocalizedFailureReasonErrorKey,
                                QCoreApplication::translate("Localizable", "“%1” is a folder. Choose a name for the movie file.")
                                    .arg(info.fileName()));
        return platform::fail(error, folder);
    }
    return true;
}

bool commit(const QString& temporaryPath, const QString& destinationPath, platform::Error* error)
{
    const QByteArray from = QFile::encodeName(temporaryPath);
    const QByteArray to = QFile::encodeName(destinationPath);
    if (::rename(from.constData(), to.constData()) != 0) {
        const int saved = errno;
        discard(temporaryPath);
        return platform::fail(error, XRExportErrors::errorForErrno(saved, destinationPath));
    }
    // The rename is only durable once the folder's entry is on disk.
    const QByteArray folder = QFile::encodeName(QFileInfo(destinationPath).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        if (::fsync(fd) != 0)
            MVLogString(3, QStringLiteral("Could not flush the folder of %1: %2").arg(destinationPath, qt_error_string(errno)));
        ::close(fd);
    }
    return true;
}

void discard(const QString& temporaryPath)
{
    const QByteArray path = QFile::encodeName(temporaryPath);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return;
    if (::unlink(path.constData()) != 0 && errno != ENOENT)
        MVLogString(3, QStringLiteral("Could not remove %1: %2").arg(temporaryPath, qt_error_string(errno)));
}

}  // namespace XRExportDestination
