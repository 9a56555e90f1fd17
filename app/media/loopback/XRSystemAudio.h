#pragma once

// The loopback device through which system audio is recorded: a null sink named `<bundle id>.loopback`, made the
// default output for the length of a recording and recorded from its monitor.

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
};
