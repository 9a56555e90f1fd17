#pragma once

// The export options as they arrive from the application: a secure keyed archive whose root must be an
// XRCompositedMovieOptions. Outside input: size-limited, decoded only through the allowed classes (each key of
// the options takes exactly its own class), with the unarchiver's depth and reference checks; nothing in the
// data can crash the process.

#include "platform/Error.h"

#include <QByteArray>

#include <memory>

class XRCompositedMovieOptions;

namespace plexporter {

inline const QString PLExporterErrorDomain = QStringLiteral("PLExporterErrorDomain");
inline constexpr qint64 kErrorCannotUnarchiveOptions = 3;
inline constexpr qint64 kErrorCannotCreateExporter = 6;

// Larger than any options archive (an emblem image is the largest thing in one), far below what hurts.
inline constexpr qint64 kMaxOptionsArchiveBytes = 16 * 1024 * 1024;

// The decoded options, or null with *error: the first code-3 error (the decoder's error underneath) when the
// archive is refused, the second (the exception's text as failure reason) when decoding raised.
std::shared_ptr<XRCompositedMovieOptions> unarchiveOptions(const QByteArray& data, platform::Error* error);

}  // namespace plexporter
