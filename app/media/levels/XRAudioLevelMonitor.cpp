#include "app/media/levels/XRAudioLevelMonitor.h"

#include "app/media/devices/AudioSystemDevice.h"
#include "platform/Assert.h"
#include "platform/Log.h"

#include <cmath>
#include <limits>

XRAudioLevelMonitor::XRAudioLevelMonitor() = default;

XRAudioLevelMonitor::~XRAudioLevelMonitor()
{
    stopRunning();
}

double XRAudioLevelMonitor::decibelsAcrossChannels(const std::vector<double>& channelDecibels)
{
    double sum = 0.0;
    int count = 0;
    for (const double level : channelDecibels) {
        if (std::isinf(level) && level < 0)
            continue;
        sum += level;
        ++count;
    }
    return count == 0 ? -std::numeric_limits<double>::infinity() : sum / count;
}

std::vector<std::uint32_t> XRAudioLevelMonitor::measuredChannels(const std::set<std::uint32_t>& channelNumbers,
                                                                  std::uint32_t channelCount)
{
    std::vector<std::uint32_t> channels;
    if (channelNumbers.empty()) {
        for (std::uint32_t c = 1; c <= channelCount; ++c)
            channels.push_back(c);
        return channels;
    }
    for (const std::uint32_t number : channelNumbers) {
        MV_ASSERT(number > 0);
        if (number <= channelCount)
            channels.push_back(number);
    }
    return channels;
}

bool XRAudioLevelMonitor::startRunning(const QString& deviceUID, const std::set<std::uint32_t>& channelNumbers)
{
    MV_ASSERT(!m_source);
    const std::shared_ptr<AudioSystemDevice> device = AudioSystemDevice::deviceWithUID(deviceUID);
    const auto info = device ? device->info() : std::nullopt;
    if (!info) {
        MVLog(kMVLogLevelError, "Can't show the preview because no device with the given UID exists.");
        return false;
    }
    platform::Error error;
    m_source = XRMakePulseCaptureSource(info->isSink ? info->monitorSourceName : info->name, info->description,
                                        kSampleRate, this, 20, &error);
    if (!m_source || !m_source->start(&error)) {
        MVLog(kMVLogLevelError, "Can't start capturing the audio device for level monitoring. %s\n\n%s",
              qPrintable(error.localizedDescription()), qPrintable(error.localizedFailureReason()));
        m_source.reset();
        return false;
    }
    m_channelNumbers = channelNumbers;
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(100);
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { updateLevels(); });
    m_timer->start();
    MVLog(kMVLogLevelInfo, "[XRAudioLevelMonitor] monitoring %s channels %d", qPrintable(deviceUID),
          int(channelNumbers.size()));
    return true;
}

void XRAudioLevelMonitor::pause()
{
    std::lock_guard<std::mutex> lock(m_sumsMutex);
    m_paused = true;
}

void XRAudioLevelMonitor::resume()
{
    std::lock_guard<std::mutex> lock(m_sumsMutex);
    m_paused = false;
}

void XRAudioLevelMonitor::stopRunning()
{
    if (m_source)
        m_source->stop();
    m_source.reset();
    m_timer.reset();
    m_channelNumbers.clear();
}

void XRAudioLevelMonitor::audioCaptureDidOutput(const float* interleaved, std::uint32_t frames,
                                                std::uint32_t channels, std::int64_t, std::uint64_t)
{
    const std::uint32_t counted = std::min<std::uint32_t>(channels, kMaxChannels);
    std::array<double, kMaxChannels> sums{};
    for (std::uint32_t k = 0; k < frames; ++k)
        for (std::uint32_t c = 0; c < counted; ++c) {
            const double sample = interleaved[std::size_t(k) * channels + c];
            sums[c] += sample * sample;
        }
    std::lock_guard<std::mutex> lock(m_sumsMutex);
    if (m_paused)
        return;
    for (std::uint32_t c = 0; c < counted; ++c)
        m_sums[c] += sums[c];
    m_frames += frames;
    m_channels = counted;
}

void XRAudioLevelMonitor::audioCaptureDidFail(const platform::Error& error)
{
    MVLog(kMVLogLevelWarning, "[XRAudioLevelMonitor] the device went away: %s", qPrintable(error.description()));
}

void XRAudioLevelMonitor::updateLevels()
{
    std::array<double, kMaxChannels> sums{};
    std::uint64_t frames = 0;
    std::uint32_t channels = 0;
    {
        std::lock_guard<std::mutex> lock(m_sumsMutex);
        sums = m_sums;
        frames = m_frames;
        channels = m_channels;
        m_sums.fill(0.0);
        m_frames = 0;
    }
    std::vector<double> levels;
    for (const std::uint32_t channel : measuredChannels(m_channelNumbers, channels)) {
        const double meanSquare = frames ? sums[channel - 1] / double(frames) : 0.0;
        levels.push_back(meanSquare > 0.0 ? 10.0 * std::log10(meanSquare)
                                          : -std::numeric_limits<double>::infinity());
    }
    m_averageDecibelsAcrossChannels = decibelsAcrossChannels(levels);
    if (m_delegate)
        m_delegate->audioLevelMonitorDidUpdate(this);
}
