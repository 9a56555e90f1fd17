#include "platform/Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace platform {

namespace {
std::atomic<AssertionHandler> g_handler{nullptr};
}

void assertionFailure(const char* function, const char* file, int line, const char* expression)
{
    if (const AssertionHandler handler = g_handler.load())
        handler(function, file, line, expression);
    std::fprintf(stderr, "Assertion failed: (%s), function %s, file %s, line %d\n", expression, function, file, line);
    std::fflush(stderr);
    std::abort();
}

AssertionHandler setAssertionHandler(AssertionHandler handler)
{
    return g_handler.exchange(handler);
}

}  // namespace platform
