#include "app/store/codec/XRTJCompressor.h"
#include "app/store/codec/XRTJDecompressor.h"
#include "foundation/MVBinaryStream.h"

#include "TestCaseNames.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <atomic>
#include <vector>

using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;
using storetest::caseName;

namespace {

// A smooth picture with some edges, like a screen: gradients, a dark box and text-like stripes.
PixelBufferRef screenLikeBuffer(int width, int height, PixelFormat format = PixelFormat::BGRA32)
{
    PixelBufferRef buffer = PixelBuffer::create(width, height, format);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            std::uint8_t r = std::uint8_t(x * 255 / std::max(1, width - 1));
            std::uint8_t g = std::uint8_t(y * 255 / std::max(1, height - 1));
            std::uint8_t b = 128;
            if (x > width / 4 && x < width / 2 && y > height / 4 && y < height / 2)
                r = g = b = 30;
            std::uint8_t* p = row + std::size_t(x) * 4;
            if (format == PixelFormat::BGRA32) {
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            } else {
                p[0] = 255, p[1] = r, p[2] = g, p[3] = b;
            }
        }
    }
    return buffer;
}

PixelBufferRef noiseBuffer(int width, int height)
{
    PixelBufferRef buffer = PixelBuffer::create(width, height, PixelFormat::BGRA32);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < width * 4; ++x)
            row[x] = std::uint8_t(random());
    }
    return buffer;
}

// Peak signal-to-noise ratio of the colour channels of a rectangle of two 32-bit buffers of one format.
double psnr(const PixelBuffer& a, const PixelBuffer& b, int x0, int y0, int width, int height)
{
    const int alpha = a.pixelFormat() == PixelFormat::BGRA32 ? 3 : 0;
    double sum = 0;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x)
            for (int c = 0; c < 4; ++c) {
                if (c == alpha)
                    continue;
                const double d = double(a.baseAddress()[std::size_t(y) * a.bytesPerRow() + std::size_t(x) * 4 + c])
                                 - double(b.baseAddress()[std::size_t(y) * b.bytesPerRow() + std::size_t(x) * 4 + c]);
                sum += d * d;
            }
    const double mse = sum / (double(width) * height * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::shared_ptr<XRRawVideoFrame> dirtyFrame(PixelBufferRef buffer, const std::vector<QRectF>& rects,
                                            double timestamp = 1.5)
{
    auto frame = std::make_shared<XRRawVideoFrame>(std::move(buffer));
    frame->setTimestamp(timestamp);
    frame->setFlags(XRRawVideoFrame::kKeyFrameFlag);
    frame->setGlobalCaptureRect(QRectF(10.7, -3.5, 640.9, 480.2));
    frame->setUsesDirtyRects(true);
    frame->setNumberOfDirtyRects(rects.size());
    frame->setDirtyRectsWithinFrame(rects);
    frame->setDirtyRectsWithinBuffer(rects);
    return frame;
}

QByteArray recordBytes(const XRCompressedFrame& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.buffer()->bytes()), qsizetype(frame.buffer()->usedSize()));
}

std::uint32_t u32At(const QByteArray& bytes, qsizetype offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + offset, 4);
    return value;
}

struct QualityCase {
    const char* name;
    QVariant level;
    int quality;
    int subsampling;
};

class XRTJCompressorQuality : public testing::TestWithParam<QualityCase> {};

TEST_P(XRTJCompressorQuality, MapsTheRecordingQualityLevel)
{
    const QualityCase& c = GetParam();
    QVariantMap options;
    if (c.level.isValid())
        options.insert(QStringLiteral("recordingQualityLevel"), c.level);
    platform::Error error;
    auto compressor = XRTJCompressor::create(options, 64, 64, 30.0, 1, &error);
    ASSERT_TRUE(compressor) << qPrintable(error.description());
    EXPECT_EQ(compressor->quality(), c.quality);
    EXPECT_EQ(compressor->subsampling(), c.subsampling);
}

