#include "app/export/support/XRExportErrors.h"

extern "C" {
#include <libavutil/error.h>
}

#include "app/store/library/XRFileWritability.h"
#include "platform/Bundle.h"
#include "platform/FFmpeg.h"
#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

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
    return platform::avErrorText(status);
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

platform::Error make(const QString& domain, qint64 code, const QString& description, const QString& reason,
                     const QString& suggestion, const QVariantMap& userInfo,
                     const std::optional<platform::Error>& underlying)
{
    return MVMakeError([&](MVNSErrorBuilder& b) {
        b.setDomain(domain);
        b.setCode(code);
        b.setUserInfo(userInfo);
        b.setLocalizedDescription(description);
        if (!reason.isEmpty())
            b.setLocalizedFailureReason(reason);
        if (!suggestion.isEmpty())
            b.setLocalizedRecoverySuggestion(suggestion);
        b.setUnderlyingError(underlying);
    });
}

platform::Error applicationError(qint64 code, const QString& description, const QString& reason,
                                 const QString& suggestion, const QVariantMap& userInfo,
                                 const std::optional<platform::Error>& underlying)
{
    return make(platform::kApplicationErrorDomain, code, description, reason, suggestion, userInfo, underlying);
}

std::optional<platform::Error> fileSystemWriterFailure(const platform::Error& w, const WriterFailureTexts& texts)
{
    using foundation::mv_underlyingErrorWithDomain;
    const auto tr = [](const char* text) { return QCoreApplication::translate("Localizable", text); };
    if (mv_underlyingErrorWithDomain(w, platform::NSPOSIXErrorDomain, EIO)) {
        return make(platform::NSPOSIXErrorDomain, EIO, texts.fileSystem,
                    tr("The file system reported a low-level failure when writing data to the file."),
                    tr("This error could indicate file system corruption or a problem with the physical drive. "
                       "Check the volume with your system's disk utility (a file system check) to diagnose any "
                       "issues."),
                    {}, w);
    }
    if (const auto full = mv_underlyingErrorWithDomain(w, AVFoundationErrorDomain, AVErrorDiskFull)) {
        return make(AVFoundationErrorDomain, AVErrorDiskFull, texts.failed, full->localizedFailureReason(),
                    full->localizedRecoverySuggestion(), {}, w);
    }
    if (mv_underlyingErrorWithDomain(w, platform::NSPOSIXErrorDomain, EFBIG)) {
        return make(platform::NSPOSIXErrorDomain, EFBIG, texts.tooBig,
                    tr("The exported file has reached the file system's maximum file size limit."),
                    tr("This error usually occurs when exporting to a USB thumb drive or other drive using the "
                       "FAT32 file system format. Please check the file system of the destination."),
                    {}, w);
    }
    return std::nullopt;
}

platform::Error refineWriterFailure(const platform::Error& w, qint64 code, const WriterFailureTexts& texts)
{
    if (auto refined = fileSystemWriterFailure(w, texts))
        return *refined;
    return applicationError(code, texts.failed, w.localizedFailureReason(), w.localizedRecoverySuggestion(), {}, w);
}

platform::Error finishingFailure(const platform::Error& w, qint64 code, const QString& description)
{
    const bool diskFull = foundation::mv_underlyingErrorWithDomain(w, AVFoundationErrorDomain, AVErrorDiskFull).has_value();
    return make(diskFull ? AVFoundationErrorDomain : platform::kApplicationErrorDomain, diskFull ? AVErrorDiskFull : code,
                description, w.localizedFailureReason(), w.localizedRecoverySuggestion(), {}, w);
}

platform::Error writerNotCreated(const QString& fileType, const QString& path, const platform::Error& writerError)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("Localizable", text); };
    return applicationError(kErrorWriterNotCreated,
                            tr("The audio could not be exported because the writer could not be initialized."),
                            tr("The AVAssetWriter could not be initialized with the file type %1 to write to:\n%2.")
                                .arg(fileType, path),
                            {}, {}, writerError);
}

platform::Error writerDidNotStart(const platform::Error& writerError)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("Localizable", text); };
    return applicationError(kErrorWriterDidNotStart,
                            tr("The audio could not be exported because the writer could not start writing."),
                            writerError.localizedFailureReason(), writerError.localizedRecoverySuggestion(), {},
                            writerError);
}

platform::Error cannotCreateFile(const QString& path, const QUrl& destination, const platform::Error& writerError,
                                 const std::optional<platform::Error>& test)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("Localizable", text); };
    const QString folder = QFileInfo(QFileInfo(path).absolutePath()).fileName();
    return applicationError(
        kErrorCannotCreateFile,
        test ? test->localizedDescription()
             : tr("The audio could not be exported because the movie writer could not create a file at the chosen "
                  "location."),
        test ? test->localizedFailureReason() : writerError.localizedFailureReason(),
        test && !test->localizedRecoverySuggestion().isEmpty()
            ? test->localizedRecoverySuggestion()
            : tr("Check that your user has writable file permissions for folder “%1”. Also, try exporting to a "
                 "different location or disk.")
                  .arg(folder),
        test ? QVariantMap() : XRExtraUserInfoForFilePermissionsError(destination), writerError);
}

bool removeLeftover(const QString& path, platform::Error* error)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return platform::fail(error, errorForErrno(errno, path));
    return true;
}

}  // namespace XRExportErrors
