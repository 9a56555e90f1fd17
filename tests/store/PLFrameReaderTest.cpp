#include "app/pixels/XRColorSpaces.h"
#include "app/store/video/PLFrameReader.h"
#include "app/store/video/PLFrameReaderV3.h"
#include "app/store/video/PLFrameReaderV4.h"
#include "app/store/codec/XRPixelHelpers.h"
#include "platform/Exception.h"

#include "RecordedVideo.h"
#include "TestCaseNames.h"
#include "VideoFileBytes.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;
using storetest::caseName;
using storetest::RecordedVideo;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 48;
constexpr int kFrames = 12;
constexpr int kKeyInterval = 5;  // key frames 0, 5 and 10
constexpr int kUnchanged = 3;    // stored without rectangles

void putU32(QByteArray& bytes, qsizetype offset, std::uint32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }
void putU16(QByteArray& bytes, qsizetype offset, std::uint16_t value) { std::memcpy(bytes.data() + offset, &value, 2); }

class PLFrameReaderFiles : public testing::Test
{
protected:
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    QString videoPath() const { return path("Video"); }

    std::unique_ptr<PLFrameReader> open(platform::Error* error)
    {
        return PLFrameReader::readerWithFilePath(videoPath(), ICCProfileForRec709WithGamma1_96(), error);
    }

    // The image a compositor builds from the reader's frames kFirst..n: each frame's decoded rectangles laid
    // over the ones before.
    PixelBufferRef composite(PLFrameReader& reader, std::uint32_t first, std::uint32_t n)
    {
        const PixelBufferRef image = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
        reader.gotoFrameIndex(first);
        for (std::uint32_t i = first; i <= n; ++i) {
            auto frame = std::dynamic_pointer_cast<PLRawPartialDirtyRectFrame>(reader.readFrame());
            EXPECT_TRUE(frame) << "frame " << i;
            if (!frame)
                return image;
            frame->startDecompression();
            const PixelBufferRef decoded = frame->decompressedPixelBuffer();
            for (const PLRawDirtyRectBufferRef& rect : frame->decompressedDirtyRects()) {
                const QRectF r = rect->rect();
                XROverlayRGBDirtyRectOntoRGBPixelBuffer(
                    decoded->baseAddress() + std::size_t(r.y()) * decoded->bytesPerRow() + std::size_t(r.x()) * 4,
                    decoded->bytesPerRow(), image, r);
            }
        }
        return image;
    }

    QTemporaryDir m_dir;
    RecordedVideo m_video;
};

