#pragma once

// The crash log a failing program leaves for the feedback framework to offer at the next launch:
// "$XDG_STATE_HOME/tessaro/DiagnosticReports/<executable>_<UTC yyyy-MM-dd-HHmmss>.crash", mode 0600. Its lines
// "Process:", "Path:", "Identifier:", "Version:" (CFBundleVersion alone, which the shell's version filter reads),
// "Date/Time:", "Reason:", the crash annotation when there is one, then "Backtrace:" and the frames.
//
// The executable is CFBundleExecutable, or CFBundleName when a program sets no executable name. The "_" after it
// is what tells "Tessaro_…" from "Tessaro Controls_…". A log is written to a hidden temporary file, synced and only
// then renamed into place, so a kill or a full disk never leaves a partial log under a name that is looked for.

#include <QString>

namespace foundation {

// "$XDG_STATE_HOME/tessaro/DiagnosticReports".
QString diagnosticReportsFolder();

// At most this many logs of one program are kept: the start-up pass removes the oldest beyond one less, so the
// program's own crash makes the last.
inline constexpr int kMaxDiagnosticReportsPerProgram = 10;

// Takes the copies the signal handler writes from (folder, names, versions, the program's path) and loads the
// unwinder, so the handler allocates nothing. Runs when the kit is loaded and again when the QCoreApplication is
// created; a program that changes its bundle information or XDG_STATE_HOME after that calls it again.
void prepareDiagnosticReport();

// Removes this program's temporary files left by a process that died while writing (their process is gone) and
// its oldest logs beyond the limit. Runs once when the QCoreApplication is created.
void tidyDiagnosticReports();

// Async-signal-safe: writes the crash log from the prepared copies, once per process (later calls do nothing).
// `reason` (the signal or the failure message) and `annotation` may be null. The fatal-signal, assertion and
// terminate handlers call it; the backtrace is the calling thread's.
void writeDiagnosticReportFromSignalHandler(const char* reason, const char* annotation);

}  // namespace foundation
