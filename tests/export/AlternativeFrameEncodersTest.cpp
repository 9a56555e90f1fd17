// The split and concurrent encoders: the movie cut into parts or groups, compressed at once and delivered as one
// stream in presentation order, which libavformat muxes as it comes and ffprobe reads back whole.

#include "EncoderTestSupport.h"

#include "app/export/encoders/PLConcurrentFrameEncoder.h"
#include "app/export/encoders/PLSplitFrameEncoder.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace encodertest;
using namespace PLVideoSettings;

namespace {

enum class Kind { Split, Concurrent };

struct AlternativeCase {
    const char* name;
    Kind kind;
    std::uint64_t splits;  // split encoder only
    int frames;            // the movie's length in frames at 30 fps
    int keyInterval;       // 0: the encoder's default
    std::vector<int> keyFramesAtLeast;  // frames that must be key frames
};

void PrintTo(const AlternativeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlternativeEncoders : public testing::TestWithParam<AlternativeCase>
{
protected:
    QTemporaryDir m_dir;
};

TEST_P(AlternativeEncoders, DeliverTheWholeMovieInOrder)
{
    const AlternativeCase& c = GetParam();
    constexpr int kWidth = 96, kHeight = 64;
    std::vector<std::shared_ptr<FakeFrameSource>> opened;
    PLFrameEncoderMovie movie;
    movie.source = std::make_shared<FakeFrameSource>(kWidth, kHeight, c.frames);
    movie.durationSeconds = c.frames / 30.0;
    movie.openSourceAt = [&](double start, platform::Error*) -> std::shared_ptr<PLFrameEncoderFrameSource> {
        const int first = int(std::lround(start * 30.0));
        auto source = std::make_shared<FakeFrameSource>(kWidth, kHeight, c.frames - first, first);
        opened.push_back(source);
        return source;
    };
    QVariantMap compression;
    if (c.keyInterval)
        compression.insert(AVVideoMaxKeyFrameIntervalKey, c.keyInterval);
    const QVariantMap s = settings(AVVideoCodecTypeH264, kWidth, kHeight, compression);

    platform::Error error;
    std::unique_ptr<PLFrameEncoder> encoder;
    if (c.kind == Kind::Split)
        encoder = PLSplitFrameEncoder::create(movie, s, &error, c.splits, m_dir.path());
    else
        encoder = PLConcurrentFrameEncoder::create(movie, s, &error);
    ASSERT_TRUE(encoder) << error.description().toStdString();
    const Packets packets = drain(*encoder);
    EXPECT_TRUE(encoder->error().isNull()) << encoder->error().description().toStdString();
    ASSERT_EQ(int(packets.samples.size()), c.frames);
    for (int n = 0; n < c.frames; ++n)
        EXPECT_EQ(packets.samples[std::size_t(n)]->presentationTimeStamp(), platform::MediaTime(n * 100, 3000)) << n;
    if (c.kind == Kind::Split)
        EXPECT_EQ(opened.size(), std::size_t(c.frames < int(c.splits) ? 0 : c.splits - 1)) << "one source per later part";
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "silos leave no file";

    const std::string path = QDir(m_dir.path()).filePath(QStringLiteral("out.mp4")).toStdString();
    ASSERT_EQ(mux(path, *encoder->format(), packets, 3000), "");
    const QJsonObject probed = probe(path, true);
    const QJsonArray frames = probed.value(QStringLiteral("frames")).toArray();
    ASSERT_EQ(frames.size(), c.frames);
    for (int key : c.keyFramesAtLeast)
        EXPECT_EQ(frames.at(key).toObject().value(QStringLiteral("key_frame")).toInt(), 1) << key;
    // The pictures come back in movie order: each decodes close to the frame the source made for its place.
    const std::vector<double> errors = lumaErrors(*encoder->format(), packets);
    ASSERT_EQ(int(errors.size()), c.frames);
    for (int n = 0; n < c.frames; ++n)
        EXPECT_LT(errors[std::size_t(n)], 6.0) << "frame " << n;
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, AlternativeEncoders,
    testing::Values(AlternativeCase{"SplitInTwo", Kind::Split, 2, 25, 0, {0, 12}},
                    AlternativeCase{"OneSplitReadsNoSilo", Kind::Split, 1, 9, 0, {0}},
                    AlternativeCase{"SplitOfOneFrame", Kind::Split, 2, 1, 0, {0}},
                    AlternativeCase{"ConcurrentGroupsWithRemainder", Kind::Concurrent, 0, 25, 10, {0, 10, 20}},
                    AlternativeCase{"ConcurrentDefaultGroups", Kind::Concurrent, 0, 70, 0, {0, 30, 60}},
                    AlternativeCase{"ConcurrentShorterThanAGroup", Kind::Concurrent, 0, 4, 10, {0}}));

TEST(AlternativeEncodersFail, AFrameTheEncoderCannotTakeEndsWithAnError)
{
    for (Kind kind : {Kind::Split, Kind::Concurrent}) {
        auto source = std::make_shared<FakeFrameSource>(64, 48, 40);
        source->wrongSizeAt = 3;
        PLFrameEncoderMovie movie{source,
                                  [](double start, platform::Error*) -> std::shared_ptr<PLFrameEncoderFrameSource> {
                                      return std::make_shared<FakeFrameSource>(64, 48, 40, int(start * 30));
                                  },
                                  40 / 30.0};
        platform::Error error;
        const QVariantMap s = settings(AVVideoCodecTypeH264, 64, 48, {{AVVideoMaxKeyFrameIntervalKey, 10}});
        std::unique_ptr<PLFrameEncoder> encoder;
        if (kind == Kind::Split)
            encoder = PLSplitFrameEncoder::create(movie, s, &error);
        else
            encoder = PLConcurrentFrameEncoder::create(movie, s, &error);
        ASSERT_TRUE(encoder);
        const Packets packets = drain(*encoder);
        EXPECT_LT(packets.samples.size(), 40u);
        EXPECT_EQ(encoder->error().code(), PLFrameEncoder::kVTVideoEncoderMalfunctionErr);
    }
}

TEST(AlternativeEncodersFail, CancelWhileRunningReturnsAndLeavesNothingRunning)
{
    for (Kind kind : {Kind::Split, Kind::Concurrent}) {
        PLFrameEncoderMovie movie{std::make_shared<FakeFrameSource>(64, 48, -1),
                                  [](double start, platform::Error*) -> std::shared_ptr<PLFrameEncoderFrameSource> {
                                      return std::make_shared<FakeFrameSource>(64, 48, -1, int(start * 30));
                                  },
                                  600.0};
        platform::Error error;
        const QVariantMap s = settings(AVVideoCodecTypeH264, 64, 48);
        std::unique_ptr<PLFrameEncoder> encoder;
        if (kind == Kind::Split)
            encoder = PLSplitFrameEncoder::create(movie, s, &error);
        else
            encoder = PLConcurrentFrameEncoder::create(movie, s, &error);
        ASSERT_TRUE(encoder);
        ASSERT_TRUE(encoder->consume());
        encoder->cancel();
        encoder.reset();  // joins what ran
    }
}

}  // namespace
