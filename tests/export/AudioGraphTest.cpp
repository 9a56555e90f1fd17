// The mixing graph over real files: every output sample of a graph without time-pitch is checked against the
// files' own samples placed where start, delay and gain put them; with time-pitch, lengths, silences, loudness
// and pitch are checked.

#include "AudioGraphTestSupport.h"

#include "app/mixing/XRMixLimiter.h"
#include "app/mixing/XRNewAudioGraph.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using audiotest::sample;

namespace {

struct FileSpec {
    int rate;
    int channels;
    double seconds;
    double frequency;
    double amplitude;
    std::uint64_t startSample = 0;
    double volume = 1.0;
    double delay = 0.0;
};

struct GraphCase {
    const char* name;
    std::vector<FileSpec> files;
    double start;
    double duration;
    double rate;
    unsigned outputRate;
    bool timePitch;
    std::int64_t expectedFrames;
    double tolerance;  // per sample, without time-pitch
};

void PrintTo(const GraphCase& c, std::ostream* os)
{
    *os << c.name;
}

struct Rendered {
    std::vector<float> channel[2];
    std::vector<std::uint32_t> chunkSizes;
    std::vector<double> chunkStarts;
};

Rendered renderAll(XRNewAudioGraph& graph)
{
    Rendered r;
    XRAudioTimeStamp stamp;
    while (auto buffer = graph.copySampleBuffer(&stamp)) {
        auto chunk = buffer->payload<XRAudioChunk>();
        EXPECT_TRUE(chunk);
        EXPECT_EQ(buffer->presentationTimeStamp().value(), 0);
        EXPECT_EQ(buffer->duration(), platform::MediaTime(1, std::int32_t(graph.sampleRate())));
        r.chunkSizes.push_back(chunk->frameCount());
        r.chunkStarts.push_back(stamp.mSampleTime);
        for (int c = 0; c < 2; ++c)
            r.channel[c].insert(r.channel[c].end(), chunk->channel(c), chunk->channel(c) + chunk->frameCount());
    }
    return r;
}

// What file `f` contributes to output frame k on channel c with no time-pitch; `edge` is set near a
// transition (the resampler's filter smears those when the rates differ).
double expectedContribution(const FileSpec& f, double start, unsigned outputRate, int c, std::int64_t k, bool* edge)
{
    const std::int64_t delayFrames = f.delay >= 0 ? std::int64_t(f.delay * outputRate) : 0;
    std::int64_t startFrame = std::int64_t(f.rate * start + double(f.startSample));
    if (f.delay < 0)
        startFrame += std::int64_t(f.rate * -f.delay);
    const std::int64_t fileFrames = std::int64_t(f.seconds * f.rate);
    const double ratio = double(f.rate) / outputRate;
    const double position = double(startFrame) + double(k - delayFrames) * ratio;
    const int margin = f.rate == int(outputRate) ? 0 : 64;
    *edge = std::llabs(k - delayFrames) <= margin || std::fabs(position - double(fileFrames)) <= margin * ratio + 1;
    if (k < delayFrames || position >= double(fileFrames) || startFrame >= fileFrames)
        return 0.0;
    const int channel = f.channels == 1 ? 0 : c;
    return f.volume * f.amplitude *
           std::sin(2.0 * M_PI * f.frequency * (1.0 + 0.5 * channel) * position / double(f.rate));
}

// Frequency of a channel from its zero crossings over [from, to).
double frequencyOf(const std::vector<float>& s, std::size_t from, std::size_t to, unsigned rate)
{
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    return crossings / 2.0 / (double(to - from) / rate);
}

double rms(const std::vector<float>& s, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

class AudioGraphRanges : public testing::TestWithParam<GraphCase>
{
protected:
    QTemporaryDir m_dir;
};

TEST_P(AudioGraphRanges, RendersTheRange)
{
    const GraphCase& c = GetParam();
    XRNewAudioGraph graph;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        const FileSpec& f = c.files[i];
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("file%1.wav").arg(i));
        ASSERT_TRUE(audiotest::writeSineWav(path, f.rate, f.channels, std::int64_t(f.seconds * f.rate), f.frequency,
                                            f.amplitude));
        platform::Error error;
        ASSERT_TRUE(graph.addAudioFileURL(QUrl::fromLocalFile(path), f.startSample, f.volume, f.delay, &error))
            << error.description().toStdString();
    }
    platform::Error error;
    ASSERT_TRUE(graph.startAtTime(c.start, c.duration, c.rate, c.outputRate, &error)) << error.description().toStdString();
    EXPECT_EQ(graph.usesTimePitch(), c.timePitch);
    EXPECT_EQ(graph.totalNumberOfOutputFrames(), c.expectedFrames);
    EXPECT_DOUBLE_EQ(graph.outputDuration(), c.duration * c.rate);
    EXPECT_EQ(graph.outputStreamFormat().mSampleRate, double(c.outputRate));

