#include "app/store/library/XRFileDeletingRecoveryAttempter.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The local path of the error's URL entry (a URL or its text); empty without one.
QString localPathOfError(const platform::Error& error)
{
    const QVariant value = error.userInfo().value(platform::NSURLErrorKey);
    if (!value.isValid())
        return {};
    const QUrl url = value.typeId() == QMetaType::QUrl ? value.toUrl() : QUrl(value.toString());
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QString absoluteCleanPath(const QString& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// A regular file (not a link, folder or device) whose folder is the package folder or lies inside it.
bool isRegularFileInsideFolder(const QString& path, const QString& folder)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const QString package = QFileInfo(folder).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(absoluteCleanPath(path)).path()).canonicalFilePath();
    if (package.isEmpty() || parent.isEmpty())
        return false;
    return parent == package || parent.startsWith(package + QLatin1Char('/'));
}

}  // namespace

bool XRFileDeletingRecoveryAttempter::attemptRecoveryFromError(const platform::Error& error, int optionIndex)
{
    if (optionIndex != kRemoveOption)
        return true;
    const QVariant value = error.userInfo().value(platform::NSURLErrorKey);
    if (!value.isValid())
        return true;
    const QUrl url = value.typeId() == QMetaType::QUrl ? value.toUrl() : QUrl(value.toString());
    if (url.isEmpty())
        return true;
    if (!url.isLocalFile())
        return false;
    // unlink(2) refuses folders, so a URL naming a folder removes nothing.
    const QString path = url.toLocalFile();
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        MVLog(kMVLogLevelError, "XRFileDeletingRecoveryAttempter could not remove %s: %s", qUtf8Printable(path),
              std::strerror(errno));
        return false;
    }
    return true;
}

void XRFileDeletingRecoveryAttempter::attemptRecoveryFromError(const platform::Error& error, int optionIndex,
                                                               const std::function<void(bool)>& didRecover)
{
    const bool recovered = attemptRecoveryFromError(error, optionIndex);
    if (didRecover)
        didRecover(recovered);
}

bool XRFileDeletingRecoveryAttempter::recoverFromError(const platform::Error& error, int optionIndex)
{
    return attemptRecoveryFromError(error, optionIndex);
}

bool XRFileDeletingRecoveryAttempter::attachToError(platform::Error& error, const QString& exportDestinationPath,
                                                    const QString& movieFolderPath)
{
    const QString path = localPathOfError(error);
    bool removable = false;
    if (!path.isEmpty()) {
        removable = (!exportDestinationPath.isEmpty() &&
                     absoluteCleanPath(path) == absoluteCleanPath(exportDestinationPath)) ||
                    (!movieFolderPath.isEmpty() && isRegularFileInsideFolder(path, movieFolderPath));
    }
    QVariantMap info = error.userInfo();
    if (removable) {
        info.insert(platform::NSRecoveryAttempterErrorKey,
                    QVariant::fromValue(std::shared_ptr<MVErrorRecoveryAttempter>(
                        std::make_shared<XRFileDeletingRecoveryAttempter>())));
    } else {
        info.remove(platform::NSRecoveryAttempterErrorKey);
        info.remove(platform::NSLocalizedRecoveryOptionsErrorKey);
    }
    error.setUserInfo(info);
    return removable;
}
