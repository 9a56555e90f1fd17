#include "app/store/codec/XRJPEGRowSplicer.h"
#include "app/store/codec/XRTJCompressor.h"
#include "app/store/codec/XRTJDecompressor.h"
#include "app/store/video/XRFrameStreamer.h"
#include "foundation/MVBinaryStream.h"

#include "TestCaseNames.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <turbojpeg.h>  // the subsampling constants

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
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

void copyPixels(const PixelBuffer& source, PixelBuffer& into)
{
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(into.baseAddress() + std::size_t(y) * into.bytesPerRow(),
                    source.baseAddress() + std::size_t(y) * source.bytesPerRow(), std::size_t(source.width()) * 4);
}

// A smooth picture with some edges, which JPEG keeps well: a wrong picture read back shows at once.
PixelBufferRef smoothPicture(int width, int height, int seed)
{
    PixelBufferRef buffer = PixelBuffer::create(width, height, PixelFormat::BGRA32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + std::size_t(x) * 4;
            const bool box = (x / 20 + y / 16 + seed) % 3 == 0;
            p[0] = box ? std::uint8_t(30 + seed * 40) : std::uint8_t(128 + 60 * std::sin((x + seed * 7) / 9.0));
            p[1] = std::uint8_t(40 + y + seed * 20);
            p[2] = std::uint8_t(90 + x / 2);
            p[3] = 255;
        }
    return buffer;
}

