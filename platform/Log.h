#pragma once

// Our logging library: formatted messages at a level, one process-wide level, optional file outputs, flush.
//
// Levels are small integers, lower is more severe: 1 error, 2 warning, 5 information, 6 detail (0 and 3 also
// occur). A message goes to the console (stderr) when its level is at most the process-wide level, which starts
// at 5; each file output has its own rule (below).
//
// Thread-safe: any thread may log; every line is written whole, so lines from different threads never
// interleave, in the console or in a file. A message below every output's threshold costs one atomic load.

#include <QString>

inline constexpr int kMVLogLevelError = 1;
inline constexpr int kMVLogLevelWarning = 2;
inline constexpr int kMVLogLevelInfo = 5;
inline constexpr int kMVLogLevelDetail = 6;

// printf-style format; pass QStrings through qUtf8Printable(). A final newline is added unless the message
// already ends with one.
void MVLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void MVLogString(int level, const QString& message);

int MVLogGetLevel();
void MVLogSetLevel(int level);

// Flags of MVLogStartWritingToFile.
//
// kMVLogFileDurable: every line reaches the file the moment it is logged (one write per line), so the file
// holds everything up to a crash; the file also gets a header line naming the program, its process id and the
// time logging started, which tells the runs in one file apart. Without it, lines are kept in memory (up to
// 64 KiB) and written when a warning or an error is logged, by MVLogFlush, when the file is stopped and when
// the process exits normally: cheaper for a chatty detail-level log, at the price of losing the last lines in
// a crash.
inline constexpr int kMVLogFileDurable = 1;

// Starts copying the log into the file at `path`, appending to what it holds. Returns false when the file
// cannot be opened.
//
// `level` >= 0 is the file's own threshold: messages up to it go to the file whatever the process-wide level
// is. The application log and a recording's log use 5 with kMVLogFileDurable: a steady information-level
// record that survives a crash, whichever level the user picked for the console.
// `level` < 0 makes the file follow the process-wide level, now and after every MVLogSetLevel. The desktop
// debug logs use -2 with no flags: they show exactly what the debug-logging setting asks for (5 or 6).
//
// Starting a path that is already an output changes its level and flags; lines are never doubled.
bool MVLogStartWritingToFile(const QString& path, int level, int flags);
// Writes out what the file has buffered and closes it. Unknown paths are ignored.
void MVLogStopWritingToFile(const QString& path);

// Writes out whatever is buffered in every output. The assertion handler calls it before ending the process.
void MVLogFlush();
