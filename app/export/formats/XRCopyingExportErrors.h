#pragma once

// The errors the exports that copy recorded media (pass-through, camera only) share: a writer failure refined by
// what the file system said, and the error of a leftover file that cannot be removed.

#include "platform/Error.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace XRCopyingExportErrors {

// An error with the texts given (empty ones left out) and the underlying error, built by the error builder.
platform::Error make(const QString& domain, qint64 code, const QString& description, const QString& reason,
                     const QString& suggestion, const QVariantMap& userInfo = {},
                     const std::optional<platform::Error>& underlying = std::nullopt);

// The descriptions of one export's writer failures.
struct WriterFailureTexts {
    QString failed;      // the writer had a failure
    QString fileSystem;  // the file system reported a low-level failure (POSIX 5)
    QString tooBig;      // the file reached the file system's size limit (POSIX 27)
};

// A writer failure after the media was written: a failing file system, a full disk and a file past the size
// limit keep their own domains and codes (looked for anywhere in the writer error's chain); anything else is
// `code` of the application's domain. The writer's error stays underlying.
platform::Error refineWriterFailure(const platform::Error& writerError, qint64 code, const WriterFailureTexts& texts);

// Removes what an earlier run left at the path we are about to write; false with the errno's error when a file
// there cannot be removed.
bool removeLeftover(const QString& path, platform::Error* error);

}  // namespace XRCopyingExportErrors
