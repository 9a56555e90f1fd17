#pragma once

// Plays what the loopback sink receives on a monitor output, so the user still hears the computer while its
// output is switched to the loopback: a server loopback module from the loopback's monitor to the monitor
// device (the server follows the two clocks' drift). Optionally mirrors the volume the user sets on the loopback
// (the system volume) onto the monitor device.
//
// Main thread; the volume mirroring runs on the server connection's thread.

#include "platform/Error.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class XRAudioPlaythroughAVF
{
public:
    static constexpr qint64 kErrorSetup = -1701;
    static constexpr qint64 kErrorNotAuthorized = -1702;
    // The stream name of our loopback module's playback, by which a module left behind by a crash is found.
    static constexpr const char* kStreamName = "Tessaro playthrough";

    // Null with *error (-1701) when either device is missing.
    static std::unique_ptr<XRAudioPlaythroughAVF> create(const QString& inputUID, const QString& outputUID,
                                                         platform::Error* error);
    ~XRAudioPlaythroughAVF();

    bool start(platform::Error* error = nullptr);
    void stop();
    bool isRunning() const { return m_moduleIndex != UINT32_MAX; }
    QString audioPreviewDeviceUID() const;
    void changeOutputDeviceUID(const QString& uid);
    bool outputDeviceVolumeMimicksInput() const { return m_mimicks; }
    void setOutputDeviceVolumeMimicksInput(bool mimicks) { m_mimicks = mimicks; }

    // Unloads loopback modules of ours that a crashed run left behind. Any thread but the server's.
    static void unloadStrayPlaythroughs();

    // Copies the loopback's volume to the monitor device, where the server does not apply it already.
    void mimickVolume();
    void initializeInputToMimickOutputVolume();

private:
    // What the server thread's volume watch needs; it may outlive this object by one pending copy.
    struct Devices
    {
        QString inputUID;
        mutable std::mutex mutex;
        QString outputUID;  // guarded by mutex
        QString output() const
        {
            std::lock_guard<std::mutex> lock(mutex);
            return outputUID;
        }
    };
    XRAudioPlaythroughAVF(QString input, QString output) : m_devices(std::make_shared<Devices>())
    {
        m_devices->inputUID = std::move(input);
        m_devices->outputUID = std::move(output);
    }
    std::uint32_t sinkInputIndex() const;
    static void mimickVolume(const Devices& devices);

    std::shared_ptr<Devices> m_devices;
    bool m_mimicks = false;
    std::uint32_t m_moduleIndex = UINT32_MAX;
    std::shared_ptr<void> m_subscription;
};
