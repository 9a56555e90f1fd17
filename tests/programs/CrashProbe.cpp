// A program that fails on purpose, for the crash-log tests: "segv" dereferences null, "assert" breaks an
// invariant, "throw" lets an exception escape, "wait" prints "ready" and waits to be killed, "exit" just ends
// (the start-up tidying has run by then). The executable name is the second argument.

#include "foundation/MVCrashReporter.h"
#include "platform/Assert.h"
#include "platform/Bundle.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

namespace {

int* volatile g_nowhere = nullptr;

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    platform::setMainBundleInfoValue(QStringLiteral("CFBundleExecutable"), QString::fromUtf8(argv[2]));
    platform::setMainBundleInfoValue(QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.tessaro.CrashProbe"));
    platform::setMainBundleInfoValue(QStringLiteral("CFBundleVersion"), QStringLiteral("4711"));
    QCoreApplication application(argc, argv);
    OSXCrashReporterInfoSet("probing the crash log");

    const char* mode = argv[1];
    if (std::strcmp(mode, "segv") == 0)
        return *g_nowhere;
    if (std::strcmp(mode, "assert") == 0)
        MV_ASSERT(argc == 42);
    if (std::strcmp(mode, "throw") == 0)
        throw std::runtime_error("probe gave up");
    if (std::strcmp(mode, "wait") == 0) {
        std::puts("ready");
        std::fflush(stdout);
        for (;;)
            pause();
    }
    return 0;
}
