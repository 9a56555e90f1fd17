#include "foundation/MVSystemVersion.h"

#include <atomic>

namespace {

// The newest version that the suite's version checks compare against (menus before and after 14).
constexpr quint32 kEmulatedMacOSVersion = macOSVersionMake(14, 0, 0);

std::atomic<quint32> g_version{kEmulatedMacOSVersion};

}  // namespace

quint32 macOSVersion()
{
    return g_version.load(std::memory_order_relaxed);
}

namespace foundation {

quint32 setEmulatedMacOSVersion(quint32 version)
{
    return g_version.exchange(version == 0 ? kEmulatedMacOSVersion : version);
}

}  // namespace foundation
