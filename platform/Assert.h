#pragma once

// Broken internal invariants end here, in release builds too (unlike assert(), which NDEBUG removes).

namespace platform {

using AssertionHandler = void (*)(const char* function, const char* file, int line, const char* expression);

// Never returns. Calls the installed handler (the foundation kit installs its crash-info handler when it is
// loaded); without one, prints the failure to stderr and aborts.
[[noreturn]] void assertionFailure(const char* function, const char* file, int line, const char* expression);

// Thread-safe. Returns the previous handler. A handler must not return; if it does, the process aborts.
AssertionHandler setAssertionHandler(AssertionHandler handler);

}  // namespace platform

#define MV_ASSERT(condition)                                                                  \
    do {                                                                                      \
        if (!(condition)) [[unlikely]]                                                        \
            ::platform::assertionFailure(__func__, __FILE__, __LINE__, #condition);          \
    } while (false)
