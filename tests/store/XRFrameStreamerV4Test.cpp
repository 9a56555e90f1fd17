#include "app/store/pools/XRBufferPool.h"
#include "app/store/video/XRFrameStreamerV4.h"
#include "app/store/codec/XRVTFrameCompressor.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"

#include "TestCaseNames.h"
#include "VideoFileBytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using platform::PixelBuffer;
using platform::PixelBufferRef;
using platform::PixelFormat;
using storetest::caseName;
using videofile::Bytes;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr std::uint32_t kAvc1 = XRVTFormatDescription::kCodecTypeH264;

PixelBufferRef picture(int shift)
{
    PixelBufferRef buffer = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + std::size_t(x) * 4;
            p[0] = std::uint8_t(128 + 60 * std::sin((x + shift) / 7.0));
            p[1] = std::uint8_t(y * 4);
            p[2] = std::uint8_t(x * 3 + shift);
            p[3] = 255;
        }
    return buffer;
}

double psnr(const PixelBuffer& a, const PixelBuffer& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.baseAddress()[std::size_t(y) * a.bytesPerRow() + std::size_t(x) * 4 + c]) -
                                 double(b.baseAddress()[std::size_t(y) * b.bytesPerRow() + std::size_t(x) * 4 + c]);
                sum += d * d;
            }
    const double mse = sum / (double(a.width()) * a.height() * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

XRCompressedFrame recordFrame(const QByteArray& record, double timestamp, std::uint32_t flags)
{
    static const std::shared_ptr<XRBufferPool> pool = XRBufferPool::create(64);
    std::shared_ptr<XRBuffer> buffer = pool->createBuffer();
    buffer->setSize(std::uint64_t(record.size()));
    std::memcpy(buffer->bytes(), record.constData(), std::size_t(record.size()));
    buffer->setUsedSize(std::uint64_t(record.size()));
    return XRCompressedFrame(timestamp, flags, std::nullopt, buffer);
}

std::uint32_t readU32(const QByteArray& bytes, int at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.constData() + at, 4);
    return value;
}

