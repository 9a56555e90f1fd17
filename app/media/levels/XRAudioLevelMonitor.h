#pragma once

// Measures the level of an audio device ten times a second for the meters: a low-latency record stream of its
// own, and the average power (RMS, in decibels) of each wanted channel over the last 100 ms.
//
// Main thread; the stream's thread only adds to the running sums.

#include "app/media/recorders/XRAudioCaptureSource.h"

#include <QTimer>

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class XRAudioLevelMonitor;

class XRAudioLevelMonitorDelegate
{
public:
    virtual ~XRAudioLevelMonitorDelegate() = default;
    // On the main thread after each measurement.
    virtual void audioLevelMonitorDidUpdate(XRAudioLevelMonitor* monitor) = 0;
};

class XRAudioLevelMonitor final : public XRAudioCaptureConsumer
{
public:
    static constexpr std::uint32_t kSampleRate = 48000;
    static constexpr std::size_t kMaxChannels = 32;

    XRAudioLevelMonitor();
    ~XRAudioLevelMonitor() override;

    // `channelNumbers`: 1-based channels to measure, empty for all. False (logged) when the device is gone or
    // cannot be recorded; nothing is left running then.
    bool startRunning(const QString& deviceUID, const std::set<std::uint32_t>& channelNumbers);
    void pause();
    void resume();
    void stopRunning();
    bool isRunning() const { return m_source != nullptr; }

    void setDelegate(XRAudioLevelMonitorDelegate* delegate) { m_delegate = delegate; }
    double averageDecibelsAcrossChannels() const { return m_averageDecibelsAcrossChannels; }

    // The level of channels at these decibels: the arithmetic mean, leaving out minus infinity; minus infinity
    // when nothing is left.
    static double decibelsAcrossChannels(const std::vector<double>& channelDecibels);
    // Which channels of a device with `channelCount` channels are measured. A channel number 0 is a broken
    // invariant.
    static std::vector<std::uint32_t> measuredChannels(const std::set<std::uint32_t>& channelNumbers,
                                                       std::uint32_t channelCount);

    void audioCaptureDidOutput(const float* interleaved, std::uint32_t frames, std::uint32_t channels,
                               std::int64_t sampleTime, std::uint64_t hostTime) override;
    void audioCaptureDidFail(const platform::Error& error) override;

    void updateLevels();

private:
    XRAudioLevelMonitorDelegate* m_delegate = nullptr;
    std::unique_ptr<XRAudioCaptureSource> m_source;
    std::unique_ptr<QTimer> m_timer;
    std::set<std::uint32_t> m_channelNumbers;
    double m_averageDecibelsAcrossChannels = 0.0;

    std::mutex m_sumsMutex;
    // Guarded by m_sumsMutex: set on the owner's thread, read by the capture thread with each buffer.
    bool m_paused = false;
    // Guarded by m_sumsMutex: the squares of each channel's samples since the last tick.
    std::array<double, kMaxChannels> m_sums{};
    std::uint64_t m_frames = 0;
    std::uint32_t m_channels = 0;
};