INSTANTIATE_TEST_SUITE_P(Levels, XRTJCompressorQuality,
                         testing::Values(QualityCase{"level 1", 1, 75, TJSAMP_422},
                                         QualityCase{"level 2", 2, 81, TJSAMP_422},
                                         QualityCase{"level 3", 3, 88, TJSAMP_422},
                                         QualityCase{"level 4", 4, 95, TJSAMP_422},
                                         QualityCase{"level 5", 5, 100, TJSAMP_444},
                                         QualityCase{"level 0", 0, 88, TJSAMP_422},
                                         QualityCase{"level 6", 6, 88, TJSAMP_422},
                                         QualityCase{"level as text", QStringLiteral("5"), 100, TJSAMP_444},
                                         QualityCase{"absent", QVariant(), 88, TJSAMP_422}),
                         caseName<QualityCase>);

struct SlotCase {
    const char* name;
    qint64 userDefault;
    int cores;
    int slotCount;
};

class XRTJCompressorSlots : public testing::TestWithParam<SlotCase> {};

TEST_P(XRTJCompressorSlots, FollowsTheDefaultOrTheCores)
{
    const SlotCase& c = GetParam();
    EXPECT_EQ(XRTJCompressor::numberOfCompressorsFor(c.userDefault, c.cores), c.slotCount);
}

INSTANTIATE_TEST_SUITE_P(Counts, XRTJCompressorSlots,
                         testing::Values(SlotCase{"8 cores leave two free", 0, 8, 6},
                                         SlotCase{"20 cores are clamped", 0, 20, 16},
                                         SlotCase{"4 cores are all used", 0, 4, 4},
                                         SlotCase{"1 core", 0, 1, 1},
                                         SlotCase{"unknown cores give 4", 0, 0, 4},
                                         SlotCase{"the default wins", 1, 8, 1},
                                         SlotCase{"a large default is clamped", 40, 8, 16},
                                         SlotCase{"a negative default is all slots", -1, 8, 16}),
                         caseName<SlotCase>);

class XRTJCompressorRecords : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::Error error;
        m_compressor = XRTJCompressor::create({}, 64, 48, 30.0, 2, &error);
        ASSERT_TRUE(m_compressor) << qPrintable(error.description());
    }
    std::unique_ptr<XRTJCompressor> m_compressor;
};

TEST_F(XRTJCompressorRecords, AFrameWithoutDirtyRectsIsTheHeaderOnly)
{
    XRRawVideoFrame frame(screenLikeBuffer(64, 48));
    frame.setTimestamp(0.25);
    frame.setFlags(XRRawVideoFrame::kUnchangedFrameFlag);
    frame.setGlobalCaptureRect(QRectF(10.7, -3.5, 640.9, 480.2));
    frame.setUsesDirtyRects(true);
    const XRCompressedFrameRef compressed = m_compressor->compressFrame(frame, true);
    ASSERT_TRUE(compressed);
    const QByteArray expected = QByteArray::fromHex("00000000" "000000000000d03f" "0a000000" "fdffffff" "80020000"
                                                    "e0010000");
    EXPECT_EQ(recordBytes(*compressed).toHex(), expected.toHex());
    EXPECT_EQ(compressed->timestamp(), 0.25);
    EXPECT_EQ(compressed->flags(), XRRawVideoFrame::kUnchangedFrameFlag);
}

TEST_F(XRTJCompressorRecords, WithoutVideoEntriesCarryOnlyTheirPlace)
{
    const auto frame = dirtyFrame(nullptr, {QRectF(1, 2, 3, 4), QRectF(70000, 5, 6, 7.9)});
    const XRCompressedFrameRef compressed = m_compressor->compressFrame(*frame, false);
    ASSERT_TRUE(compressed);
    const QByteArray bytes = recordBytes(*compressed);
    ASSERT_EQ(bytes.size(), 28 + 2 * 13);
    EXPECT_EQ(u32At(bytes, 0), 2u);
    // x, y, width, height as u16 (70000 keeps its low 16 bits), has data 0, data length 0.
    EXPECT_EQ(bytes.mid(28).toHex(), QByteArray("01000200030004000000000000"
                                                "7011050006000700" "0000000000"));
}

