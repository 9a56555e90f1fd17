#include "app/export/support/XRExportErrors.h"

extern "C" {
#include <libavutil/error.h>
}

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace XRExportErrors {

platform::Error errorForErrno(int errnoValue, const QString& path)
{
    const int mapped = errnoValue == EPERM ? EACCES : errnoValue;
    platform::Error posix = platform::Error::posix(mapped);
    if (!path.isEmpty())
        posix.setUserInfoValue(platform::NSFilePathErrorKey, path);
    if (errnoValue != ENOSPC)
        return posix;
    QVariantMap userInfo{
        {platform::NSLocalizedDescriptionKey, QCoreApplication::translate("Localizable", "The disk is full.")},
        {platform::NSLocalizedFailureReasonErrorKey,
         QCoreApplication::translate("Localizable", "There is not enough space on the disk to continue writing the file.")},
        {platform::NSLocalizedRecoverySuggestionErrorKey,
         QCoreApplication::translate("Localizable",
                                     "Make room by deleting files you no longer need, or choose a different disk, then "
                                     "try again.")},
        {platform::NSUnderlyingErrorKey, QVariant::fromValue(posix)}};
    if (!path.isEmpty())
        userInfo.insert(platform::NSFilePathErrorKey, path);
    return platform::Error(AVFoundationErrorDomain, AVErrorDiskFull, userInfo);
}

QString avErrorText(int status)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_make_error_string(text, sizeof text, status);
    return QString::fromUtf8(text);
}

platform::Error errorForAVStatus(int status, const QString& path)
{
    // AVERROR(e) is -e for every errno value; FFmpeg's own codes are four-character tags far below that range.
    if (status < 0 && status > -4096)
        return errorForErrno(-status, path);
    QVariantMap userInfo{{platform::NSLocalizedFailureReasonErrorKey, avErrorText(status)}};
    if (!path.isEmpty())
        userInfo.insert(platform::NSFilePathErrorKey, path);
    return platform::Error(platform::NSOSStatusErrorDomain, status, userInfo);
}

}  // namespace XRExportErrors
