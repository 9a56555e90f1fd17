#include "foundation/MVFatalSignalHandler.h"

#include "foundation/MVCrashInfoLog.h"
#include "foundation/MVCrashReporter.h"
#include "foundation/MVDiagnosticReport.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace foundation {

namespace {

struct Watched {
    int number;
    const char* name;
};

constexpr Watched kSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}, {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"},
};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);

struct sigaction g_previous[kSignalCount];
std::atomic<bool> g_installed{false};
std::atomic<bool> g_handling{false};

void writeString(const char* s)
{
    std::size_t size = std::strlen(s);
    while (size > 0) {
        const ssize_t written = ::write(STDERR_FILENO, s, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        s += written;
        size -= std::size_t(written);
    }
}

int indexOf(int number)
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i].number == number)
            return i;
    }
    return -1;
}

// Hands the signal on: to the previous handler when there was one, else to the default action. For a fault
// the instruction runs again on return and faults into that action; a sent signal (abort) is raised again.
void passOn(int number, siginfo_t* info, void* context)
{
    const int index = indexOf(number);
    struct sigaction previous {};
    if (index >= 0)
        previous = g_previous[index];
    else
        previous.sa_handler = SIG_DFL;
    if (previous.sa_handler == SIG_IGN)
        previous.sa_handler = SIG_DFL;  // a fatal signal that was ignored before must still end the process
    sigaction(number, &previous, nullptr);
    if (previous.sa_handler != SIG_DFL) {
        if (previous.sa_flags & SA_SIGINFO)
            previous.sa_sigaction(number, info, context);
        else
            previous.sa_handler(number);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    raise(number);
}

void onFatalSignal(int number, siginfo_t* info, void* context)
{
    // A second fault while handling the first (in this or another thread) goes straight to the default action.
    if (g_handling.exchange(true)) {
        passOn(number, info, context);
        return;
    }
    const int index = indexOf(number);
    char line[64] = "Fatal signal ";
    {
        char digits[12];
        int count = 0;
        unsigned value = unsigned(number);
        do {
            digits[count++] = char('0' + value % 10);
            value /= 10;
        } while (value && count < 11);
        std::size_t length = std::strlen(line);
        while (count > 0)
            line[length++] = digits[--count];
        line[length] = '\0';
        std::strcat(line, " (");
        std::strcat(line, index >= 0 ? kSignals[index].name : "?");
        std::strcat(line, ")");
    }
    const char* annotation = crashReporterInfoForSignalHandler();
    writeString(line);
    writeString("\n");
    if (annotation) {
        writeString("Crash annotation: ");
        writeString(annotation);
        writeString("\n");
    }
    writeCrashInfoLogFromSignalHandler(line, annotation);
    writeDiagnosticReportFromSignalHandler(line, annotation);
    passOn(number, info, context);
}

// The main thread's alternate stack; other threads overflow into the default action.
void installAlternateStack()
{
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))
        return;  // someone (a sanitizer) already gave this thread one
    constexpr std::size_t kSize = 64 * 1024;
    static void* memory = std::malloc(kSize);
    if (!memory)
        return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = kSize;
    sigaltstack(&stack, nullptr);
}

}  // namespace

void installFatalSignalHandlers()
{
    if (g_installed.exchange(true))
        return;
    installAlternateStack();
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = &onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(kSignals[i].number, &action, &g_previous[i]);
    }
}

}  // namespace foundation