TEST_F(XRTJCompressorRecords, ARectangleThatCannotBeCodedLeavesNoTraceAndAsksForAKeyFrame)
{
    const PixelBufferRef buffer = screenLikeBuffer(64, 48);
    const QRectF first(0, 0, 16, 16), outside(60, 40, 16, 16), third(16, 16, 32, 8);
    const auto withFailure = dirtyFrame(buffer, {first, outside, third});
    const auto without = dirtyFrame(buffer, {first, third});

    EXPECT_FALSE(m_compressor->takeKeyFrameRequest());
    const XRCompressedFrameRef compressed = m_compressor->compressFrame(*withFailure, true);
    ASSERT_TRUE(compressed);
    EXPECT_TRUE(m_compressor->takeKeyFrameRequest());
    EXPECT_FALSE(m_compressor->takeKeyFrameRequest());
    const XRCompressedFrameRef reference = m_compressor->compressFrame(*without, true);
    ASSERT_TRUE(reference);
    EXPECT_EQ(u32At(recordBytes(*compressed), 0), 2u);
    EXPECT_EQ(recordBytes(*compressed).toHex(), recordBytes(*reference).toHex());
}

TEST_F(XRTJCompressorRecords, AFrameWhoseRectanglesAllFailGivesNoCompressedFrame)
{
    const auto frame = dirtyFrame(screenLikeBuffer(64, 48), {QRectF(-1, 0, 8, 8), QRectF(0, 0, 0, 8)});
    EXPECT_FALSE(m_compressor->compressFrame(*frame, true));
    EXPECT_TRUE(m_compressor->takeKeyFrameRequest());
}

TEST_F(XRTJCompressorRecords, EntriesHoldTheJPEGLengthAndTheJPEG)
{
    const auto frame = dirtyFrame(screenLikeBuffer(64, 48), {QRectF(8, 4, 32, 16)});
    const XRCompressedFrameRef compressed = m_compressor->compressFrame(*frame, true);
    ASSERT_TRUE(compressed);
    const QByteArray bytes = recordBytes(*compressed);
    ASSERT_GT(bytes.size(), 28 + 17);
    EXPECT_EQ(bytes.mid(28, 9).toHex(), QByteArray("080004002000100001"));
    const std::uint32_t dataLength = u32At(bytes, 28 + 9);
    const std::uint32_t jpegLength = u32At(bytes, 28 + 13);
    EXPECT_EQ(dataLength, jpegLength + 4);
    EXPECT_EQ(qsizetype(28 + 13 + dataLength), bytes.size());
    EXPECT_EQ(bytes.mid(28 + 17, 2).toHex(), QByteArray("ffd8"));  // start of image
}

