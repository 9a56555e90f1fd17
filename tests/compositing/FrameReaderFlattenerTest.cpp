#include "CompositingTestSupport.h"

#include "app/compositing/reader/PLBufferedFrameReader.h"
#include "app/compositing/reader/XRFrameFlattener.h"
#include "app/pixels/XRColorSpaces.h"
#include "app/store/library/XRCapturedMovie.h"
#include "tests/common/RecordingPackageFixture.h"

using namespace compositingtest;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;

// A recording whose frame n paints its rectangles in a colour of its own over what the frames before it left.
struct Recording {
    std::vector<std::vector<QRectF>> rects;  // per frame; frame 0 and key frames cover the whole picture
    std::vector<bool> keys;

    static Bgra colour(std::size_t n) { return {int(20 * n) % 256, 200, int(40 * n) % 256, 255}; }

    void paintUpTo(std::size_t last, platform::PixelBuffer& picture) const
    {
        for (std::size_t n = 0; n <= last; ++n)
            for (const QRectF& r : rects[n])
                for (int y = int(r.y()); y < int(r.bottom()); ++y)
                    for (int x = int(r.x()); x < int(r.right()); ++x) {
                        std::uint8_t* p = picture.baseAddress() + std::size_t(y) * picture.bytesPerRow() + 4 * x;
                        const Bgra c = colour(n);
                        p[0] = std::uint8_t(c.b);
                        p[1] = std::uint8_t(c.g);
                        p[2] = std::uint8_t(c.r);
                        p[3] = 255;
                    }
    }

    void write(const storetest::RecordingPackage& package) const
    {
        std::vector<storetest::RecordingPackage::FrameSpec> frames;
        for (std::size_t n = 0; n < rects.size(); ++n)
            frames.push_back({n * 0.1, keys[n], rects[n], [this, n](platform::PixelBuffer& b) { paintUpTo(n, b); }});
        package.writeVideoFrames(kWidth, kHeight, 10.0, frames, (rects.size() - 1) * 0.1);
    }
};

const QRectF kWhole(0, 0, kWidth, kHeight);

class FrameReaderAndFlattener : public testing::Test
{
protected:
    void SetUp() override { setUpEnvironment(); }
    void make(const Recording& recording)
    {
        m_recording = recording;
        QVariantMap info = storetest::RecordingPackage::standardInfo();
        info.insert(XRCapturedMovieWidthKey, kWidth);
        info.insert(XRCapturedMovieHeightKey, kHeight);
        info.insert(XRCapturedMovieColorProfileData, ICCProfileForRec709WithGamma1_96());
        m_package.writeInfo(info);
        recording.write(m_package);
        m_package.writeEvents();
        platform::Error error;
        m_movie = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
        ASSERT_TRUE(m_movie) << qPrintable(error.description());
        m_reader = PLBufferedFrameReader::create(m_movie, std::make_shared<XRFrameCompositorOptions>(), &error);
        ASSERT_TRUE(m_reader) << qPrintable(error.description());
        m_flattener = XRFrameFlattener::create(m_reader.get(), &error);
        ASSERT_TRUE(m_flattener) << qPrintable(error.description());
    }
    std::uint64_t add(double time, bool* fresh = nullptr)
    {
        std::uint64_t index = 0;
        std::shared_ptr<PLRawPartialFrame> frame;
        bool newly = false;
        platform::Error error;
        EXPECT_TRUE(m_reader->addFramesForTime(time, m_tracking++, &index, &frame, &newly, &error))
            << qPrintable(error.description());
        EXPECT_TRUE(frame);
        if (fresh)
            *fresh = newly;
        return index;
    }
    void expectPictureOf(std::size_t n, const platform::PixelBufferRef& picture)
    {
        ASSERT_TRUE(picture);
        auto expected = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
        m_recording.paintUpTo(n, *expected);
        for (int y = 0; y < kHeight; y += 3)
            for (int x = 0; x < kWidth; x += 3) {
                const Bgra got = pixelAt(*picture, x, y);
                const Bgra want = pixelAt(*expected, x, y);
                ASSERT_NEAR(got.g, want.g, 12) << "frame " << n << " at " << x << ", " << y;
                ASSERT_NEAR(got.r, want.r, 12) << "frame " << n << " at " << x << ", " << y;
            }
    }
    Recording m_recording;
    storetest::RecordingPackage m_package;
    std::shared_ptr<XRCapturedMovie> m_movie;
    std::unique_ptr<PLBufferedFrameReader> m_reader;
    std::unique_ptr<XRFrameFlattener> m_flattener;
    std::uint64_t m_tracking = 0;
};

