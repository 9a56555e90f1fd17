#pragma once

// How a broken invariant or an uncaught exception ends the process, leaving the crash-info log and the crash log
// (MVDiagnosticReport.h) behind.
//
// MorvaneFoundation installs these when it is loaded, in every program that links it: __assert_rtn as the
// handler of MV_ASSERT (platform::setAssertionHandler), a std::terminate handler for C++ exceptions that
// nobody catches, and the fatal-signal handler (MVFatalSignalHandler.h).

#include "platform/Exception.h"

// The end of every failed MV_ASSERT: writes "Assertion failed: (<expression>), function <function>, file
// <file>, line <line>" to the crash-info log, logs it at level 1, flushes the log, sets it as the crash
// annotation (unless the annotation lock cannot be had at once) and aborts. Never returns. Runs on the failing
// thread; when two threads fail together, the first one's failure is recorded.
extern "C" [[noreturn]] void __assert_rtn(const char* function, const char* file, int line, const char* expression);

// Writes "Crashing on exception: <name>\n<reason>\n\n", the user info when there is any, and the call stack to
// the crash-info log, then returns (the caller ends the process). Logs nothing and leaves the annotation alone.
// No program installs it: uncaught exceptions arrive through the std::terminate handler instead.
void MorvaneUncaughtExceptionHandler(const platform::Exception& exception);

// Kept for callers of the kit's interface; they do nothing, whatever they are given.
void EnforceSubclassesImplement(...);
void EnforceSubclassImplementationsNow(...);