TEST_F(XRTJCompressorRecords, AKeyFrameIsTheRecordAFreshCompressorMakesOfItWhateverCameBefore)
{
    const PixelBufferRef still = screenLikeBuffer(64, 48);
    const PixelBufferRef other = noiseBuffer(64, 48);
    const QRectF whole(0, 0, 64, 48), part(0, 0, 32, 48);
    struct Step {
        const char* what;
        PixelBufferRef buffer;
        QRectF rect;
        bool keyFrame;
    };
    // An unchanging screen's key frames repeat one image; the others, and a picture drawn into the same buffer,
    // must never take its bytes.
    const Step steps[] = {{"the first key frame", still, whole, true},
                          {"the same image again", still, whole, true},
                          {"another image", other, whole, true},
                          {"the first image once more", still, whole, true},
                          {"the same image in another place", still, part, true},
                          {"a changed frame of another image", other, part, false},
                          {"the first image after the change", still, whole, true},
                          {"the first image's buffer drawn over", still, whole, true}};
    double timestamp = 0.5;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        timestamp += 4.0;
        // The buffer the last key frame was coded from, with a new picture in it.
        if (&step == &steps[std::size(steps) - 1])
            std::memset(still->baseAddress() + 20 * still->bytesPerRow(), 0x33, 6 * still->bytesPerRow());
        const auto frame = dirtyFrame(step.buffer, {step.rect}, timestamp);
        if (!step.keyFrame)
            frame->setFlags(0);
        platform::Error error;
        const std::unique_ptr<XRTJCompressor> fresh = XRTJCompressor::create({}, 64, 48, 30.0, 2, &error);
        ASSERT_TRUE(fresh);
        const XRCompressedFrameRef compressed = m_compressor->compressFrame(*frame, true);
        const XRCompressedFrameRef expected = fresh->compressFrame(*frame, true);
        ASSERT_TRUE(compressed && expected);
        EXPECT_EQ(recordBytes(*compressed).toHex(), recordBytes(*expected).toHex());
        EXPECT_EQ(compressed->timestamp(), timestamp);
    }
}

struct RoundTripCase {
    const char* name;
    PixelFormat format;
    int level;
    double minimumPsnr;
};

class XRTJRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(XRTJRoundTrip, DecodesCloseToTheOriginal)
{
    const RoundTripCase& c = GetParam();
    const int width = 96, height = 64;
    const PixelBufferRef source = screenLikeBuffer(width, height, c.format);
    platform::Error error;
    auto compressor = XRTJCompressor::create({{QStringLiteral("recordingQualityLevel"), c.level}}, width, height,
                                             30.0, 1, &error);
    ASSERT_TRUE(compressor);
    const QRectF rect(16, 8, 64, 40);
    const XRCompressedFrameRef compressed = compressor->compressFrame(*dirtyFrame(source, {rect}), true);
    ASSERT_TRUE(compressed);
    const QByteArray bytes = recordBytes(*compressed);

    auto decompressor = XRTJDecompressor::create({}, width, height, &error);
    ASSERT_TRUE(decompressor);
    const PixelBufferRef decoded = PixelBuffer::create(width, height, c.format);
    std::memset(decoded->baseAddress(), 0, decoded->dataSize());
    const std::size_t pitch = decoded->bytesPerRow();
    decompressor->decompress(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + 28 + 13,
                             u32At(bytes, 28 + 9), 64, 40, decoded->baseAddress() + 8 * pitch + 16 * 4, pitch,
                             c.format);
    EXPECT_GE(psnr(*source, *decoded, 16, 8, 64, 40), c.minimumPsnr);
    // Outside the rectangle nothing was written.
    EXPECT_EQ(decoded->baseAddress()[0], 0);
    EXPECT_EQ(decoded->baseAddress()[7 * pitch + 15 * 4], 0);
    EXPECT_EQ(decoded->baseAddress()[48 * pitch + 80 * 4], 0);
}

INSTANTIATE_TEST_SUITE_P(Formats, XRTJRoundTrip,
                         testing::Values(RoundTripCase{"BGRA level 3", PixelFormat::BGRA32, 3, 36.0},
                                         RoundTripCase{"ARGB level 3", PixelFormat::ARGB32, 3, 36.0},
                                         RoundTripCase{"BGRA level 1", PixelFormat::BGRA32, 1, 32.0},
                                         RoundTripCase{"BGRA level 5", PixelFormat::BGRA32, 5, 44.0}),
                         caseName<RoundTripCase>);