    const Rendered r = renderAll(graph);
    EXPECT_TRUE(graph.error().isNull());
    EXPECT_FALSE(graph.copySampleBuffer()) << "nothing after the end";
    ASSERT_EQ(std::int64_t(r.channel[0].size()), c.expectedFrames);
    for (std::size_t i = 0; i < r.chunkSizes.size(); ++i) {
        if (i + 1 < r.chunkSizes.size()) {
            EXPECT_EQ(r.chunkSizes[i], XRNewAudioGraph::kMaxFramesPerChunk);
        }
        EXPECT_EQ(r.chunkStarts[i], double(i * XRNewAudioGraph::kMaxFramesPerChunk));
    }

    if (!c.timePitch) {
        int mismatches = 0;
        for (int ch = 0; ch < 2; ++ch) {
            for (std::int64_t k = 0; k < c.expectedFrames; ++k) {
                double expected = 0;
                bool edge = false;
                for (const FileSpec& f : c.files) {
                    bool e = false;
                    expected += expectedContribution(f, c.start, c.outputRate, ch, k, &e);
                    edge = edge || e;
                }
                if (edge)
                    continue;
                const double got = r.channel[ch][std::size_t(k)];
                if (std::fabs(got - expected) > c.tolerance && ++mismatches <= 5)
                    ADD_FAILURE() << "channel " << ch << " frame " << k << ": " << got << " instead of " << expected;
            }
        }
        EXPECT_EQ(mismatches, 0);
        return;
    }
    // Time-pitch: one file per case here. Its delay is stretched with it; the file keeps its pitch and its
    // loudness, and lasts 1/rate as long again.
    ASSERT_EQ(c.files.size(), 1u);
    const FileSpec& f = c.files[0];
    const std::size_t silent = std::size_t(std::max(0.0, f.delay) * c.outputRate * c.rate);
    const std::size_t slack = std::size_t(0.05 * c.outputRate);
    if (silent > slack) {
        EXPECT_LT(rms(r.channel[0], 0, silent - slack), 1e-4);
    }
    const std::size_t from = silent + slack * 4;
    const std::size_t to = std::min<std::size_t>(r.channel[0].size(), from + c.outputRate);
    ASSERT_LT(from, to);
    for (int ch = 0; ch < 2; ++ch) {
        const double frequency = f.frequency * (1.0 + 0.5 * (f.channels == 1 ? 0 : ch));
        EXPECT_NEAR(frequencyOf(r.channel[ch], from, to, c.outputRate), frequency, frequency * 0.02) << ch;
        EXPECT_NEAR(rms(r.channel[ch], from, to), f.volume * f.amplitude / std::sqrt(2.0), 0.2 * f.amplitude) << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, AudioGraphRanges,
    testing::Values(
        GraphCase{"TwoSinesSummedSampleBySample",
                  {{48000, 2, 3.0, 440.0, 0.5, 0, 0.8, 0.0}, {48000, 2, 3.0, 1000.0, 0.3, 0, 0.5, 0.0}},
                  0.0, 3.0, 1.0, 48000, false, 144000, 1e-6},
        GraphCase{"RateWithinHalfAPercentPlaysAtNormalSpeed", {{48000, 2, 12.0, 440.0, 0.5}}, 0.0, 10.0, 1.004,
                  48000, false, 481920, 1e-6},
        GraphCase{"RateBeyondHalfAPercentStretches", {{48000, 2, 12.0, 440.0, 0.5}}, 0.0, 10.0, 1.006, 48000, true,
                  482880, 0},
        GraphCase{"RateTwoDoublesTheLength", {{48000, 2, 10.0, 440.0, 0.5}}, 0.0, 10.0, 2.0, 48000, true,
                  234 * 4096 + 1536, 0},
        GraphCase{"RateHalfHalvesTheLength", {{48000, 1, 4.0, 300.0, 0.5, 0, 1.0, 0.25}}, 0.0, 4.0, 0.5, 48000, true,
                  96000, 0},
        GraphCase{"PositiveDelayIsSilenceFirst", {{48000, 2, 4.0, 440.0, 0.5, 0, 1.0, 0.5}}, 1.0, 2.0, 1.0, 48000,
                  false, 96000, 1e-6},
        GraphCase{"PositiveDelayStretchesWithTheAudio", {{48000, 2, 4.0, 440.0, 0.5, 0, 1.0, 0.5}}, 0.0, 3.0, 2.0,
                  48000, true, 288000, 0},
        GraphCase{"NegativeDelayStartsFurtherInAtTheFilesRate", {{44100, 2, 4.0, 440.0, 0.5, 0, 1.0, -0.5}}, 1.0, 2.0,
                  1.0, 48000, false, 96000, 2e-3},
        GraphCase{"StartTimeCountsAtTheFilesOwnRate", {{44100, 2, 12.0, 440.0, 0.5}}, 10.0, 1.5, 1.0, 48000, false,
                  72000, 2e-3},
        GraphCase{"StartSampleLinesUpWithRecordingTimeZero", {{48000, 2, 3.0, 440.0, 0.5, 4800}}, 0.5, 1.0, 1.0, 48000,
                  false, 48000, 1e-6},
        GraphCase{"ShortFileEndsInSilence", {{48000, 2, 1.5, 440.0, 0.5}}, 0.0, 3.0, 1.0, 48000, false, 144000, 1e-6},
        GraphCase{"StartPastTheEndIsSilence", {{48000, 2, 1.0, 440.0, 0.5}}, 5.0, 1.0, 1.0, 48000, false, 48000, 0},
        GraphCase{"DelayPastTheRangeIsSilence", {{48000, 2, 3.0, 440.0, 0.5, 0, 1.0, 5.0}}, 0.0, 2.0, 1.0, 48000,
                  false, 96000, 0},
        GraphCase{"MonoFilePlaysOnBothSides", {{48000, 1, 2.0, 440.0, 0.5, 0, 0.7}}, 0.0, 2.0, 1.0, 48000, false,
                  96000, 1e-6},
        GraphCase{"FilesOfDifferentRatesAndLengths",
                  {{48000, 2, 2.0, 440.0, 0.4, 0, 1.0, 0.0}, {22050, 1, 4.0, 200.0, 0.4, 0, 0.5, 1.0}}, 0.0, 4.5, 1.0,
                  48000, false, 216000, 2e-3},
        GraphCase{"OutputRateBelowTheFiles", {{48000, 2, 2.0, 440.0, 0.5}}, 0.0, 2.0, 1.0, 44100, false, 88200,
                  2e-3}));

// The amplitude of the `frequency` component of s[from, to) (Goertzel).
double amplitudeAt(const std::vector<float>& s, std::size_t from, std::size_t to, double frequency, unsigned rate)
{
    const double w = 2.0 * M_PI * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double s0 = s[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / double(to - from);
}

class AudioGraph : public testing::Test
{
protected:
    QString file(const QString& name, int rate = 48000, double seconds = 1.0)
    {
        const QString path = QDir(m_dir.path()).filePath(name);
        EXPECT_TRUE(audiotest::writeSineWav(path, rate, 2, std::int64_t(seconds * rate), 440.0, 0.5));
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(AudioGraph, AFifthFileIsRefusedAndTheGraphKeepsFour)
{
    XRNewAudioGraph graph;
    const QString path = file(QStringLiteral("a.wav"));
    platform::Error error;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(graph.addAudioFileURL(QUrl::fromLocalFile(path), 0, 0.25, 0.0, &error));
    EXPECT_FALSE(graph.addAudioFileURL(QUrl::fromLocalFile(path), 0, 0.25, 0.0, &error));
    EXPECT_EQ(error.code(), XRNewAudioGraph::kErrorTooManyFiles);
    EXPECT_EQ(graph.trackFileCount(), 4);
    ASSERT_TRUE(graph.startAtTime(0.0, 1.0, 1.0, 48000, &error));
    const Rendered r = renderAll(graph);
    ASSERT_EQ(r.channel[0].size(), 48000u);
    EXPECT_NEAR(r.channel[0][1000], sample(440.0, 0.5, 0, 1000, 48000), 1e-6) << "four quarters make one";
}

TEST_F(AudioGraph, FilesStretchedTogetherKeepTheirOwnPitchesAndGains)
{
    // Two files of different rates and tones at half speed: each tone stays where it was, at its own gain, and
    // nothing appears an octave down (what slowing without time-pitch would give).
    const QString a = QDir(m_dir.path()).filePath(QStringLiteral("a.wav"));
    const QString b = QDir(m_dir.path()).filePath(QStringLiteral("b.wav"));
    ASSERT_TRUE(audiotest::writeSineWav(a, 48000, 1, 4 * 48000, 440.0, 0.4));
    ASSERT_TRUE(audiotest::writeSineWav(b, 44100, 1, 4 * 44100, 1000.0, 0.4));
    XRNewAudioGraph graph;
    platform::Error error;
    ASSERT_TRUE(graph.addAudioFileURL(QUrl::fromLocalFile(a), 0, 1.0, 0.0, &error));
    ASSERT_TRUE(graph.addAudioFileURL(QUrl::fromLocalFile(b), 0, 0.5, 0.0, &error));
    ASSERT_TRUE(graph.startAtTime(0.0, 3.0, 2.0, 48000, &error));
    const Rendered r = renderAll(graph);
    ASSERT_EQ(r.channel[0].size(), 288000u);
    const std::size_t from = 48000, to = 240000;
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(amplitudeAt(r.channel[c], from, to, 440.0, 48000), 0.4, 0.1) << c;
        EXPECT_NEAR(amplitudeAt(r.channel[c], from, to, 1000.0, 48000), 0.2, 0.06) << c;
        EXPECT_LT(amplitudeAt(r.channel[c], from, to, 220.0, 48000), 0.02) << c;
        EXPECT_LT(amplitudeAt(r.channel[c], from, to, 500.0, 48000), 0.02) << c;
    }
}

TEST_F(AudioGraph, UnreadableFilesLeaveTheGraphUnchanged)
{
    XRNewAudioGraph graph;
    platform::Error error;
    EXPECT_FALSE(graph.addAudioFileURL(QUrl::fromLocalFile(QDir(m_dir.path()).filePath(QStringLiteral("System Audio.m4a"))),
                                       0, 1.0, 0.0, &error));
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Tessaro could not process the audio file \"System Audio.m4a\" because the file does not exist."));
    EXPECT_EQ(graph.trackFileCount(), 0);

    const QString garbage = QDir(m_dir.path()).filePath(QStringLiteral("garbage.m4a"));
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, '\x5a'));
    f.close();
    error = {};
    EXPECT_FALSE(graph.addAudioFileURL(QUrl::fromLocalFile(garbage), 0, 1.0, 0.0, &error));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Tessaro could not process the audio file at %1.").arg(garbage));
    EXPECT_EQ(error.localizedRecoverySuggestion(), QStringLiteral("Contact Morvane support."));
    EXPECT_EQ(graph.trackFileCount(), 0);
}

