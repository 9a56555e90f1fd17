#pragma once

// Our stand-in for the logging library: formatted messages at a level, one process-wide level, optional file
// outputs, flush. Levels are small integers, lower is more severe: 1 error, 2 warning, 5 information, 6 detail
// (0 and 3 also occur). A message is written when its level is at most the current level.
//
// Thread-safe: any thread may log; lines from different threads never interleave.

#include <QString>

// printf-style format; pass QStrings through qUtf8Printable().
void MVLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void MVLogString(int level, const QString& message);

int MVLogGetLevel();
void MVLogSetLevel(int level);

// Starts copying the log into the file at `path` (appending). `level` is the file's own level: messages up to
// it go to this file; a negative value means "follow the process-wide level". `flags` bit 0 adds a header
// line with the process name and id at the start. Returns false when the file cannot be opened.
bool MVLogStartWritingToFile(const QString& path, int level, int flags);
void MVLogStopWritingToFile(const QString& path);

// Writes out whatever is buffered in every output.
void MVLogFlush();