TEST(XRTJCompressor, AJPEGLargerThanTheSlotsBufferIsStoredWholeAndTheSlotKeepsTheLargerBuffer)
{
    const int side = 512;
    const PixelBufferRef source = noiseBuffer(side, side);
    platform::Error error;
    auto compressor = XRTJCompressor::create({{QStringLiteral("recordingQualityLevel"), 5}}, side, side, 30.0, 1,
                                             &error);
    ASSERT_TRUE(compressor);
    auto decompressor = XRTJDecompressor::create({}, side, side, &error);
    ASSERT_TRUE(decompressor);
    for (int round = 0; round < 2; ++round) {
        const XRCompressedFrameRef compressed =
            compressor->compressFrame(*dirtyFrame(source, {QRectF(0, 0, side, side)}), true);
        ASSERT_TRUE(compressed);
        const QByteArray bytes = recordBytes(*compressed);
        ASSERT_GT(u32At(bytes, 28 + 13), XRTJCompressor::kInitialOutputBufferSize);
        const PixelBufferRef decoded = PixelBuffer::create(side, side, PixelFormat::BGRA32);
        decompressor->decompress(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + 28 + 13,
                                 u32At(bytes, 28 + 9), side, side, decoded->baseAddress(), decoded->bytesPerRow(),
                                 PixelFormat::BGRA32);
        EXPECT_GE(psnr(*source, *decoded, 0, 0, side, side), 30.0);
    }
}

// Screen-sized frames whose changed area keeps growing and shrinking, coded by more threads than there are
// slots, so that slots are borrowed in every order and their buffers grow while other slots are coding. Every
// record must decode to its own rectangle; a handle that freed or grew another slot's buffer shows here as a
// crash (or, in the sanitized build, a use after free) or as a record that does not decode.
struct ConcurrentCase {
    const char* name;
    int width;
    int height;
    int rounds;
    int framesPerThread;
};
class XRTJCompressorConcurrent : public testing::TestWithParam<ConcurrentCase> {};

