#include "app/export/support/XRExportErrors.h"

extern "C" {
#include <libavutil/error.h>
}

#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"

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

platform::Error fileSystemFailure(const platform::Error& writerError)
{
    using foundation::mv_underlyingErrorWithDomain;
    const auto tr = [](const char* text) { return QCoreApplication::translate("Localizable", text); };
    if (const auto diskFull = mv_underlyingErrorWithDomain(writerError, AVFoundationErrorDomain, AVErrorDiskFull))
        return *diskFull;
    if (mv_underlyingErrorWithDomain(writerError, platform::NSPOSIXErrorDomain, EIO)) {
        return MVMakeError([&](MVNSErrorBuilder& b) {
            b.setDomain(platform::NSPOSIXErrorDomain);
            b.setCode(EIO);
            b.setLocalizedDescription(
                tr("The recording could not be exported because there is a problem with the file system."));
            b.setLocalizedFailureReason(tr("The file system reported a low-level failure when writing data to the file."));
            b.setLocalizedRecoverySuggestion(
                tr("This error could indicate file system corruption or a problem with the physical drive. Check the "
                   "volume with your system's disk utility (a file system check) to diagnose any issues."));
            b.setUnderlyingError(writerError);
        });
    }
    if (mv_underlyingErrorWithDomain(writerError, platform::NSPOSIXErrorDomain, EFBIG)) {
        return MVMakeError([&](MVNSErrorBuilder& b) {
            b.setDomain(platform::NSPOSIXErrorDomain);
            b.setCode(EFBIG);
            b.setLocalizedDescription(
                tr("The recording could not be exported because the file is too big for the file system."));
            b.setLocalizedFailureReason(tr("The exported file has reached the file system's maximum file size limit."));
            b.setLocalizedRecoverySuggestion(
                tr("This error usually occurs when exporting to a USB thumb drive or other drive using the FAT32 file "
                   "system format. Please check the file system of the destination."));
            b.setUnderlyingError(writerError);
        });
    }
    return {};
}

}  // namespace XRExportErrors
