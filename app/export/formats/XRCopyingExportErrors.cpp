#include "app/export/formats/XRCopyingExportErrors.h"

#include "app/export/support/XRExportErrors.h"
#include "foundation/MVErrorAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <unistd.h>

namespace XRCopyingExportErrors {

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

platform::Error refineWriterFailure(const platform::Error& w, qint64 code, const WriterFailureTexts& texts)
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
    if (mv_underlyingErrorWithDomain(w, XRExportErrors::AVFoundationErrorDomain, XRExportErrors::AVErrorDiskFull)) {
        return make(XRExportErrors::AVFoundationErrorDomain, XRExportErrors::AVErrorDiskFull, texts.failed,
                    w.localizedFailureReason(), w.localizedRecoverySuggestion(), {}, w);
    }
    if (mv_underlyingErrorWithDomain(w, platform::NSPOSIXErrorDomain, EFBIG)) {
        return make(platform::NSPOSIXErrorDomain, EFBIG, texts.tooBig,
                    tr("The exported file has reached the file system's maximum file size limit."),
                    tr("This error usually occurs when exporting to a USB thumb drive or other drive using the "
                       "FAT32 file system format. Please check the file system of the destination."),
                    {}, w);
    }
    return make(platform::kApplicationErrorDomain, code, texts.failed, w.localizedFailureReason(),
                w.localizedRecoverySuggestion(), {}, w);
}

bool removeLeftover(const QString& path, platform::Error* error)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return platform::fail(error, XRExportErrors::errorForErrno(errno, path));
    return true;
}

}  // namespace XRCopyingExportErrors
