// The audio mixing graph on two 10-minute recording files (AAC in M4A, as the recorder writes them), mixed at the
// export's speed 1 and 2, beside ffmpeg's amix (with atempo=0.5 for speed 2: the same twice-as-long output)
// decoding the same files in the same run.

#include "bench/BenchSupport.h"

#include "app/mixing/XRNewAudioGraph.h"

#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kSeconds = 600.0;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

// The system-audio and microphone files, made once with ffmpeg.
bool makeFiles(QString* system, QString* microphone)
{
    *system = QDir(folder().path()).filePath(QStringLiteral("System Audio.m4a"));
    *microphone = QDir(folder().path()).filePath(QStringLiteral("Microphone Audio.m4a"));
    if (QFile::exists(*system) && QFile::exists(*microphone))
        return true;
    const std::string duration = std::to_string(int(kSeconds));
    const std::string a = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=440:sample_rate=48000:duration=" + duration +
                          "' -f lavfi -i 'anoisesrc=color=pink:amplitude=0.1:sample_rate=48000:duration=" + duration +
                          "' -filter_complex amerge=inputs=2 -c:a aac -b:a 192k '" + system->toStdString() + "'";
    const std::string b = "ffmpeg -v error -y -f lavfi -i 'sine=frequency=220:sample_rate=44100:duration=" + duration +
                          "' -c:a aac -b:a 128k '" + microphone->toStdString() + "'";
    return std::system(a.c_str()) == 0 && std::system(b.c_str()) == 0;
}

void Mix(benchmark::State& state)
{
    QString system, microphone;
    if (!makeFiles(&system, &microphone)) {
        state.SkipWithError("ffmpeg could not make the files");
        return;
    }
    const double rate = double(state.range(0));
    for (auto _ : state) {
        XRNewAudioGraph graph;
        platform::Error error;
        graph.addAudioFileURL(QUrl::fromLocalFile(system), 0, 0.8, 0.0, &error);
        graph.addAudioFileURL(QUrl::fromLocalFile(microphone), 0, 1.0, 0.25, &error);
        if (!graph.startAtTime(0.0, kSeconds, rate, 48000, &error)) {
            state.SkipWithError("the graph did not start");
            return;
        }
        std::int64_t frames = 0;
        while (auto buffer = graph.copySampleBuffer())
            frames += buffer->payload<XRAudioChunk>()->frameCount();
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK(Mix)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

double ffmpegSeconds(const std::string& filter)
{
    QString system, microphone;
    if (!makeFiles(&system, &microphone))
        return 0;
    const std::string command = "ffmpeg -v error -y -i '" + system.toStdString() + "' -i '" + microphone.toStdString() +
                                "' -filter_complex '" + filter + "' -ar 48000 -ac 2 -c:a pcm_f32le -f null - 2>/dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    bench::TimeReporter reporter;
    if (!bench::runBenchmarks(&argc, argv, reporter))
        return 1;
    struct Line {
        int rate;
        const char* filter;
        double target;
    };
    const Line lines[] = {
        {1, "[0:a][1:a]amix=inputs=2:duration=longest", 1.2},
        {2, "[0:a]atempo=0.5[a];[1:a]atempo=0.5[b];[a][b]amix=inputs=2:duration=longest", 4.0},
    };
    std::printf("\nTwo 10-minute files mixed, against ffmpeg on the same files:\n");
    for (const Line& line : lines) {
        const std::optional<double> ours = reporter.time("Mix/" + std::to_string(line.rate) + "/iterations:1/real_time");
        if (!ours)
            continue;
        const double best = bench::bestSeconds(reporter.repetitions(), [&] { return ffmpegSeconds(line.filter); });
        const double oursSeconds = *ours / 1e3;
        std::printf("  speed %d: ours %.2f s (%.0f x real time), ffmpeg %.2f s, ratio %.2f (target at most %.1f)\n",
                    line.rate, oursSeconds, kSeconds / oursSeconds, best, best > 0 ? oursSeconds / best : 0.0,
                    line.target);
    }
    return 0;
}