void writeU32(QByteArray& bytes, int at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

class XRFrameStreamerV4Files : public testing::Test
{
protected:
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    QString videoPath() const { return path("Video"); }

    // Four frames through the real compressor: a key frame, two that depend on it, one stored without image.
    void writeRecording(bool finishHeader = true)
    {
        platform::Error error;
        auto compressor = XRVTFrameCompressor::create(kAvc1, {}, kWidth, kHeight, 30.0, &error);
        ASSERT_TRUE(compressor) << qPrintable(error.description());
        auto streamer = XRFrameStreamer::streamerWithFilePath(videoPath(), {kWidth, kHeight}, kAvc1, true, &error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        ASSERT_EQ(streamer->version(), 4);
        m_pictures = {picture(0), picture(3), picture(6), picture(9)};
        std::vector<XRCompressedFrameRef> compressed(m_pictures.size());
        std::mutex mutex;
        for (std::size_t i = 0; i < m_pictures.size(); ++i) {
            auto frame = std::make_shared<XRRawVideoFrame>(m_pictures[i]);
            frame->setTimestamp(0.25 * double(i));
            frame->setGlobalCaptureRect(QRectF(100, 200, kWidth, kHeight));
            compressor->compressFrame(frame, i != 3, [&, i](XRCompressedFrameRef result) {
                std::lock_guard lock(mutex);
                compressed[i] = std::move(result);
            });
        }
        compressor->completeFrames();
        for (const XRCompressedFrameRef& frame : compressed) {
            ASSERT_TRUE(frame);
            ASSERT_TRUE(streamer->writeCompressedFrame(*frame, &error)) << qPrintable(error.description());
        }
        if (finishHeader) {
            streamer->setDuration(0.75);
            streamer->setTotalNumberOfFrames(4);
        }
        ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());
    }

    std::unique_ptr<XRFrameStreamer> open(bool ignoreReindexingError, platform::Error* error)
    {
        return XRFrameStreamer::streamerWithFilePathForReading(videoPath(), ignoreReindexingError, error);
    }

    QTemporaryDir m_dir;
    std::vector<PixelBufferRef> m_pictures;
};

TEST_F(XRFrameStreamerV4Files, WritesTheHeaderAndRecordsByteForByte)
{
    platform::Error error;
    auto streamer = XRFrameStreamer::streamerWithFilePath(videoPath(), {kWidth, kHeight}, kAvc1, true, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    const QByteArray attachments = platform::writePropertyList(
        QVariantMap{{XRVTSample::kDependsOnOthersKey, false}}, platform::PropertyListFormat::Binary, nullptr);
    Bytes withSample;
    withSample.f64(1.5).i32(10).i32(-3).i32(kWidth).i32(kHeight).u32(1).u8(1);
    withSample.u32(kAvc1).u32(kWidth).u32(kHeight).u32(0);
    withSample.u32(std::uint32_t(attachments.size())).bytes(attachments).u32(4).bytes(QByteArray("\xde\xad\xbe\xef", 4));
    Bytes withoutSample;
    withoutSample.f64(1.75).i32(10).i32(-3).i32(kWidth).i32(kHeight).u32(0).u8(0);
    ASSERT_EQ(withoutSample.size(), 29);
    ASSERT_TRUE(streamer->writeCompressedFrame(recordFrame(withSample.data(), 1.5, 1), &error));
    ASSERT_TRUE(streamer->writeCompressedFrame(recordFrame(withoutSample.data(), 1.75, 0), &error));
    streamer->setDuration(1.75);
    streamer->setTotalNumberOfFrames(2);
    ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());

    Bytes expected;
    expected.text("ORST").u32(4).u16(kWidth).u16(kHeight).f64(1.75).u32(2).text("1cva").u8(1).zeros(31);
    ASSERT_EQ(expected.size(), 60);
    expected.bytes(withSample.data()).bytes(withoutSample.data());
    EXPECT_EQ(videofile::readFile(videoPath()).toHex().toStdString(), expected.data().toHex().toStdString());
    Bytes index;
    videofile::indexEntry(index, 0, 1.5, 1, 60, 0);
    const QByteArray indexBytes = videofile::readFile(path("Video.index"));
    ASSERT_EQ(indexBytes.size(), 64);
    EXPECT_EQ(indexBytes.left(24), index.data().left(24));  // all but the cursor file's position
    EXPECT_EQ(readU32(indexBytes, 32 + 12), 0u);                                   // flags of the second entry
    EXPECT_EQ(readU32(indexBytes, 32 + 16), std::uint32_t(60 + withSample.size()));  // its record's position

    // Read back: the sample without format description stays unread as an image, the info is all there.
    auto reader = open(false, &error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    EXPECT_EQ(reader->version(), 4);
    EXPECT_EQ(reader->videoCodec(), kAvc1);
    EXPECT_EQ(reader->numberOfFrames(), 2u);
    EXPECT_TRUE(static_cast<XRFrameStreamerV4*>(reader.get())->cursorIsInFrames());
    reader->gotoFrameIndex(1);
    const auto info = reader->readFrameInfoOnly();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->timestamp(), 1.75);
    EXPECT_EQ(info->globalCaptureRect(), QRectF(10, -3, kWidth, kHeight));
    EXPECT_EQ(info->flags(), 0u);
    EXPECT_FALSE(info->pixelBuffer());
    EXPECT_TRUE(info->cursorIsInBuffer());
}

TEST_F(XRFrameStreamerV4Files, ReadsBackTheFramesItWrote)
{
    writeRecording();
    const QByteArray bytes = videofile::readFile(videoPath());
    EXPECT_EQ(bytes.mid(24, 4), QByteArray("1cva"));
    EXPECT_EQ(bytes.at(28), '\x01');
    EXPECT_EQ(bytes.mid(29, 31), QByteArray(31, '\0'));

    platform::Error error;
    auto streamer = open(false, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    EXPECT_EQ(streamer->version(), 4);
    EXPECT_EQ(streamer->videoCodec(), kAvc1);
    EXPECT_EQ(streamer->numberOfFrames(), 4u);
    EXPECT_EQ(streamer->duration(), 0.75);
    EXPECT_EQ(streamer->dimensions(), (XRVideoDimensions{kWidth, kHeight}));
    ASSERT_EQ(streamer->frameIndex()->numberOfFrames(), 4u);
    EXPECT_EQ(streamer->frameIndex()->frameInfoAtIndex(0).flags & XRFrameFlagKeyFrame, XRFrameFlagKeyFrame);
    EXPECT_EQ(streamer->frameIndex()->frameInfoAtIndex(1).flags & XRFrameFlagKeyFrame, 0u);

    const PixelBufferRef request = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    std::memset(request->baseAddress(), 0x5a, request->dataSize());
    streamer->gotoFrameIndex(0);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto frame = streamer->readFrameIntoPixelBuffer(request);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->timestamp(), 0.25 * double(i));
        EXPECT_EQ(frame->globalCaptureRect(), QRectF(100, 200, kWidth, kHeight));
        ASSERT_TRUE(frame->pixelBuffer());
        EXPECT_NE(frame->pixelBuffer(), request);
        EXPECT_GE(psnr(*frame->pixelBuffer(), *m_pictures[i]), 36.0);
    }
    EXPECT_EQ(request->baseAddress()[0], 0x5a);  // the caller's buffer is not written to
    const auto withoutImage = streamer->readFrameIntoPixelBuffer(request);
    ASSERT_TRUE(withoutImage);
    EXPECT_FALSE(withoutImage->pixelBuffer());
    EXPECT_FALSE(streamer->readFrameInfoOnly());  // past the last record

    // Reading a record with and without decoding leaves the file at the same place.
    streamer->gotoFrameIndex(1);
    ASSERT_TRUE(streamer->readFrameInfoOnly());
    const auto afterInfo = streamer->readFrameInfoOnly();
    streamer->gotoFrameIndex(0);
    ASSERT_TRUE(streamer->readFrameIntoPixelBuffer(request));
    ASSERT_TRUE(streamer->readFrameIntoPixelBuffer(request));
    const auto afterDecode = streamer->readFrameInfoOnly();
    ASSERT_TRUE(afterInfo && afterDecode);
    EXPECT_EQ(afterInfo->timestamp(), afterDecode->timestamp());
}

