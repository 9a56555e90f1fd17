// Recording a minute of system audio (the loopback sink's monitor, a sine played into it by pacat) with the
// device recorder, beside the public tools on the same source in the same run, on a PulseAudio server of the
// benchmark's own:
//   - ours, into AAC (48 kHz) and into ALAC (96 kHz, 24 bits), from a 96 kHz float stream;
//   - ffmpeg -f pulse at 96 kHz float with the same codec (aac at 256 kb/s into 48 kHz, alac at 24 bits), at its
//     own fragment size (50 ms) and at ours (5 ms);
//   - parec at 96 kHz float into /dev/null, which only captures, at its own fragment size and at ours.
// ffmpeg's pulse input records 16-bit samples unless told otherwise; it is given float, as we are.
// Printed: CPU seconds per recorded second of the whole recorder (our process, less what it spends idle; ffmpeg's
// by wait4), and of our capture thread (the PulseAudio mainloop thread) beside parec's whole process.
//
// Usage: bench_AudioRecorderBench [--seconds S]

#include "app/media/devices/AudioSystemDevice.h"
#include "app/media/recorders/AVFAudioRecorder.h"
#include "app/capture/core/XRCaptureSession.h"
#include "app/store/support/XRHostTime.h"
#include "bench/BenchSupport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <dirent.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

constexpr const char* kSink = "org.tessaro.Tessaro.loopback";

void runEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The CPU seconds of each of this process's threads, by name (threads of one name added up).
std::map<std::string, double> threadCpuSeconds()
{
    std::map<std::string, double> seconds;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return seconds;
    while (const dirent* entry = ::readdir(tasks)) {
        if (entry->d_name[0] == '.')
            continue;
        const QString task = QStringLiteral("/proc/self/task/%1/").arg(QString::fromLatin1(entry->d_name));
        QFile comm(task + QStringLiteral("comm"));
        QFile stat(task + QStringLiteral("stat"));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int afterName = text.lastIndexOf(')');
        unsigned long utime = 0, stime = 0;
        if (afterName < 0 || std::sscanf(text.constData() + afterName + 2,
                                         "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
            continue;
        seconds[comm.readAll().trimmed().toStdString()] += double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    ::closedir(tasks);
    return seconds;
}

struct Result {
    double cpuPerSecond = 0;        // the whole recorder
    double captureCpuPerSecond = 0; // the capture thread (ours) or the capturing process (parec)
    double megabytes = 0;
};

class Delegate : public AudioRecorderImplDelegate
{
public:
    void audioRecorderDidPauseRecording(AudioRecorderImpl*) override {}
    void audioRecorderDidStopRecording(AudioRecorderImpl*, const platform::Error&) override { stopped = true; }
    bool stopped = false;
};

Result recordOurs(XRAudioFileFormat format, double seconds, const QString& path)
{
    auto recorder = AVFAudioRecorder::create();
    recorder->setCaptureSession(std::make_shared<XRCaptureSession>());
    Delegate delegate;
    recorder->setDelegate(&delegate);
    const auto device = AudioSystemDevice::deviceWithUID(QString::fromLatin1(kSink));
    platform::Error error;
    if (!device || !recorder->recordFromDevice(device->deviceID(), {}, path, format, &error)) {
        std::fprintf(stderr, "cannot record the loopback: %s\n", qPrintable(error.description()));
        return {};
    }
    recorder->captureSessionDidStartRunning();
    runEventLoopFor(2000);  // as in a recording: the capture runs a moment before the start
    const double cpuBefore = bench::selfCpuSeconds();
    const std::map<std::string, double> threadsBefore = threadCpuSeconds();
    recorder->startRecordingAtHostTime(XRCurrentHostTime(), nullptr);
    runEventLoopFor(int(seconds * 1000));
    std::map<std::string, double> threadsAfter = threadCpuSeconds();
    recorder->stopRecording();
    const double cpuAfter = bench::selfCpuSeconds();
    Result result;
    result.cpuPerSecond = (cpuAfter - cpuBefore) / seconds;
    const auto delta = [&](const std::string& name) {
        const auto before = threadsBefore.find(name);
        return (threadsAfter[name] - (before == threadsBefore.end() ? 0.0 : before->second)) / seconds;
    };
    result.captureCpuPerSecond = delta("Tessaro PulseAu");
    for (const auto& [name, cpu] : threadsAfter)
        if (delta(name) > 0.0005)
            std::printf("    thread %-20s %.4f CPU-s/s\n", name.c_str(), delta(name));
    result.megabytes = double(QFileInfo(path).size()) / 1e6;
    return result;
}

// Runs a public tool for `seconds` and returns its CPU seconds per recorded second (wait4).
double runTool(const QString& program, const QStringList& arguments, double seconds)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(5000)) {
        std::fprintf(stderr, "%s did not start\n", qPrintable(program));
        return 0;
    }
    const pid_t pid = pid_t(process.processId());
    QThread::msleep(unsigned(seconds * 1000));
    const double cpu = bench::processCpuSeconds(pid);
    process.terminate();
    process.waitForFinished(10000);
    return cpu / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
    double seconds = 60;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::atof(argv[i + 1]);
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;

    // A server of our own with the loopback sink, and a sine playing into it for the whole run.
    const QString socket = folder.filePath(QStringLiteral("server.socket"));
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"),
                  QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=%1").arg(socket),
                  QStringLiteral("--load=module-null-sink sink_name=%1").arg(QString::fromLatin1(kSink))});
    for (int waited = 0; !QFile::exists(socket) && waited < 10000; waited += 20)
        QThread::msleep(20);
    QThread::msleep(300);
    ::setenv("PULSE_SERVER", ("unix:" + socket).toUtf8().constData(), 1);

    const QString tone = folder.filePath(QStringLiteral("tone.raw"));
    {
        QFile file(tone);
        file.open(QIODevice::WriteOnly);
        const std::size_t frames = std::size_t((seconds * 5 + 30) * 48000);
        std::vector<float> samples(2 * 48000);
        for (std::size_t written = 0; written < frames; written += 48000) {
            for (std::size_t k = 0; k < 48000; ++k)
                samples[2 * k] = samples[2 * k + 1] = 0.3f * float(std::sin(2 * M_PI * 440.0 * double(written + k) / 48000));
            file.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 4));
        }
    }
    QProcess player;
    player.start(QStringLiteral("pacat"), {QStringLiteral("--device=%1").arg(QString::fromLatin1(kSink)),
                                           QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                                           QStringLiteral("--rate=48000"), QStringLiteral("--channels=2"), tone});
    player.waitForStarted(5000);
    QThread::msleep(500);

    const QString monitor = QString::fromLatin1(kSink) + QStringLiteral(".monitor");
    std::printf("Recording %.0f s of the loopback's monitor at 96 kHz (CPU seconds per recorded second)\n", seconds);
    std::printf("%-34s %10s %14s %8s\n", "recorder", "CPU/s", "capture CPU/s", "MB");
    const Result aac = recordOurs(XRAudioFileFormat::AAC, seconds, folder.filePath(QStringLiteral("ours.m4a")));
    std::printf("%-34s %10.4f %14.4f %8.2f\n", "Tessaro, AAC 48 kHz", aac.cpuPerSecond, aac.captureCpuPerSecond,
                aac.megabytes);
    // ffmpeg reading the same monitor at 96 kHz float, with the codec options given; `fragmentBytes` 0 leaves
    // the fragment size to ffmpeg (50 ms).
    constexpr int kFineFragmentBytes = 96000 * 2 * 4 * AVFAudioRecorder::kFragmentMs / 1000;
    const auto ffmpegFromPulse = [&](const QStringList& codec, int fragmentBytes, const QString& file) {
        QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-c:a"),
                              QStringLiteral("pcm_f32le"), QStringLiteral("-f"), QStringLiteral("pulse"),
                              QStringLiteral("-sample_rate"), QStringLiteral("96000"), QStringLiteral("-channels"),
                              QStringLiteral("2")};
        if (fragmentBytes > 0)
            arguments << QStringLiteral("-fragment_size") << QString::number(fragmentBytes);
        arguments << QStringLiteral("-i") << monitor << codec << QStringLiteral("-y") << folder.filePath(file);
        return runTool(QStringLiteral("ffmpeg"), arguments, seconds);
    };
    const QStringList aacOptions{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                                 QStringLiteral("256k"), QStringLiteral("-ar"), QStringLiteral("48000")};
    const double ffmpegAac = ffmpegFromPulse(aacOptions, 0, QStringLiteral("ffmpeg.m4a"));
    std::printf("%-34s %10.4f %14s\n", "ffmpeg -f pulse, aac 256k", ffmpegAac, "");
    const double ffmpegAacFine = ffmpegFromPulse(aacOptions, kFineFragmentBytes, QStringLiteral("ffmpeg-5ms.m4a"));
    std::printf("%-34s %10.4f %14s\n", "ffmpeg -f pulse, aac 256k, 5 ms", ffmpegAacFine, "");
    const Result alac = recordOurs(XRAudioFileFormat::AppleLossless, seconds, folder.filePath(QStringLiteral("ours-alac.m4a")));
    std::printf("%-34s %10.4f %14.4f %8.2f\n", "Tessaro, ALAC 96 kHz", alac.cpuPerSecond, alac.captureCpuPerSecond,
                alac.megabytes);
    const QStringList alacOptions{QStringLiteral("-c:a"), QStringLiteral("alac"), QStringLiteral("-sample_fmt"),
                                  QStringLiteral("s32p")};
    const double ffmpegAlac = ffmpegFromPulse(alacOptions, 0, QStringLiteral("ffmpeg-alac.m4a"));
    std::printf("%-34s %10.4f %14s\n", "ffmpeg -f pulse, alac", ffmpegAlac, "");
    const double ffmpegAlacFine = ffmpegFromPulse(alacOptions, kFineFragmentBytes, QStringLiteral("ffmpeg-alac-5ms.m4a"));
    std::printf("%-34s %10.4f %14s\n", "ffmpeg -f pulse, alac, 5 ms", ffmpegAlacFine, "");
    const auto parecFrom = [&](const QStringList& extra) {
        return runTool(QStringLiteral("parec"),
                       QStringList{QStringLiteral("--device=%1").arg(monitor), QStringLiteral("--rate=96000"),
                                   QStringLiteral("--format=float32le"), QStringLiteral("--channels=2")} + extra,
                       seconds);
    };
    const double parec = parecFrom({});
    std::printf("%-34s %10s %14.4f\n", "parec, float 96 kHz", "", parec);
    // Our capture asks for 5 ms fragments so that a start or pause takes effect within 5 ms; parec at the same
    // fragment size shows what those wake-ups cost any client.
    const double parecFine = parecFrom({QStringLiteral("--latency-msec=5")});
    std::printf("%-34s %10s %14.4f\n", "parec, float 96 kHz, 5 ms", "", parecFine);
    const auto ratio = [](double ours, double theirs) { return theirs > 0 ? ours / theirs : 0.0; };
    std::printf("Ours against ffmpeg: AAC %.2f x (%.2f x at 5 ms), ALAC %.2f x (%.2f x at 5 ms); our capture thread "
                "against parec: %.2f x, against parec at 5 ms: %.2f x (AAC run)\n",
                ratio(aac.cpuPerSecond, ffmpegAac), ratio(aac.cpuPerSecond, ffmpegAacFine),
                ratio(alac.cpuPerSecond, ffmpegAlac), ratio(alac.cpuPerSecond, ffmpegAlacFine),
                ratio(aac.captureCpuPerSecond, parec), ratio(aac.captureCpuPerSecond, parecFine));
    player.kill();
    player.waitForFinished();
    server.kill();
    server.waitForFinished();
    return 0;
}
