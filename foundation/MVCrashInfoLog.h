#pragma once

// The crash-info log: "<user logs folder>/<CFBundleName> Crash Info.log", holding only the latest failure of
// the program as "Date: …\nPID: …\nVersion: …\nInfo:\n" followed by the message (no final newline). Written by
// the assertion handler, the uncaught-exception handlers and the fatal-signal handler; read by people and by
// the crash reporting of the next launch.

#include <QString>

namespace foundation {

// The path for the current environment and main-bundle information.
QString crashInfoLogPath();

// Replaces the log's whole content atomically (creating the logs folder when needed). Failures are ignored: this
// runs while the process is failing. Also marks the failure as recorded, so the fatal signal that usually
// follows (abort) does not replace it.
void writeCrashInfoLog(const QString& message);

// The fatal-signal handler cannot compute paths or read the bundle information, so it uses copies made here.
// Runs when the kit is loaded and again when the QCoreApplication is created; a program that changes
// CFBundleName, CFBundleVersion or XDG_STATE_HOME after that calls it again.
void updateCrashInfoLogLocation();

// Async-signal-safe, for the fatal-signal handler: writes the log from the prepared copies (through a temporary
// file and rename(2)), unless a failure has already been recorded. `message` and `detail` (which may be null)
// become the Info part, separated by a newline.
void writeCrashInfoLogFromSignalHandler(const char* message, const char* detail);

}  // namespace foundation
