#pragma once

// The process-wide crash annotation: one zero-terminated UTF-8 text saying what the process is doing, so that a
// crash leaves that behind. It lives in an exported buffer (readable from a core file with a debugger) and the
// fatal-signal handler writes it to stderr and into the crash-info log.
//
// Thread-safe: every call takes the annotation lock, so concurrent sets apply one after another and a set has
// taken effect when it returns. Never call these from inside runWithCrashReporterInfoLocked().

#include <QString>

#include <concepts>
#include <cstddef>
#include <type_traits>

extern "C" {
// The text, or null before the first non-empty set. Grows, never shrinks.
extern char* __crashreporter_info__;
// Bytes allocated for the text, terminator included; 0 while no buffer exists.
extern std::size_t __crashreporter_info_capacity__;
}

// Prepares the annotation lock. Runs when the kit is loaded; calling it again does nothing.
void OSXCrashReporterInfoInitialize();

// `length` bytes of `text` (no terminator needed). A null text or a length of 0 empties the annotation.
void OSXCrashReporterInfoSet(const char* text, std::size_t length);
// A zero-terminated text; null empties the annotation.
void OSXCrashReporterInfoSet(const char* text);
// A null string empties the annotation.
void OSXCrashReporterInfoSet(const QString& text);

namespace foundation::detail {
inline QString crashInfoArgument(const QString& value) { return value; }
inline QString crashInfoArgument(const char* value) { return QString::fromUtf8(value); }
template <typename T>
    requires std::is_arithmetic_v<T>
QString crashInfoArgument(T value)
{
    return QString::number(value);
}
}  // namespace foundation::detail

// Formats with QString::arg's placeholders (%1, %2, ...) in one pass, then sets the result.
template <typename... Args>
    requires(sizeof...(Args) > 0)
void OSXCrashReporterInfoSet(const QString& format, const Args&... args)
{
    OSXCrashReporterInfoSet(format.arg(foundation::detail::crashInfoArgument(args)...));
}

// A C-string format with an integer would otherwise pick the (text, length) overload and read past the text:
// a length must be a std::size_t, and a format must be a QString.
template <std::integral T>
    requires(!std::same_as<T, std::size_t>)
void OSXCrashReporterInfoSet(const char* text, T length) = delete;

// Empties the annotation; the buffer is kept.
void OSXCrashReporterInfoClear();

namespace foundation {

// For the crash handlers, on the failing thread: sets the annotation unless the lock cannot be had within
// `timeoutMs` (a thread that crashed while holding it, or this thread inside runWithCrashReporterInfoLocked).
// Returns whether it was set. Never blocks for longer.
bool trySetCrashReporterInfo(const char* text, std::size_t length, int timeoutMs);

// For the fatal-signal handler: the annotation text, or null while a set is under way or nothing is set.
// Async-signal-safe.
const char* crashReporterInfoForSignalHandler();

// For tests: runs `body` with the annotation lock held.
void runWithCrashReporterInfoLocked(void (*body)(void*), void* context);
template <typename F>
void runWithCrashReporterInfoLocked(F&& body)
{
    runWithCrashReporterInfoLocked([](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); }, &body);
}

}  // namespace foundation
