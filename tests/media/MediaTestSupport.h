#pragma once

// What the audio tests share: one PulseAudio server for the test program (a stereo sink "speakers", the loopback
// sink, a four-channel sink "quad" whose monitor is a four-channel device, and a 440 Hz sine source standing
// for a microphone), the main loop, a private defaults store, and reading audio files back through ffmpeg.

#include "app/media/recorders/AudioRecorderImpl.h"
#include "platform/Bundle.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"
#include "tests/common/PulseServer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace mediatest {

// A recorder's delegate that keeps what it heard: pauses (from the capture thread), the stop and its error.
class RecorderDelegate : public AudioRecorderImplDelegate
{
public:
    void audioRecorderDidPauseRecording(AudioRecorderImpl*) override { ++pauses; }
    void audioRecorderDidStopRecording(AudioRecorderImpl*, const platform::Error& e) override
    {
        stopped = true;
        error = e;
    }
    std::atomic<int> pauses{0};
    bool stopped = false;
    platform::Error error;
};

using testsupport::application;
using testsupport::spinFor;
using testsupport::spinUntil;

// Made on first use; the environment below stops it when the program's tests are done.
inline PulseServer*& sharedServer()
{
    static PulseServer* shared = nullptr;
    return shared;
}

inline PulseServer& server()
{
    static PulseServer* shared = sharedServer() = [] {
        auto* created = new PulseServer(
            {QStringLiteral("module-null-sink sink_name=speakers sink_properties=device.description=Speakers"),
             QStringLiteral("module-null-sink sink_name=org.tessaro.Tessaro.loopback "
                            "sink_properties=device.description=Tessaro_Loopback"),
             QStringLiteral("module-null-sink sink_name=quad channels=4 channel_map=front-left,front-right,rear-left,"
                            "rear-right"),
             QStringLiteral("module-sine-source source_name=sine_mic frequency=440 rate=48000")});
        // Test programs run side by side share the runner's runtime folder; the hand-over file lives there.
        static QTemporaryDir runtime;
        ::setenv("XDG_RUNTIME_DIR", runtime.path().toUtf8().constData(), 1);
        // The loopback's configuration block goes to the configuration folder: one of this program's own.
        static QTemporaryDir config;
        ::setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
        ::setenv("PULSE_SERVER", created->serverAddress().toUtf8().constData(), 1);
        ::setenv("PULSE_COOKIE", created->cookie().toUtf8().constData(), 1);
        created->pactl({QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
        return created;
    }();
    return *shared;
}

class ServerEnvironment : public testing::Environment
{
public:
    void TearDown() override
    {
        delete sharedServer();
        sharedServer() = nullptr;
    }
};

inline platform::UserDefaultsStore& isolatedDefaults()
{
    static platform::UserDefaultsStore* store = [] {
        auto* folder = new QTemporaryDir();
        auto* created = new platform::UserDefaultsStore(platform::kApplicationBundleIdentifier, folder->path());
        platform::UserDefaultsStore::setStandard(*created);
        return created;
    }();
    return *store;
}

// ffprobe's answer for the first audio stream: codec name, sample rate, channels, duration in seconds.
struct Probe
{
    QString codec;
    int sampleRate = 0;
    int channels = 0;
    double duration = 0.0;
    bool ok = false;
};

inline Probe probe(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("a:0"),
                   QStringLiteral("-show_entries"), QStringLiteral("stream=codec_name,sample_rate,channels:format=duration"),
                   QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), path});
    process.waitForFinished(30000);
    Probe result;
    result.ok = process.exitCode() == 0;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split('=');
        if (parts.size() != 2)
            continue;
        if (parts[0] == "codec_name")
            result.codec = QString::fromUtf8(parts[1]);
        else if (parts[0] == "sample_rate")
            result.sampleRate = parts[1].toInt();
        else if (parts[0] == "channels")
            result.channels = parts[1].toInt();
        else if (parts[0] == "duration")
            result.duration = parts[1].toDouble();
    }
    return result;
}

// The file decoded by ffmpeg to interleaved stereo float at its own rate.
inline std::vector<float> decode(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                             QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-ac"),
                                             QStringLiteral("2"), QStringLiteral("-")});
    process.waitForFinished(60000);
    const QByteArray bytes = process.readAllStandardOutput();
    std::vector<float> samples(std::size_t(bytes.size()) / 4);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.constData(), samples.size() * 4);
    return samples;
}

}  // namespace mediatest
