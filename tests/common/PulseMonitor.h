#pragma once

// What a PulseAudio null sink plays, read back from its monitor as 16-bit mono at 48 kHz while the reader runs,
// and the figures tests ask of it: loudness and the pitch of a pure tone.

#include "tests/common/PulseServer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

class PulseMonitor
{
public:
    PulseMonitor(const PulseServer& server, const QString& sink)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), server.serverAddress());
        environment.insert(QStringLiteral("PULSE_COOKIE"), server.cookie());
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral("parec"), {QStringLiteral("-d"), sink + QStringLiteral(".monitor"),
                                                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                                  QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20")});
        m_process.waitForStarted(5000);
    }
    ~PulseMonitor()
    {
        m_process.kill();
        m_process.waitForFinished(2000);
    }
    PulseMonitor(const PulseMonitor&) = delete;
    PulseMonitor& operator=(const PulseMonitor&) = delete;

    // The samples that came since the last call.
    std::vector<std::int16_t> take()
    {
        m_bytes += m_process.readAllStandardOutput();
        std::vector<std::int16_t> samples(std::size_t(m_bytes.size() / 2));
        std::memcpy(samples.data(), m_bytes.constData(), samples.size() * 2);
        m_bytes.remove(0, qsizetype(samples.size() * 2));
        return samples;
    }

    // Takes samples until `count` have come, `pump` running the caller's event loop for the milliseconds given
    // between looks; fewer when `timeoutMs` passes first. The reader is a process of its own, which a busy machine
    // runs late: a fixed wait would hand back what it happened to deliver.
    std::vector<std::int16_t> takeAtLeast(std::size_t count, const std::function<void(int)>& pump, int timeoutMs = 10000)
    {
        std::vector<std::int16_t> samples = take();
        QElapsedTimer timer;
        timer.start();
        while (samples.size() < count && timer.elapsed() < timeoutMs) {
            pump(20);
            const std::vector<std::int16_t> more = take();
            samples.insert(samples.end(), more.begin(), more.end());
        }
        return samples;
    }

    // Reads on until the latest 100 ms are silent: what was played before has all come through. False when no
    // such stretch comes within `timeoutMs`.
    bool awaitSilence(const std::function<void(int)>& pump, int timeoutMs)
    {
        constexpr std::size_t kStretch = 4800;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            const std::vector<std::int16_t> samples = takeAtLeast(kStretch, pump, timeoutMs - int(timer.elapsed()));
            if (samples.size() >= kStretch &&
                rms(std::vector<std::int16_t>(samples.end() - std::ptrdiff_t(kStretch), samples.end())) < 0.01)
                return true;
        }
        return false;
    }

    // Root mean square, 1 for a full-scale square wave.
    static double rms(const std::vector<std::int16_t>& samples)
    {
        double sum = 0;
        for (const std::int16_t s : samples)
            sum += double(s) * s;
        return samples.empty() ? 0 : std::sqrt(sum / double(samples.size())) / 32768.0;
    }

    // Rising zero crossings per second: the frequency of a pure tone.
    static double frequency(const std::vector<std::int16_t>& samples)
    {
        int crossings = 0;
        for (std::size_t i = 1; i < samples.size(); ++i)
            crossings += samples[i - 1] < 0 && samples[i] >= 0;
        return samples.empty() ? 0 : crossings * 48000.0 / double(samples.size());
    }

    // The frequency of the loudest tone over the sounding 100 ms stretches only (the median of theirs): a busy
    // machine leaves gaps in the output, which would lower the count over the whole.
    static double soundingFrequency(const std::vector<std::int16_t>& samples)
    {
        constexpr std::size_t kStretch = 4800;  // 100 ms: one crossing more or less is 10 Hz
        std::vector<double> frequencies;
        for (std::size_t at = 0; at + kStretch <= samples.size(); at += kStretch) {
            const std::vector<std::int16_t> stretch(samples.begin() + std::ptrdiff_t(at),
                                                    samples.begin() + std::ptrdiff_t(at + kStretch));
            if (rms(stretch) > 0.05)
                frequencies.push_back(frequency(stretch));
        }
        if (frequencies.empty())
            return 0;
        std::nth_element(frequencies.begin(), frequencies.begin() + std::ptrdiff_t(frequencies.size() / 2), frequencies.end());
        return frequencies[frequencies.size() / 2];
    }

private:
    QProcess m_process;
    QByteArray m_bytes;
};