TEST_F(AudioGraph, CompressedRecordingAudioDecodesFromItsStart)
{
    // The recorder's own kind of file: AAC in an M4A, made by ffmpeg from the generated WAV.
    const QString wav = file(QStringLiteral("source.wav"), 48000, 3.0);
    const QString m4a = QDir(m_dir.path()).filePath(QStringLiteral("Microphone Audio.m4a"));
    const std::string command = "ffmpeg -v error -y -i '" + wav.toStdString() + "' -c:a aac -b:a 192k '" +
                                m4a.toStdString() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    XRNewAudioGraph graph;
    platform::Error error;
    ASSERT_TRUE(graph.addAudioFileURL(QUrl::fromLocalFile(m4a), 0, 1.0, 0.0, &error)) << error.description().toStdString();
    ASSERT_TRUE(graph.startAtTime(0.5, 2.0, 1.0, 48000, &error));
    const Rendered r = renderAll(graph);
    ASSERT_EQ(r.channel[0].size(), 96000u);
    // AAC is lossy: compare the waveform's alignment by correlation with the exact samples.
    double dot = 0, norm = 0, ref = 0;
    for (std::size_t k = 0; k < 96000; ++k) {
        const double expected = sample(440.0, 0.5, 0, std::int64_t(k) + 24000, 48000);
        dot += expected * r.channel[0][k];
        norm += double(r.channel[0][k]) * r.channel[0][k];
        ref += expected * expected;
    }
    EXPECT_GT(dot / std::sqrt(norm * ref), 0.99);
}

