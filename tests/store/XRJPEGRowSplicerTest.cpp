#include "app/store/codec/XRJPEGRowSplicer.h"
#include "app/store/codec/XRTJCompressor.h"
#include "app/store/codec/XRTJDecompressor.h"
#include "foundation/MVBinaryStream.h"

#include "TestCaseNames.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>  // the subsampling constants

#include <cmath>
#include <cstring>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;
using storetest::caseName;

namespace jpegsplicetest {

// Text-like noise on a gradient: every row of blocks codes differently, so a row taken from the wrong place shows.
PixelBufferRef screenPicture(int width, int height, PixelFormat format, unsigned seed)
{
    PixelBufferRef buffer = PixelBuffer::create(width, height, format);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            const bool ink = (random() & 7) == 0;
            const std::uint8_t v = ink ? std::uint8_t(random() % 60) : std::uint8_t(120 + (x + 2 * y) % 100);
            std::uint8_t* p = row + std::size_t(x) * 4;
            p[0] = v, p[1] = std::uint8_t(v / 2 + 40), p[2] = std::uint8_t(255 - v), p[3] = 255;
        }
    }
    return buffer;
}

PixelBufferRef copyOf(const PixelBuffer& source)
{
    PixelBufferRef copy = PixelBuffer::create(source.width(), source.height(), source.pixelFormat());
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(copy->baseAddress() + std::size_t(y) * copy->bytesPerRow(),
                    source.baseAddress() + std::size_t(y) * source.bytesPerRow(), std::size_t(source.width()) * 4);
    return copy;
}

std::shared_ptr<XRRawVideoFrame> wholeKeyFrame(PixelBufferRef buffer, double timestamp)
{
    const QRectF whole(0, 0, buffer->width(), buffer->height());
    auto frame = std::make_shared<XRRawVideoFrame>(std::move(buffer));
    frame->setTimestamp(timestamp);
    frame->setFlags(XRRawVideoFrame::kKeyFrameFlag);
    frame->setGlobalCaptureRect(whole);
    frame->setUsesDirtyRects(true);
    frame->setNumberOfDirtyRects(1);
    frame->setDirtyRectsWithinFrame({whole});
    frame->setDirtyRectsWithinBuffer({whole});
    return frame;
}

QByteArray recordBytes(const XRCompressedFrame& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.buffer()->bytes()), qsizetype(frame.buffer()->usedSize()));
}