PixelBufferRef copyOf(const PixelBuffer& source)
{
    PixelBufferRef copy = PixelBuffer::create(source.width(), source.height(), source.pixelFormat());
    copyPixels(source, *copy);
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
    XRJPEGRowSplicer::Layout splicedLayout, wholeLayout;
    ASSERT_TRUE(XRJPEGRowSplicer::splice(first, layout, changed, after->baseAddress(), c.width, c.height,
                                         after->bytesPerRow(), settings, spliced, splicedLayout));
    EXPECT_TRUE(spliced == whole);
    // The layout it gives is the one read from the result, so the next splice may start from it.
    ASSERT_TRUE(XRJPEGRowSplicer::layout(whole.data(), whole.size(), wholeLayout));
    EXPECT_EQ(splicedLayout.headerEnd, wholeLayout.headerEnd);
    EXPECT_EQ(splicedLayout.blockRows, wholeLayout.blockRows);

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

// Whole key frames of a few pictures that differ in some rows, coded by several threads at once, each thread
// drawing every picture into the one buffer it owns: each frame splices from whatever whole frame was coded last
// (or is coded plainly while another thread splices), and every record must still be the JPEG of its own picture,
// as a compressor that never saw another picture makes it.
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
            const PixelBufferRef canvas = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
            for (int i = 0; i < kFramesPerThread; ++i) {
                const std::size_t k = std::size_t(t + i * 3) % pictures.size();
                copyPixels(*pictures[k], *canvas);
                const XRCompressedFrameRef record = compressor->compressFrame(*wholeKeyFrame(canvas, 1.0), true);
                if (!record || recordBytes(*record) != expected[k])
                    ++wrong;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A writer that draws every frame into one buffer, the way the movies' fixtures and any simple producer do: the
// compressor may keep nothing of that buffer, or a later picture is recorded as an earlier one. Every frame read
// back in order shows its own picture, and every key frame read on its own (as a seek or the repair starts) is the
// whole of its picture.
TEST(XRJPEGRowSplicer, AWriterThatDrawsEveryFrameIntoOneBufferRecordsEveryPicture)
{
    constexpr int kWidth = 160, kHeight = 96;
    const PixelBufferRef base = smoothPicture(kWidth, kHeight, 1);
    const PixelBufferRef other = smoothPicture(kWidth, kHeight, 2);
    const auto band = [](int top, int rows, std::uint8_t value) {
        return [=](PixelBuffer& canvas) {
            for (int row = top; row < top + rows; ++row)
                std::memset(canvas.baseAddress() + std::size_t(row) * canvas.bytesPerRow(), value,
                            std::size_t(kWidth) * 4);
        };
    };
    const QRectF whole(0, 0, kWidth, kHeight);
    struct Step {
        const char* what;
        std::function<void(PixelBuffer&)> draw;  // onto the picture of the step before
        std::uint32_t flags;
        std::vector<QRectF> rects;
    };
    const std::vector<Step> steps = {
        {"the first key frame", [&](PixelBuffer& c) { copyPixels(*base, c); }, XRFrameFlagKeyFrame, {whole}},
        {"a band drawn, sent whole without the key-frame flag", band(10, 6, 0x20), 0, {whole}},
        {"another band, whole again", band(50, 9, 0xd0), 0, {whole}},
        {"a small change as a rectangle", band(80, 4, 0x70), 0, {QRectF(0, 80, kWidth, 4)}},
        {"nothing changed", [](PixelBuffer&) {}, XRFrameFlagUnchanged, {}},
        {"a key frame after the small change", [](PixelBuffer&) {}, XRFrameFlagKeyFrame, {whole}},
        {"a key frame of the very same picture", [](PixelBuffer&) {}, XRFrameFlagKeyFrame, {whole}},
        {"one row changed, then a key frame", band(33, 1, 0x99), XRFrameFlagKeyFrame, {whole}},
        {"every row changed", [&](PixelBuffer& c) { copyPixels(*other, c); }, XRFrameFlagKeyFrame, {whole}},
        {"a band on the changed picture, at once", band(60, 5, 0x44), XRFrameFlagKeyFrame, {whole}},
        {"the first picture back", [&](PixelBuffer& c) { copyPixels(*base, c); }, XRFrameFlagKeyFrame, {whole}},
    };

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Video"));
    platform::Error error;
    auto compressor = XRTJCompressor::create({}, kWidth, kHeight, 30.0, 2, &error);
    auto writer = XRFrameStreamer::streamerWithFilePath(path, {kWidth, kHeight}, XRVideoCodecPLJ1, false, &error);
    ASSERT_TRUE(compressor && writer) << qPrintable(error.description());
    const PixelBufferRef canvas = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    std::vector<PixelBufferRef> shown;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i].draw(*canvas);
        shown.push_back(copyOf(*canvas));
        auto frame = std::make_shared<XRRawVideoFrame>(canvas);
        frame->setTimestamp(double(i) / 30.0);
        frame->setFlags(steps[i].flags);
        frame->setGlobalCaptureRect(whole);
        frame->setUsesDirtyRects(true);
        frame->setNumberOfDirtyRects(steps[i].rects.size());
        frame->setDirtyRectsWithinFrame(steps[i].rects);
        frame->setDirtyRectsWithinBuffer(steps[i].rects);
        const XRCompressedFrameRef compressed = compressor->compressFrame(*frame, true);
        ASSERT_TRUE(compressed) << steps[i].what;
        ASSERT_TRUE(writer->writeCompressedFrame(*compressed, &error)) << qPrintable(error.description());
    }
    writer->setDuration(double(steps.size() - 1) / 30.0);
    writer->setTotalNumberOfFrames(std::uint32_t(steps.size()));
    ASSERT_TRUE(writer->finish(&error)) << qPrintable(error.description());

    auto reader = XRFrameStreamer::streamerWithFilePathForReading(path, false, &error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    const PixelBufferRef decoded = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    reader->gotoFrameIndex(0);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        ASSERT_TRUE(reader->readFrameIntoPixelBuffer(decoded));
        const double own = psnr(*shown[i], *decoded);
        EXPECT_GT(own, 30.0);
        if (i > 0 && psnr(*shown[i], *shown[i - 1]) < 90.0)
            EXPECT_GT(own, psnr(*shown[i - 1], *decoded) + 3.0) << "the picture before was recorded again";
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!(steps[i].flags & XRFrameFlagKeyFrame))
            continue;
        SCOPED_TRACE(steps[i].what);
        const PixelBufferRef alone = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
        std::memset(alone->baseAddress(), 0, alone->dataSize());
        reader->gotoFrameIndex(std::uint32_t(i));
        ASSERT_TRUE(reader->readFrameIntoPixelBuffer(alone));
        EXPECT_GT(psnr(*shown[i], *alone), 30.0);
    }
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
    XRJPEGRowSplicer::Layout splicedLayout;
    EXPECT_FALSE(XRJPEGRowSplicer::splice(plain, layout, std::vector<char>(5, 0), picture->baseAddress(), 64, 40,
                                          picture->bytesPerRow(), {88, true, PixelFormat::BGRA32}, spliced,
                                          splicedLayout));
    // Cut before its end, it has no layout at all.
    EXPECT_FALSE(XRJPEGRowSplicer::layout(plain.data(), plain.size() - 2, layout));
}

}  // namespace jpegsplicetest