TEST_F(AudioGraph, ChunksOutliveTheGraph)
{
    std::shared_ptr<platform::SampleBuffer> kept;
    {
        XRNewAudioGraph graph;
        platform::Error error;
        ASSERT_TRUE(graph.addAudioFileURL(QUrl::fromLocalFile(file(QStringLiteral("a.wav"))), 0, 1.0, 0.0, &error));
        ASSERT_TRUE(graph.startAtTime(0.0, 1.0, 1.0, 48000, &error));
        kept = graph.copySampleBuffer();
        ASSERT_TRUE(kept);
        graph.finish();
        EXPECT_FALSE(graph.copySampleBuffer());
    }
    EXPECT_NEAR(kept->payload<XRAudioChunk>()->channel(1)[100], sample(440.0, 0.5, 1, 100, 48000), 1e-6);
}

}  // namespace

// System sound and microphone near full scale at 0.7 each sum to 1.39: the mix stays within full scale, every
// sample keeps its sign and at least the gain the peak needs (so nothing moves in time), and once the loud part
// has passed and the gain has come back, the samples are the plain sum again.
TEST_F(AudioGraph, ASumPastFullScaleIsLimitedWhereItIsAndNowhereElse)
{
    const QString loud = QDir(m_dir.path()).filePath(QStringLiteral("system.wav"));
    const QString shortLoud = QDir(m_dir.path()).filePath(QStringLiteral("microphone.wav"));
    ASSERT_TRUE(audiotest::writeSineWav(loud, 48000, 2, 2 * 48000, 440.0, 0.99));
    ASSERT_TRUE(audiotest::writeSineWav(shortLoud, 48000, 2, 48000, 440.0, 0.99));
    XRNewAudioGraph graph;
    platform::Error error;
    ASSERT_TRUE(graph.addAudioFileURL(QUrl::fromLocalFile(loud), 0, 0.7, 0.0, &error));
    ASSERT_TRUE(graph.addAudioFileURL(QUrl::fromLocalFile(shortLoud), 0, 0.7, 0.0, &error));
    ASSERT_TRUE(graph.startAtTime(0.0, 2.0, 1.0, 48000, &error)) << qPrintable(error.description());
    const Rendered r = renderAll(graph);
    ASSERT_EQ(r.channel[0].size(), 96000u);
    int pastFullScale = 0;
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        for (std::int64_t k = 0; k < 96000; ++k) {
            const double sum = 0.7 * sample(440.0, 0.99, c, k, 48000) * (k < 48000 ? 2 : 1);
            const float out = r.channel[c][std::size_t(k)];
            pastFullScale += std::fabs(sum) > 1.0;
            ASSERT_LE(std::fabs(out), 1.0f) << k;
            ASSERT_LE(std::fabs(out), std::fabs(sum) + 1e-6) << k;
            if (std::fabs(sum) > 1e-3) {
                ASSERT_EQ(out > 0, sum > 0) << k;
                ASSERT_GE(std::fabs(out), std::fabs(sum) / 1.3861 - 1e-6) << k;
            }
            if (k >= 48000 + 4800)
                ASSERT_NEAR(out, sum, 1e-6) << k;
        }
    }
    EXPECT_GT(pastFullScale, 10000);
}