double psnr(const PixelBuffer& a, const PixelBuffer& b)
{
    const int alpha = a.pixelFormat() == PixelFormat::BGRA32 ? 3 : 0;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 4; ++c) {
                if (c == alpha)
                    continue;
                const double d = double(a.baseAddress()[std::size_t(y) * a.bytesPerRow() + std::size_t(x) * 4 + c]) -
                                 double(b.baseAddress()[std::size_t(y) * b.bytesPerRow() + std::size_t(x) * 4 + c]);
                sum += d * d;
            }
    const double mse = sum / (double(a.width()) * a.height() * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

struct SpliceCase {
    const char* name;
    int width;
    int height;
    int level;  // recordingQualityLevel
    PixelFormat format;
    std::vector<int> changedPixelRows;
};

class XRJPEGRowSplice : public testing::TestWithParam<SpliceCase> {};

// A picture that changed in some rows: the JPEG made from the one before with those rows of blocks coded again is
// byte for byte the JPEG of the new picture coded whole, as the splicer and through the compressor's key frames,
// and the reader's decoder shows the new picture from it.
TEST_P(XRJPEGRowSplice, TheSplicedJPEGIsTheJPEGOfTheNewPicture)
{
    const SpliceCase& c = GetParam();
    const PixelBufferRef before = screenPicture(c.width, c.height, c.format, 1);
    const PixelBufferRef after = copyOf(*before);
    const int blockRows = XRJPEGRowSplicer::blockRowsOf(c.height);
    std::vector<char> changed(std::size_t(blockRows), 0);
    for (const int row : c.changedPixelRows) {
        std::uint8_t* pixels = after->baseAddress() + std::size_t(row) * after->bytesPerRow();
        for (int x = 0; x < c.width * 4; ++x)
            pixels[x] = std::uint8_t(pixels[x] ^ 0x5a);
        changed[std::size_t(row / XRJPEGRowSplicer::kRowsPerBlockRow)] = 1;
    }
    const XRTJCompressor::Quality quality = XRTJCompressor::qualityForLevel(c.level);
    const XRJPEGRowSplicer::Settings settings{quality.quality, quality.subsampling != TJSAMP_444, c.format};

    std::vector<std::uint8_t> first, whole, spliced;
    ASSERT_TRUE(XRJPEGRowSplicer::encode(before->baseAddress(), c.width, c.height, before->bytesPerRow(), settings,
                                         first));
    ASSERT_TRUE(XRJPEGRowSplicer::encode(after->baseAddress(), c.width, c.height, after->bytesPerRow(), settings,
                                         whole));
    XRJPEGRowSplicer::Layout layout;
    ASSERT_TRUE(XRJPEGRowSplicer::layout(first.data(), first.size(), layout));
    EXPECT_EQ(layout.blockRows.size(), std::size_t(blockRows));
    ASSERT_TRUE(XRJPEGRowSplicer::splice(first, layout, changed, after->baseAddress(), c.width, c.height,
                                         after->bytesPerRow(), settings, spliced));
    EXPECT_TRUE(spliced == whole);

    // The same through the compressor: the second key frame is spliced from the first, and equals what a
    // compressor that never saw the first makes of it.
    platform::Error error;
    const QVariantMap options{{QStringLiteral("recordingQualityLevel"), c.level}};
    auto compressor = XRTJCompressor::create(options, std::uint32_t(c.width), std::uint32_t(c.height), 30.0, 2, &error);
    auto fresh = XRTJCompressor::create(options, std::uint32_t(c.width), std::uint32_t(c.height), 30.0, 2, &error);
    ASSERT_TRUE(compressor && fresh);
    ASSERT_TRUE(compressor->compressFrame(*wholeKeyFrame(before, 4.0), true));
    const XRCompressedFrameRef second = compressor->compressFrame(*wholeKeyFrame(after, 8.0), true);
    const XRCompressedFrameRef reference = fresh->compressFrame(*wholeKeyFrame(after, 8.0), true);
    ASSERT_TRUE(second && reference);
    const QByteArray record = recordBytes(*second);
    EXPECT_EQ(record.toHex(), recordBytes(*reference).toHex());

    // The reader's decoder shows it as well as the TurboJPEG coding of the same picture that other rectangles
    // get: the same quality and subsampling.
    auto decompressor = XRTJDecompressor::create({}, c.width, c.height, &error);
    ASSERT_TRUE(decompressor);
    const auto decode = [&](const std::uint8_t* data) {
        const PixelBufferRef decoded = PixelBuffer::create(c.width, c.height, c.format);
        std::memset(decoded->baseAddress(), 0, decoded->dataSize());
        std::uint32_t jpegLength = 0;
        std::memcpy(&jpegLength, data, 4);
        decompressor->decompress(data, jpegLength + 4, c.width, c.height, decoded->baseAddress(),
                                 decoded->bytesPerRow(), c.format);
        return decoded;
    };
    const double ours = psnr(*after, *decode(reinterpret_cast<const std::uint8_t*>(record.constData()) + 28 + 13));
    const std::shared_ptr<MVBinaryStream> stream = MVBinaryStream::createWithData(std::make_shared<QByteArray>());
    ASSERT_TRUE(stream->open(MVBinaryStreamOpenWrite | MVBinaryStreamOpenLittleEndian, nullptr));
    ASSERT_GT(fresh->compressRect(QRectF(0, 0, c.width, c.height), after->baseAddress(), c.width, c.height,
                                  after->bytesPerRow(), c.format, *stream),
              0u);
    const QByteArray turbo = stream->data() ? *stream->data() : QByteArray();
    ASSERT_GT(turbo.size(), 4);
    const double theirs = psnr(*after, *decode(reinterpret_cast<const std::uint8_t*>(turbo.constData())));
    EXPECT_GT(ours, 12.0);
    EXPECT_NEAR(ours, theirs, 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, XRJPEGRowSplice,
    testing::Values(
        SpliceCase{"one row of blocks in the middle", 200, 120, 3, PixelFormat::BGRA32, {50}},
        SpliceCase{"the first and a last partial row of blocks", 203, 125, 3, PixelFormat::BGRA32, {0, 124}},
        SpliceCase{"every other row of blocks", 64, 64, 3, PixelFormat::BGRA32, {3, 19, 35, 51}},
        SpliceCase{"a run of rows across three rows of blocks", 130, 72, 1, PixelFormat::BGRA32, {15, 16, 30, 40}},
        SpliceCase{"every row of blocks", 64, 48, 3, PixelFormat::BGRA32, {0, 8, 16, 24, 32, 40}},
        SpliceCase{"full chroma at the highest level", 99, 41, 5, PixelFormat::ARGB32, {20}},
        SpliceCase{"ARGB", 96, 64, 3, PixelFormat::ARGB32, {63}}),
    caseName<SpliceCase>);

// Whole key frames of a few pictures that differ in some rows, coded by several threads at once: each splices from
// whatever whole frame was coded last (or another thread is still coding), and every record must still be the
// JPEG of its own picture, as a compressor that never saw another picture makes it.
TEST(XRJPEGRowSplicer, WholeFramesCodedOnManyThreadsAtOnceAreEachTheirOwnPicture)
{
    constexpr int kWidth = 640, kHeight = 360, kThreads = 6, kFramesPerThread = 12;
    std::vector<PixelBufferRef> pictures{screenPicture(kWidth, kHeight, PixelFormat::BGRA32, 5)};
    for (int k = 1; k < 4; ++k) {
        pictures.push_back(copyOf(*pictures.front()));
        for (int row = 40 * k; row < 40 * k + 30; ++row)
            std::memset(pictures.back()->baseAddress() + std::size_t(row) * pictures.back()->bytesPerRow(), 17 * k,
                        std::size_t(kWidth) * 4);
    }
    platform::Error error;
    std::vector<QByteArray> expected;
    for (const PixelBufferRef& picture : pictures) {
        auto fresh = XRTJCompressor::create({}, kWidth, kHeight, 60.0, 1, &error);
        ASSERT_TRUE(fresh);
        const XRCompressedFrameRef record = fresh->compressFrame(*wholeKeyFrame(picture, 1.0), true);
        ASSERT_TRUE(record);
        expected.push_back(recordBytes(*record));
    }
    auto compressor = XRTJCompressor::create({}, kWidth, kHeight, 60.0, 3, &error);
    ASSERT_TRUE(compressor);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFramesPerThread; ++i) {
                const std::size_t k = std::size_t(t + i * 3) % pictures.size();
                // Another buffer with the same picture, as the capture hands out: no frame shares one by chance.
                const XRCompressedFrameRef record =
                    compressor->compressFrame(*wholeKeyFrame(copyOf(*pictures[k]), 1.0), true);
                if (!record || recordBytes(*record) != expected[k])
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A JPEG whose rows of blocks do not each restart (the compressor's other rectangles) cannot be spliced: the
// caller codes the picture whole instead.
TEST(XRJPEGRowSplicer, AJPEGWithoutARestartAtEveryRowIsNotSpliced)
{
    const PixelBufferRef picture = screenPicture(64, 48, PixelFormat::BGRA32, 3);
    platform::Error error;
    auto compressor = XRTJCompressor::create({}, 64, 48, 30.0, 1, &error);
    ASSERT_TRUE(compressor);
    auto frame = wholeKeyFrame(picture, 1.0);
    frame->setFlags(0);
    frame->setDirtyRectsWithinFrame({QRectF(0, 0, 64, 40)});
    frame->setDirtyRectsWithinBuffer({QRectF(0, 0, 64, 40)});
    const XRCompressedFrameRef compressed = compressor->compressFrame(*frame, true);
    ASSERT_TRUE(compressed);
    const QByteArray record = recordBytes(*compressed);
    std::uint32_t jpegLength = 0;
    std::memcpy(&jpegLength, record.constData() + 28 + 13, 4);
    const auto* jpeg = reinterpret_cast<const std::uint8_t*>(record.constData()) + 28 + 17;
    const std::vector<std::uint8_t> plain(jpeg, jpeg + jpegLength);

    XRJPEGRowSplicer::Layout layout;
    ASSERT_TRUE(XRJPEGRowSplicer::layout(plain.data(), plain.size(), layout));
    EXPECT_EQ(layout.blockRows.size(), 1u);
    std::vector<std::uint8_t> spliced;
    EXPECT_FALSE(XRJPEGRowSplicer::splice(plain, layout, std::vector<char>(5, 0), picture->baseAddress(), 64, 40,
                                          picture->bytesPerRow(), {88, true, PixelFormat::BGRA32}, spliced));
    // Cut before its end, it has no layout at all.
    EXPECT_FALSE(XRJPEGRowSplicer::layout(plain.data(), plain.size() - 2, layout));
}

}  // namespace jpegsplicetest