TEST_P(XRTJCompressorConcurrent, EveryRecordDecodesWhileSlotsGrowOnOtherThreads)
{
    const ConcurrentCase& c = GetParam();
    const PixelBufferRef source = noiseBuffer(c.width, c.height);
    constexpr int kThreads = 6;
    std::atomic<int> undecodable{0};
    std::atomic<int> missing{0};
    // Slots grow while a recording warms up, so each round starts from a fresh compressor.
    for (int round = 0; round < c.rounds; ++round) {
        platform::Error error;
        auto compressor = XRTJCompressor::create({{QStringLiteral("recordingQualityLevel"), 5}},
                                                 std::uint32_t(c.width), std::uint32_t(c.height), 60.0, 3, &error);
        ASSERT_TRUE(compressor);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                std::mt19937 random(std::uint32_t(100 * round + t));
                platform::Error decodeError;
                auto decompressor = XRTJDecompressor::create({}, std::uint32_t(c.width), std::uint32_t(c.height),
                                                             &decodeError);
                for (int i = 0; i < c.framesPerThread; ++i) {
                    // A changed area that keeps growing up to the whole screen, as when a scroll starts, so that
                    // slots keep outgrowing their buffers while other slots code.
                    const double share = std::min(1.0, double(i + 1) / c.framesPerThread
                                                           + 0.05 * double(random() % 100) / 99.0);
                    const QRectF rect(0, 0, std::max(16, int(c.width * share)), std::max(16, int(c.height * share)));
                    const XRCompressedFrameRef compressed =
                        compressor->compressFrame(*dirtyFrame(source, {rect}), true);
                    if (!compressed) {
                        ++missing;
                        continue;
                    }
                    const QByteArray bytes = recordBytes(*compressed);
                    const int width = int(rect.width());
                    const int height = int(rect.height());
                    const PixelBufferRef decoded = PixelBuffer::create(width, height, PixelFormat::BGRA32);
                    decompressor->decompress(reinterpret_cast<const std::uint8_t*>(bytes.constData()) + 28 + 13,
                                             u32At(bytes, 28 + 9), width, height, decoded->baseAddress(),
                                             decoded->bytesPerRow(), PixelFormat::BGRA32);
                    if (psnr(*source, *decoded, 0, 0, width, height) < 30.0)
                        ++undecodable;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
    EXPECT_EQ(missing.load(), 0);
    EXPECT_EQ(undecodable.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, XRTJCompressorConcurrent,
                         testing::Values(ConcurrentCase{"FullHD", 1920, 1080, 6, 8},
                                         ConcurrentCase{"UHD", 3840, 2160, 2, 5}),
                         caseName<ConcurrentCase>);

class XRTJDecompressorDamage : public testing::Test
{
protected:
    void SetUp() override
    {
        platform::Error error;
        auto compressor = XRTJCompressor::create({}, 32, 16, 30.0, 1, &error);
        ASSERT_TRUE(compressor);
        m_source = screenLikeBuffer(32, 16);
        const XRCompressedFrameRef compressed =
            compressor->compressFrame(*dirtyFrame(m_source, {QRectF(0, 0, 32, 16)}), true);
        ASSERT_TRUE(compressed);
        m_data = recordBytes(*compressed).mid(28 + 13);
        m_decompressor = XRTJDecompressor::create({}, 32, 16, &error);
        ASSERT_TRUE(m_decompressor);
        // A guard row below the rectangle catches writes past it.
        m_destination = PixelBuffer::create(32, 17, PixelFormat::BGRA32);
        std::memset(m_destination->baseAddress(), 0xAB, m_destination->dataSize());
    }
    void decode(const QByteArray& data, int width, int height)
    {
        m_decompressor->decompress(reinterpret_cast<const std::uint8_t*>(data.constData()), std::uint64_t(data.size()),
                                   width, height, m_destination->baseAddress(), m_destination->bytesPerRow(),
                                   PixelFormat::BGRA32);
    }
    bool rowUntouched(int row) const
    {
        const std::uint8_t* p = m_destination->baseAddress() + std::size_t(row) * m_destination->bytesPerRow();
        return std::all_of(p, p + m_destination->bytesPerRow(), [](std::uint8_t v) { return v == 0xAB; });
    }
    PixelBufferRef m_source;
    QByteArray m_data;
    std::unique_ptr<XRTJDecompressor> m_decompressor;
    PixelBufferRef m_destination;
};

TEST_F(XRTJDecompressorDamage, AJPEGLengthPastTheEntryIsRefused)
{
    QByteArray damaged = m_data;
    const std::uint32_t tooLong = std::uint32_t(damaged.size());  // four bytes more than follow it
    std::memcpy(damaged.data(), &tooLong, 4);
    decode(damaged, 32, 16);
    for (int row = 0; row < 17; ++row)
        EXPECT_TRUE(rowUntouched(row)) << row;
    decode(m_data.left(3), 32, 16);
    EXPECT_TRUE(rowUntouched(0));
}

TEST_F(XRTJDecompressorDamage, AHeaderOfAnotherSizeStaysInsideTheExpectedRectangle)
{
    decode(m_data, 16, 8);  // the JPEG says 32 x 16
    EXPECT_TRUE(rowUntouched(8));
    EXPECT_TRUE(rowUntouched(16));
    decode(m_data, 32, 16);
    EXPECT_GE(psnr(*m_source, *m_destination, 0, 0, 32, 16), 30.0);
    EXPECT_TRUE(rowUntouched(16));
}

TEST_F(XRTJDecompressorDamage, GarbageDecodesNothingOutsideTheRectangle)
{
    QByteArray garbage = m_data;
    for (qsizetype i = 4 + 20; i < garbage.size(); i += 7)
        garbage[i] = char(garbage[i] ^ 0x5A);
    decode(garbage, 32, 16);
    EXPECT_TRUE(rowUntouched(16));
}

}  // namespace