Recording movingSquares()
{
    Recording r;
    r.rects = {{kWhole}, {QRectF(0, 0, 16, 16)}, {QRectF(16, 0, 16, 16)}, {QRectF(32, 8, 16, 16)},
               {QRectF(48, 16, 16, 16)}, {}, {QRectF(8, 8, 8, 8)}};
    r.keys = {true, false, false, false, false, false, false};
    return r;
}

}  // namespace

TEST_F(FrameReaderAndFlattener, OutputFramesAtTwiceTheRateReadEachFrameOnce)
{
    make(movingSquares());
    bool fresh = false;
    EXPECT_EQ(add(0.0, &fresh), 0u);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(add(0.04, &fresh), 0u);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(add(0.1, &fresh), 1u);
    EXPECT_TRUE(fresh);
    EXPECT_EQ(add(0.14, &fresh), 1u);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(m_reader->framesRead(), 2u);
}

TEST_F(FrameReaderAndFlattener, FlattensInOrderAndReturnsTheSameBufferWhenNothingChanged)
{
    make(movingSquares());
    add(0.0);
    auto first = m_flattener->flattenFramesUpToIndex(0, 0, nullptr);
    expectPictureOf(0, first);
    auto again = m_flattener->flattenFramesUpToIndex(0, 1, nullptr);
    EXPECT_EQ(again, first);
    const std::uint64_t applied = m_flattener->rectanglesApplied();

    // A jump of three frames: all three are applied, in order, into a fresh buffer.
    EXPECT_EQ(add(0.3), 3u);
    auto third = m_flattener->flattenFramesUpToIndex(3, 2, nullptr);
    EXPECT_NE(third, first);
    expectPictureOf(3, third);
    expectPictureOf(0, first);  // the buffer handed out before was not written again
    EXPECT_EQ(m_flattener->rectanglesApplied(), applied + 3);

    // Frame 5 changed nothing: the same buffer again.
    EXPECT_EQ(add(0.4), 4u);
    auto fourth = m_flattener->flattenFramesUpToIndex(4, 3, nullptr);
    EXPECT_EQ(add(0.5), 5u);
    EXPECT_EQ(m_flattener->flattenFramesUpToIndex(5, 4, nullptr), fourth);
    EXPECT_EQ(add(0.6), 6u);
    expectPictureOf(6, m_flattener->flattenFramesUpToIndex(6, 5, nullptr));
}

TEST_F(FrameReaderAndFlattener, FramesHiddenByLaterFramesOfABatchAreNotKept)
{
    Recording r;
    r.rects = {{kWhole}, {QRectF(0, 0, 16, 16)}, {QRectF(16, 0, 16, 16)}, {QRectF(0, 0, 24, 32)}, {kWhole}};
    r.keys = {true, false, false, false, false};
    make(r);
    add(0.0);
    m_flattener->flattenFramesUpToIndex(0, 0, nullptr);
    // Frame 3 covers frame 1 wholly and frame 2 in part; frame 2 stays for its uncovered part.
    EXPECT_EQ(add(0.3), 3u);
    EXPECT_EQ(m_reader->listedIndexes(), (std::vector<std::uint64_t>{0, 2, 3}));
    expectPictureOf(3, m_flattener->flattenFramesUpToIndex(3, 1, nullptr));
    // Frame 4 covers everything: only it is kept.
    EXPECT_EQ(add(0.4), 4u);
    EXPECT_EQ(m_reader->listedIndexes(), (std::vector<std::uint64_t>{3, 4}));
    expectPictureOf(4, m_flattener->flattenFramesUpToIndex(4, 2, nullptr));
}

TEST_F(FrameReaderAndFlattener, AJumpPastALaterKeyFrameStartsReadingThere)
{
    Recording r = movingSquares();
    r.rects[4] = {kWhole};
    r.keys[4] = true;
    make(r);
    add(0.0);
    m_flattener->flattenFramesUpToIndex(0, 0, nullptr);
    EXPECT_EQ(add(0.5), 5u);
    EXPECT_EQ(m_reader->framesRead(), 3u);  // 0, then 4 and 5: frames 1 to 3 are never read
    expectPictureOf(5, m_flattener->flattenFramesUpToIndex(5, 1, nullptr));
}

TEST_F(FrameReaderAndFlattener, AMissingVideoFileFailsWith204)
{
    make(movingSquares());
    m_package.remove(QStringLiteral("Video"));
    platform::Error error;
    EXPECT_FALSE(PLBufferedFrameReader::create(m_movie, nullptr, &error));
    EXPECT_EQ(error.code(), PLBufferedFrameReader::kErrorMovieDoesNotExist);
}
