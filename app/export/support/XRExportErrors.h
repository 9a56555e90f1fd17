#pragma once

#include "platform/Error.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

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

// An error with the texts given (empty reason and suggestion left out) and the underlying error, built by the
// error builder; applicationError() is one of the application's domain.
platform::Error make(const QString& domain, qint64 code, const QString& description, const QString& reason,
                     const QString& suggestion, const QVariantMap& userInfo = {},
                     const std::optional<platform::Error>& underlying = std::nullopt);
platform::Error applicationError(qint64 code, const QString& description, const QString& reason,
                                 const QString& suggestion = {}, const QVariantMap& userInfo = {},
                                 const std::optional<platform::Error>& underlying = std::nullopt);

// The descriptions of one export's writer failures.
struct WriterFailureTexts {
    QString failed;      // the writer had a failure
    QString fileSystem;  // the file system reported a low-level failure (POSIX 5)
    QString tooBig;      // the file reached the file system's size limit (POSIX 27)
};

// A writer failure that the file system caused, looked for anywhere in the writer error's chain: a failing file
// system (POSIX 5) and a file past the size limit (POSIX 27) with the export's texts for them, a full disk with
// `texts.failed` and the disk-full error's own reason and suggestion. The writer's error stays underlying. None
// for any other failure, which the worker words itself.
std::optional<platform::Error> fileSystemWriterFailure(const platform::Error& writerError, const WriterFailureTexts& texts);

// fileSystemWriterFailure(), or else `code` of the application's domain with `texts.failed` and the writer
// error's reason and suggestion.
platform::Error refineWriterFailure(const platform::Error& writerError, qint64 code, const WriterFailureTexts& texts);

// The writer could not finish the file: a full disk keeps its domain and code, anything else is `code` of the
// application's domain; the writer error's texts and the error itself go along.
platform::Error finishingFailure(const platform::Error& writerError, qint64 code, const QString& description);

// The export's error codes, in one table: every worker's constant of the same meaning is one of these. Codes of
// the application's domain unless said otherwise; files, the export process's protocol and the movies window keep
// them, so their values never change.
inline constexpr qint64 kErrorAudioInputException = -101;
inline constexpr qint64 kErrorAudioInputNotCreated = -102;
inline constexpr qint64 kErrorWriterNotCreated = -103;
// The writer did not start; the camera-only export's camera track (missing, or not inserted) shares the number.
inline constexpr qint64 kErrorWriterDidNotStart = -104;
inline constexpr qint64 kErrorCameraTrack = -104;
inline constexpr qint64 kErrorSessionDidNotStart = -105;
inline constexpr qint64 kErrorProducerFailed = -106;
inline constexpr qint64 kErrorAudioGraphFailed = -108;
// The writer (or the camera-only export's copy session) failed while writing.
inline constexpr qint64 kErrorWriterFailed = -109;
inline constexpr qint64 kErrorOutputSettingsNotSupported = -110;
inline constexpr qint64 kErrorFinishingFailed = -111;
inline constexpr qint64 kErrorTooLargeForH264 = -112;
// Video settings that no encoder takes: an unknown codec, colours other than Rec. 709, a missing or impossible
// size (presets and the URL scheme bring them from outside).
inline constexpr qint64 kErrorVideoSettingsRejected = -113;
inline constexpr qint64 kErrorVideoInputInvalid = -114;
// An input the writer refused (the pass-through export: the input of any track).
inline constexpr qint64 kErrorVideoInputRejected = -115;
inline constexpr qint64 kErrorCannotCreateFile = -116;
// From the writer's side, in the OSStatus domain: the writer cannot do what was asked (an unknown file type,
// settings out of range), and libavcodec's encoder failed or lost a frame ("encoder malfunction").
inline constexpr qint64 kAVErrorOutputSettingsNotSupported = -11861;
inline constexpr qint64 kVTVideoEncoderMalfunctionErr = -12912;

// −103: no writer for `fileType` at `path`.
platform::Error writerNotCreated(const QString& fileType, const QString& path, const platform::Error& writerError);
// −104: the writer did not start writing.
platform::Error writerDidNotStart(const platform::Error& writerError);
// −116: no file could be made at `path` (inside `destination`'s folder). A test write's error, when there is
// one, supplies the texts it has; without one the permission error's extra information goes along.
platform::Error cannotCreateFile(const QString& path, const QUrl& destination, const platform::Error& writerError,
                                 const std::optional<platform::Error>& testWriteError = std::nullopt);

// Removes what an earlier run left at the path we are about to write; false with the errno's error when a file
// there cannot be removed.
bool removeLeftover(const QString& path, platform::Error* error);

}  // namespace XRExportErrors
