#pragma once

#include "platform/Error.h"

#include <QString>

// The one place where the export writers' system errors become error values, so the texts that key on them
// (disk full, file system failure, file too big, no permission) show whatever layer saw the errno first.
namespace XRExportErrors {

// The platform's audio-visual domain and its "disk full" code, as the capture layer reports them too.
inline const QString AVFoundationErrorDomain = QStringLiteral("AVFoundationErrorDomain");
inline constexpr qint64 AVErrorDiskFull = -11807;

// ENOSPC → AVFoundationErrorDomain −11807; EIO → POSIX 5; EFBIG → POSIX 27; EACCES and EPERM → POSIX 13; any
// other errno → POSIX with its own value. The POSIX error, and the system's text for the errno, stay as the
// underlying error of the disk-full one; `path`, when given, goes under the file-path key.
platform::Error errorForErrno(int errnoValue, const QString& path = {});

// An FFmpeg status (AVERROR) as an error value: AVERROR(errno) goes through errorForErrno, anything else is an
// OSStatus-domain error with FFmpeg's text.
platform::Error errorForAVStatus(int status, const QString& path = {});

// What an export ends with when its writer met the file system somewhere down `writerError`'s chain: the
// disk-full error as itself; EIO and EFBIG as POSIX errors with the export's texts for them and `writerError`
// beneath; null for any other failure, which the worker reports in its own words.
platform::Error fileSystemFailure(const platform::Error& writerError);

// FFmpeg's text for a status.
QString avErrorText(int status);

}  // namespace XRExportErrors
