#pragma once

#include <QtGlobal>

// The platform version as one comparable number: (major & 0xFF) << 16 | (minor & 0xFF) << 8 | (patch & 0xFF).
//
// There is no macOS underneath us. Code that was written to choose between the platform's interfaces by version
// compares against macOSVersion(), which answers one fixed emulated version: the newest that any of those
// choices tests for, so that every such choice takes its modern branch. Never derive a fact about Linux from it.

inline constexpr quint32 macOSVersionMake(quint32 major, quint32 minor, quint32 patch)
{
    return (major & 0xFF) << 16 | (minor & 0xFF) << 8 | (patch & 0xFF);
}

// Thread-safe. The emulated version, 14.0.0, unless a test injected another.
quint32 macOSVersion();

namespace foundation {

// For tests: makes macOSVersion() answer `version` (0 restores the emulated default). Returns the previous answer.
quint32 setEmulatedMacOSVersion(quint32 version);

}  // namespace foundation