// The limiter alone: a lone spike of twice full scale in a steady signal comes out at full scale; the samples
// more than the look-ahead before it and those after the release are untouched, and the output is the input
// delayed by the look-ahead.
TEST(MixLimiter, ALoneSpikeIsMetByARampAndTheRestPassesUnchanged)
{
    constexpr std::size_t kAhead = 48, kRelease = 480, kFrames = 4000, kSpike = 1000;
    XRMixLimiter limiter(kAhead, kRelease);
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].assign(kFrames, c == 0 ? 0.5f : -0.25f);
        out[c].assign(kFrames, 0.0f);
    }
    in[1][kSpike] = -2.0f;
    const float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    limiter.process(inputs, outputs, kFrames);
    for (std::size_t k = kAhead; k < kFrames; ++k) {
        SCOPED_TRACE(k);
        const std::size_t source = k - kAhead;
        for (int c = 0; c < 2; ++c) {
            ASSERT_LE(std::fabs(out[c][k]), 1.0f);
            if (source + kAhead < kSpike || source > kSpike + kRelease)
                ASSERT_EQ(out[c][k], in[c][source]);
        }
    }
    EXPECT_FLOAT_EQ(out[1][kSpike + kAhead], -1.0f);
    EXPECT_FLOAT_EQ(out[0][kSpike + kAhead], 0.25f);  // both channels share the gain
    // Halfway up the ramp the gain is halfway to what the spike needs.
    EXPECT_NEAR(out[0][kSpike + kAhead / 2], 0.5f * 0.75f, 1e-3);
}