TEST_F(XRFrameStreamerV4Files, ReindexingRebuildsTheIndexFromTheRecords)
{
    writeRecording();
    const QByteArray original = videofile::readFile(path("Video.index"));
    QByteArray damaged = original;
    const std::uint64_t pastTheEnd = 1 << 30;
    std::memcpy(damaged.data() + 3 * 32 + 16, &pastTheEnd, 8);  // the last entry's record position
    ASSERT_TRUE(videofile::writeFile(path("Video.index"), damaged));
    platform::Error error;
    EXPECT_FALSE(open(false, &error));
    EXPECT_EQ(error.code(), XRFrameIndex::kErrorInconsistent);
    auto streamer = open(true, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    ASSERT_TRUE(streamer->reindex(&error)) << qPrintable(error.description());
    EXPECT_EQ(videofile::readFile(path("Video.index")), original);
    EXPECT_EQ(videofile::readFile(path("Video.index-old")), damaged);
}

// Damage made to a good file; `reading` says whether the open still succeeds (with the index check skipped
// where the damage is in a record the check does not read).
struct DamageCase {
    const char* name;
    std::function<void(QByteArray& video, int firstRecordSampleStart)> damage;
    bool opens;
    qint64 openErrorCode;  // when it does not open
    bool firstFrameDecodes;
};

class XRFrameStreamerV4Damage : public XRFrameStreamerV4Files, public testing::WithParamInterface<DamageCase> {};

// The first record's layout: 29 bytes, codec, width, height, then the extensions length at 60 + 41.
constexpr int kExtensionsLengthAt = 60 + 41;


TEST_P(XRFrameStreamerV4Damage, FailsAsDescribedAndNeverCrashes)
{
    const DamageCase& c = GetParam();
    writeRecording();
    QByteArray video = videofile::readFile(videoPath());
    c.damage(video, 0);
    ASSERT_TRUE(videofile::writeFile(videoPath(), video));

    platform::Error error;
    auto streamer = open(false, &error);
    EXPECT_EQ(streamer != nullptr, c.opens) << qPrintable(error.description());
    if (!streamer) {
        EXPECT_EQ(error.code(), c.openErrorCode) << qPrintable(error.description());
        streamer = open(true, &error);
        if (!streamer)
            return;
    }
    const PixelBufferRef request = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    streamer->gotoFrameIndex(0);
    const auto first = streamer->readFrameIntoPixelBuffer(request);
    EXPECT_EQ(first && first->pixelBuffer(), c.firstFrameDecodes);
    // Every later record reads or fails; none crashes.
    for (std::uint32_t i = 1; i < streamer->frameIndex()->numberOfFrames(); ++i) {
        streamer->gotoFrameIndex(i);
        streamer->readFrameIntoPixelBuffer(request);
        streamer->gotoFrameIndex(i);
        streamer->readFrameInfoOnly();
    }
    platform::Error reindexError;
    streamer->reindex(&reindexError);
}

INSTANTIATE_TEST_SUITE_P(
    Files, XRFrameStreamerV4Damage,
    testing::Values(
        DamageCase{"intact", [](QByteArray&, int) {}, true, 0, true},
        DamageCase{"extensions length past the end",
                   [](QByteArray& v, int) { writeU32(v, kExtensionsLengthAt, 0xfffffff0u); }, true, 0, false},
        DamageCase{"attachments length past the end",
                   [](QByteArray& v, int) {
                       const int at = kExtensionsLengthAt + 4 + int(readU32(v, kExtensionsLengthAt));
                       writeU32(v, at, 0x7fffffffu);
                   },
                   true, 0, false},
        DamageCase{"sample length past the end",
                   [](QByteArray& v, int) {
                       int at = kExtensionsLengthAt + 4 + int(readU32(v, kExtensionsLengthAt));
                       at += 4 + int(readU32(v, at));
                       writeU32(v, at, 0xffffffffu);
                   },
                   true, 0, false},
        DamageCase{"extensions that are no property list",
                   [](QByteArray& v, int) { v[kExtensionsLengthAt + 4] = 'X'; }, true, 0, false},
        DamageCase{"attachments that are no property list",
                   [](QByteArray& v, int) {
                       const int at = kExtensionsLengthAt + 4 + int(readU32(v, kExtensionsLengthAt));
                       v[at + 4] = 'X';
                   },
                   true, 0, true},
        DamageCase{"sample bytes overwritten",
                   [](QByteArray& v, int) {
                       int at = kExtensionsLengthAt + 4 + int(readU32(v, kExtensionsLengthAt));
                       at += 4 + int(readU32(v, at));
                       const int length = int(readU32(v, at));
                       for (int i = 0; i < length; ++i)
                           v[at + 4 + i] = char(0x5a ^ i);
                   },
                   true, 0, false},
        DamageCase{"file cut inside the last record",
                   [](QByteArray& v, int) { v.chop(12); }, false, XRFrameIndex::kErrorInconsistent, true},
        DamageCase{"file cut inside the first record",
                   [](QByteArray& v, int) { v.truncate(60 + 50); }, false, XRFrameIndex::kErrorInconsistent, false},
        DamageCase{"header codec of version 3",
                   [](QByteArray& v, int) { writeU32(v, 24, XRVTFormatDescription::kCodecTypePLJ1); }, false, 0,
                   false},
        // Each record names its own codec; the header's is not what decodes it.
        DamageCase{"header codec nobody decodes",
                   [](QByteArray& v, int) { writeU32(v, 24, 0x6a706567); }, true, 0, true},
        DamageCase{"file shorter than its header", [](QByteArray& v, int) { v.truncate(20); }, false, 0, false}),
    caseName<DamageCase>);

TEST_F(XRFrameStreamerV4Files, AVersion3FileIsRefusedByTheVersion4Reader)
{
    Bytes v3;
    v3.text("ORST").u32(3).u16(kWidth).u16(kHeight).f64(0).u32(0).zeros(40);
    ASSERT_TRUE(videofile::writeFile(videoPath(), v3.data()));
    platform::Error error;
    EXPECT_FALSE(XRFrameStreamerV4::createForReading(videoPath(), false, &error));
    EXPECT_EQ(error.code(), XRFrameStreamer::kErrorCannotOpenVideo);
}

}  // namespace