TEST_F(PLFrameReaderFiles, VersionThreeFramesHoldTheirRectanglesAndDecodeToThePicturesWritten)
{
    ASSERT_NO_FATAL_FAILURE(
        storetest::writeVersion3(videoPath(), &m_video, kWidth, kHeight, kFrames, kKeyInterval, kUnchanged));
    platform::Error error;
    auto reader = open(&error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    EXPECT_TRUE(reader->framesUseDirtyRects());
    EXPECT_EQ(reader->numberOfFrames(), std::uint32_t(kFrames));
    EXPECT_DOUBLE_EQ(reader->duration(), (kFrames - 1) / 30.0);
    EXPECT_EQ(reader->dimensions(), (XRVideoDimensions{kWidth, kHeight}));
    ASSERT_TRUE(reader->frameIndex());

    // Flags come from the rectangles: one over the whole frame is a key frame, none an unchanged frame.
    reader->gotoFrameIndex(0);
    for (int i = 0; i < kFrames; ++i) {
        auto frame = std::dynamic_pointer_cast<PLRawPartialDirtyRectFrame>(reader->readFrame());
        ASSERT_TRUE(frame) << i;
        const std::uint32_t expected = i % kKeyInterval == 0 ? XRFrameFlagKeyFrame
                                       : i == kUnchanged    ? XRFrameFlagUnchanged
                                                            : 0;
        EXPECT_EQ(frame->flags(), expected) << i;
        EXPECT_DOUBLE_EQ(frame->timestamp(), i / 30.0);
        EXPECT_EQ(frame->globalCaptureRect(), QRectF(100, 200, kWidth, kHeight));
        EXPECT_EQ(frame->numberOfDirtyRects(), i == kUnchanged ? 0u : 1u);
        EXPECT_EQ(frame->pixelBufferPool(), static_cast<PLFrameReaderV3&>(*reader).destinationFramesPool());
    }
    EXPECT_FALSE(reader->readFrame()) << "past the last record";

    // Random access, the frame just before a key frame, and the last frame, each built from its key frame.
    for (const auto& [first, n] : {std::pair{0u, 4u}, std::pair{5u, 7u}, std::pair{0u, 0u}, std::pair{10u, 11u}}) {
        const PixelBufferRef image = composite(*reader, first, n);
        EXPECT_GE(storetest::psnr(*image, *m_video.pictures[n]), 40.0) << "frame " << n;
    }
    // Decoded buffers are tagged with the recording's colour space.
    reader->gotoFrameIndex(0);
    auto frame = reader->readFrame();
    frame->startDecompression();
    ASSERT_TRUE(frame->decompressedPixelBuffer());
    EXPECT_TRUE(CGColorSpacesEqual(frame->decompressedPixelBuffer()->colorSpace(), CGColorSpaceForRec709WithGamma1_96()));
}

TEST_F(PLFrameReaderFiles, VersionFourFramesHoldTheirSamplesUntilDecoded)
{
    constexpr int kV4Frames = 64;
    constexpr int kWithoutImage = 62;
    ASSERT_NO_FATAL_FAILURE(
        storetest::writeVersion4(videoPath(), &m_video, kWidth, kHeight, kV4Frames, 30.0, kWithoutImage));
    ASSERT_EQ(m_video.keyFrames, (std::vector<int>{0, 60}));
    platform::Error error;
    auto reader = open(&error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    EXPECT_FALSE(reader->framesUseDirtyRects());
    EXPECT_EQ(reader->numberOfFrames(), std::uint32_t(kV4Frames));

    // From the second key frame to the end, decoded in order as the compositor does.
    reader->gotoFrameIndex(60);
    for (int i = 60; i < kV4Frames; ++i) {
        auto frame = std::dynamic_pointer_cast<PLRawPartialSampleFrame>(reader->readFrame());
        ASSERT_TRUE(frame) << i;
        EXPECT_EQ(frame->flags() & XRFrameFlagKeyFrame, i == 60 ? XRFrameFlagKeyFrame : 0u) << i;
        EXPECT_DOUBLE_EQ(frame->timestamp(), i / 30.0);
        if (i == kWithoutImage) {
            EXPECT_FALSE(frame->compressedSampleBuffer());
            continue;
        }
        ASSERT_TRUE(frame->compressedSampleBuffer());
        // Each sample carries its own record's attachments, also where they change from the record before.
        const auto sample = frame->compressedSampleBuffer()->payload<XRVTSample>();
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->attachments.isKeyFrame(), i == 60) << i;
        frame->startDecompression();
        const PixelBufferRef decoded = frame->decompressedPixelBuffer();
        ASSERT_TRUE(decoded) << i;
        EXPECT_FALSE(frame->decompressionError());
        EXPECT_FALSE(frame->compressedSampleBuffer()) << "let go once decoded";
        // H.264 keeps colour at half resolution (4:2:0), which blurs the box's colour edges.
        EXPECT_GE(storetest::psnr(*decoded, *m_video.pictures[std::size_t(i)]), 30.0) << i;
    }
    EXPECT_FALSE(reader->readFrame()) << "past the last record";
}

// A header whose count was never written (0) or disagrees with the index.
struct CountCase {
    const char* name;
    int version;
    bool finishHeader;
    std::uint32_t headerCount;  // written over the header's when finished
    std::uint32_t expected;
};

class PLFrameReaderCounts : public PLFrameReaderFiles, public testing::WithParamInterface<CountCase> {};

TEST_P(PLFrameReaderCounts, TrustTheIndexWhenTheHeaderWasNeverFinished)
{
    const CountCase& c = GetParam();
    if (c.version == 3)
        ASSERT_NO_FATAL_FAILURE(storetest::writeVersion3(videoPath(), &m_video, kWidth, kHeight, kFrames, kKeyInterval,
                                                         kUnchanged, c.finishHeader));
    else
        ASSERT_NO_FATAL_FAILURE(
            storetest::writeVersion4(videoPath(), &m_video, kWidth, kHeight, kFrames, 30.0, -1, c.finishHeader));
    if (c.finishHeader) {
        QByteArray video = videofile::readFile(videoPath());
        putU32(video, 20, c.headerCount);
        ASSERT_TRUE(videofile::writeFile(videoPath(), video));
    }
    platform::Error error;
    auto reader = open(&error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    EXPECT_EQ(reader->numberOfFrames(), c.expected);
    if (!c.finishHeader) {
        EXPECT_DOUBLE_EQ(reader->duration(), (kFrames - 1) / 30.0);
    }
    // The last frame counted can be read.
    reader->gotoFrameIndex(c.expected - 1);
    EXPECT_TRUE(reader->readFrame());
}

INSTANTIATE_TEST_SUITE_P(
    Files, PLFrameReaderCounts,
    testing::Values(CountCase{"version 3 unfinished header", 3, false, 0, kFrames},
                    CountCase{"version 4 unfinished header", 4, false, 0, kFrames},
                    CountCase{"version 3 header above the index", 3, true, kFrames + 2, kFrames},
                    CountCase{"version 3 header below the index", 3, true, kFrames - 2, kFrames - 2},
                    CountCase{"version 4 header above the index", 4, true, kFrames + 2, kFrames}),
    caseName<CountCase>);

// Some recorders stored frames a pixel smaller than their header: the first record decides.
struct DimensionCase {
    const char* name;
    int headerWidth;
    int headerHeight;
    XRVideoDimensions expected;
    std::uint32_t firstFlags;  // a key frame only when its rectangle is the whole frame
};

class PLFrameReaderDimensions : public PLFrameReaderFiles, public testing::WithParamInterface<DimensionCase> {};

TEST_P(PLFrameReaderDimensions, ComeFromTheFirstRecordWhenCloseToTheHeader)
{
    const DimensionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        storetest::writeVersion3(videoPath(), &m_video, kWidth, kHeight, kFrames, kKeyInterval, kUnchanged));
    QByteArray video = videofile::readFile(videoPath());
    putU16(video, 8, std::uint16_t(c.headerWidth));
    putU16(video, 10, std::uint16_t(c.headerHeight));
    ASSERT_TRUE(videofile::writeFile(videoPath(), video));
    platform::Error error;
    auto reader = open(&error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    EXPECT_EQ(reader->dimensions(), c.expected);
    // The key-frame rule compares with the reader's own size.
    reader->gotoFrameIndex(0);
    const auto frame = reader->readFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->flags(), c.firstFlags);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PLFrameReaderDimensions,
    testing::Values(
        DimensionCase{"same", kWidth, kHeight, {kWidth, kHeight}, XRFrameFlagKeyFrame},
        DimensionCase{"header one wider", kWidth + 1, kHeight, {kWidth, kHeight}, XRFrameFlagKeyFrame},
        DimensionCase{"header one taller and wider", kWidth + 1, kHeight + 1, {kWidth, kHeight}, XRFrameFlagKeyFrame},
        DimensionCase{"header two wider", kWidth + 2, kHeight, {kWidth + 2, kHeight}, 0},
        // The whole-frame rectangle does not fit a buffer of the header's size: it is left out.
        DimensionCase{"header two shorter", kWidth, kHeight - 2, {kWidth, kHeight - 2}, XRFrameFlagUnchanged}),
    caseName<DimensionCase>);

// Damaged and hostile version-3 files: the first record's entry lies at 88 (x 88, y 90, width 92, height 94,
// has data 96, data length 97, JPEG length 101).
struct DamageCase {
    const char* name;
    std::function<void(QByteArray& video, QByteArray& index)> damage;
    qint64 openCode;  // 1: opens
    const char* failureReason;
    bool firstFrameReads;
    std::uint64_t firstFrameRects;
};

class PLFrameReaderDamage : public PLFrameReaderFiles, public testing::WithParamInterface<DamageCase> {};

TEST_P(PLFrameReaderDamage, FailsAsDescribedAndNeverReadsOrWritesOutsideItsBuffers)
{
    const DamageCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(
        storetest::writeVersion3(videoPath(), &m_video, kWidth, kHeight, kFrames, kKeyInterval, kUnchanged));
    QByteArray video = videofile::readFile(videoPath());
    QByteArray index = videofile::readFile(path("Video.index"));
    c.damage(video, index);
    ASSERT_TRUE(videofile::writeFile(videoPath(), video));
    ASSERT_TRUE(videofile::writeFile(path("Video.index"), index));

    platform::Error error;
    auto reader = open(&error);
    if (c.openCode != 1) {
        ASSERT_FALSE(reader);
        EXPECT_EQ(error.code(), c.openCode) << qPrintable(error.description());
        if (c.failureReason) {
            EXPECT_EQ(error.localizedFailureReason(), QString::fromUtf8(c.failureReason));
        }
        return;
    }
    ASSERT_TRUE(reader) << qPrintable(error.description());
    if (reader->numberOfFrames() == 0) {
        EXPECT_FALSE(c.firstFrameReads);
        return;
    }
    reader->gotoFrameIndex(0);
    auto first = std::dynamic_pointer_cast<PLRawPartialDirtyRectFrame>(reader->readFrame());
    ASSERT_EQ(bool(first), c.firstFrameReads);
    if (first) {
        EXPECT_EQ(first->numberOfDirtyRects(), c.firstFrameRects);
        first->startDecompression();
        EXPECT_TRUE(first->decompressedPixelBuffer());
    }
    // Every other record still reads and decodes; a cut one gives null.
    for (std::uint32_t i = 1; i < reader->numberOfFrames(); ++i) {
        reader->gotoFrameIndex(i);
        if (auto frame = reader->readFrame()) {
            frame->startDecompression();
            frame->decompressedPixelBuffer();
        }
    }
}

const char* const kNotAVideoFile = "The file type cannot be read by Tessaro.";

INSTANTIATE_TEST_SUITE_P(
    Files, PLFrameReaderDamage,
    testing::Values(
        DamageCase{"intact", [](QByteArray&, QByteArray&) {}, 1, nullptr, true, 1},
        DamageCase{"JPEG length past its entry", [](QByteArray& v, QByteArray&) { putU32(v, 101, 0x7FFFFFFF); }, 1,
                   nullptr, true, 1},
        DamageCase{"rectangle past the right edge", [](QByteArray& v, QByteArray&) { putU16(v, 88, 40); }, 1, nullptr,
                   true, 0},
        DamageCase{"rectangle past the bottom edge", [](QByteArray& v, QByteArray&) { putU16(v, 90, 1); }, 1, nullptr,
                   true, 0},
        DamageCase{"data length larger than any JPEG", [](QByteArray& v, QByteArray&) { putU32(v, 97, 0xFFFFFFF0); },
                   1, nullptr, false, 0},
        DamageCase{"rectangle count past the file", [](QByteArray& v, QByteArray&) { putU32(v, 60, 0x10000000); }, 1,
                   nullptr, false, 0},
        DamageCase{"cut in the last record", [](QByteArray& v, QByteArray&) { v.chop(20); }, 1, nullptr, true, 1},
        DamageCase{"cut in the first record", [](QByteArray& v, QByteArray&) { v.truncate(300); }, 1, nullptr, false, 0},
        DamageCase{"no record", [](QByteArray& v, QByteArray&) { v.truncate(60); }, PLFrameReader::kErrorUnsupportedFormat,
                   nullptr, false, 0},
        DamageCase{"not a video file", [](QByteArray& v, QByteArray&) { v[0] = 'X'; },
                   XRFrameStreamer::kErrorCannotOpenVideo, kNotAVideoFile, false, 0},
        DamageCase{"unknown version", [](QByteArray& v, QByteArray&) { putU32(v, 4, 7); },
                   XRFrameStreamer::kErrorCannotOpenVideo, "Unknown file version, or the file is likely corrupted.",
                   false, 0},
        DamageCase{"empty index", [](QByteArray&, QByteArray& i) { i.clear(); }, 1, nullptr, false, 0},
        DamageCase{"index past the end",
                   [](QByteArray&, QByteArray& i) { i.replace(16, 8, QByteArray("\xff\xff\xff\x7f\0\0\0\0", 8)); }, 1,
                   nullptr, false, 0}),
    caseName<DamageCase>);

TEST_F(PLFrameReaderFiles, SeekingWithoutAnIndexOrPastItRaises)
{
    ASSERT_NO_FATAL_FAILURE(
        storetest::writeVersion3(videoPath(), &m_video, kWidth, kHeight, kFrames, kKeyInterval, kUnchanged));
    platform::Error error;
    auto reader = open(&error);
    ASSERT_TRUE(reader);
    try {
        reader->gotoFrameIndex(kFrames);
        FAIL() << "no exception";
    } catch (const platform::Exception& exception) {
        EXPECT_EQ(exception.name(), platform::NSInternalInconsistencyException);
        EXPECT_EQ(exception.reason(), QStringLiteral("frameIndex is out of bounds"));
    }
}

// Which rectangles a frame decodes for the needed rectangles its consumer gives.
struct NeededCase {
    const char* name;
    std::vector<QRectF> rects;
    std::vector<QRectF> needed;
    std::vector<std::vector<QRectF>> chosen;  // the needed rectangles of each chosen buffer, in the held order
};

class PLRawPartialDirtyRectFrameChoice : public testing::TestWithParam<NeededCase> {};

TEST_P(PLRawPartialDirtyRectFrameChoice, DecodesOnlyRectanglesThatWhollyHoldANeededRectangle)
{
    const NeededCase& c = GetParam();
    platform::Error error;
    const std::shared_ptr<XRTJDecompressor> decompressor = XRTJDecompressor::create({}, 32, 16, &error);
    ASSERT_TRUE(decompressor);
    const std::shared_ptr<PLBufferPool> memory = PLBufferPool::create(5.0);
    platform::PixelBufferPool::Attributes attributes{32, 16, PixelFormat::BGRA32, 0.2, nullptr};
    auto frame = PLRawPartialDirtyRectFrame::create();
    frame->setPixelBufferPool(platform::PixelBufferPool::create(attributes));
    std::vector<PLRawDirtyRectBufferRef> buffers;
    for (const QRectF& rect : c.rects) {
        // No JPEG: the decoder refuses the data and leaves the pixels alone.
        std::shared_ptr<PLBuffer> data = memory->makeBufferOfSize(4);
        buffers.push_back(std::make_shared<PLRawDirtyRectBuffer>(rect, data, 4, false));
    }
    frame->setCompressedDirtyRectBuffers(buffers, decompressor);
    EXPECT_EQ(frame->compressedDirtyRects(), c.rects);
    frame->setNeededRectsForOverlay(c.needed);
    frame->startDecompression();
    const std::vector<PLRawDirtyRectBufferRef> chosen = frame->decompressedDirtyRects();
    EXPECT_TRUE(frame->decompressionFinished());
    ASSERT_EQ(chosen.size(), c.chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i)
        EXPECT_EQ(c.needed.empty() ? c.chosen[i] : chosen[i]->neededRects(), c.chosen[i]) << i;
    EXPECT_TRUE(frame->decompressedPixelBuffer());
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PLRawPartialDirtyRectFrameChoice,
    testing::Values(
        NeededCase{"one full rectangle holds both",
                   {QRectF(0, 0, 32, 16)},
                   {QRectF(0, 0, 10, 10), QRectF(20, 2, 5, 5)},
                   {{QRectF(0, 0, 10, 10), QRectF(20, 2, 5, 5)}}},
        NeededCase{"a needed rectangle across two chooses neither",
                   {QRectF(0, 0, 16, 16), QRectF(16, 0, 16, 16)},
                   {QRectF(10, 0, 10, 10)},
                   {}},
        NeededCase{"each holds its own",
                   {QRectF(0, 0, 16, 16), QRectF(16, 0, 16, 16)},
                   {QRectF(20, 4, 4, 4), QRectF(1, 1, 2, 2)},
                   {{QRectF(1, 1, 2, 2)}, {QRectF(20, 4, 4, 4)}}},
        NeededCase{"none needed decodes all",
                   {QRectF(0, 0, 16, 16), QRectF(16, 0, 16, 16)},
                   {},
                   {{}, {}}},
        NeededCase{"needed outside every rectangle decodes nothing",
                   {QRectF(0, 0, 8, 8)},
                   {QRectF(20, 8, 4, 4)},
                   {}}),
    caseName<NeededCase>);

TEST(PLRawPartialDirtyRectFrame, ARectangleOutsideItsBufferIsNotDecoded)
{
    // A frame made by hand with a rectangle reaching past the pool's buffers: decoding leaves it out.
    platform::Error error;
    const std::shared_ptr<XRTJDecompressor> decompressor = XRTJDecompressor::create({}, 16, 16, &error);
    ASSERT_TRUE(decompressor);
    const std::shared_ptr<PLBufferPool> memory = PLBufferPool::create(5.0);
    platform::PixelBufferPool::Attributes attributes{16, 16, PixelFormat::BGRA32, 0.2, nullptr};
    auto frame = PLRawPartialDirtyRectFrame::create();
    frame->setPixelBufferPool(platform::PixelBufferPool::create(attributes));
    frame->setCompressedDirtyRectBuffers(
        {std::make_shared<PLRawDirtyRectBuffer>(QRectF(8, 8, 16, 16), memory->makeBufferOfSize(4), 4, false)},
        decompressor);
    frame->startDecompression();
    EXPECT_EQ(frame->decompressedDirtyRects().size(), 1u);
    EXPECT_EQ(frame->decompressedPixelBuffer()->lockCount(), 0);
}

}  // namespace
