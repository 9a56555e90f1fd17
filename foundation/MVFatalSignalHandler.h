#pragma once

namespace foundation {

// Installs the handler of SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (on an alternate stack, so a stack overflow
// is caught too). It writes "Fatal signal <n> (<name>)" and the crash annotation to stderr and, unless a failure
// was already recorded, into the crash-info log, and writes the crash log
// (MVDiagnosticReport.h) unless one was already written; then it hands the signal to the handler that was installed
// before (a sanitizer's, say) or to the default action, which ends the process. Called once, when the kit is
// loaded; later calls do nothing.
void installFatalSignalHandlers();

}  // namespace foundation
