#pragma once

// The loopback device through which system audio is recorded: a null sink named `<bundle id>.loopback`, made the
// default output for the length of a recording and recorded from its monitor.

#include "platform/Error.h"

#include <QString>

class XRSystemAudio
{
public:
    static QString loopbackAudioDeviceUID();
    static QString loopbackBundleIdentifier() { return loopbackAudioDeviceUID(); }
    static QString availableExtensionAudioDeviceUID() { return loopbackAudioDeviceUID(); }
    static bool isDeviceForSystemAudioRecording(const QString& uid) { return uid == loopbackAudioDeviceUID(); }
    // Whether the loopback sink exists on the server now.
    static bool hasAnExtensionAvailable();
    static bool isLoopbackAvailable() { return hasAnExtensionAvailable(); }

    // The "driver" is a block in the user's audio-server configuration that loads the loopback sink at login,
    // stamped with its version: `~/.config/pulse/default.pa` (which then includes the system's) for PulseAudio,
    // a drop-in in `~/.config/pipewire/pipewire-pulse.conf.d/` for PipeWire.
    enum InstallState { kNotInstalled = 0, kInstalled = 1, kDamaged = 2 };
    static constexpr int kIncludedLoopbackVersion = 4;

    static QString installedLoopbackExtensionPath();
    // The version the application carries ("LoopbackVersion" of the bundle info, else ours).
    static QString includedLoopbackVersion();
    // 0: no block; 1: a well-formed block in a regular file of this user; 2: a block that is malformed, or a
    // file that is not a regular file owned by this user (never trusted).
    static InstallState isExtensionInstalled(const QString& path);
    static QString versionOfExtensionAtPath(const QString& path);
    static QString displayVersionOfExtensionAtPath(const QString& path) { return versionOfExtensionAtPath(path); }
    // An installed version below the carried one needs an update, except version 1 when version 2 is carried.
    static bool versionNeedsUpdate(int installed, int carried);
    static bool loopbackIsInstalledButNeedsUpdating();
    // Installed, but the server has not loaded the sink (the configuration is read at login).
    static bool loopbackIsInstalledButNeedsRestarting();

    // Writes the block and loads the sink now. False with *error when the file cannot be written or the server
    // refuses.
    static bool installLoopback(platform::Error* error);
    // Removes the block (the user's own lines stay) and unloads the sink.
    static bool uninstallLoopback(platform::Error* error);
    // Loads the sink now, as the configuration would at the next login.
    static bool loadLoopbackSink(platform::Error* error);
};
