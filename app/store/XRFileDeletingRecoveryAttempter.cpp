#include "app/store/XRFileDeletingRecoveryAttempter.h"

#include "platform/Log.h"

#include <QFile>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <unistd.h>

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
