#include "app/store/pools/XRBufferPool.h"
#include "app/store/video/XRFrameStreamerV3.h"
#include "app/store/codec/XRTJCompressor.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"

#include "TestCaseNames.h"
#include "VideoFileBytes.h"
#include "tests/common/ScopedFileSizeLimit.h"

#include <QFile>
#include <QFileInfo>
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

constexpr int kWidth = 96;
constexpr int kHeight = 64;

// A picture that differs from frame to frame: gradients moved by `shift`, and a dark box.
PixelBufferRef picture(int shift)
{
    PixelBufferRef buffer = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* p = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow() + std::size_t(x) * 4;
            const bool box = x > 20 + shift && x < 50 + shift && y > 10 && y < 30;
            p[0] = box ? 20 : std::uint8_t(128 + shift * 10);
            p[1] = box ? 20 : std::uint8_t(y * 4);
            p[2] = box ? 20 : std::uint8_t(x * 2 + shift);
            p[3] = 255;
        }
    return buffer;
}

double psnr(const PixelBuffer& a, const PixelBuffer& b, QRect area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(a.baseAddress()[std::size_t(y) * a.bytesPerRow() + std::size_t(x) * 4 + c])
                                 - double(b.baseAddress()[std::size_t(y) * b.bytesPerRow() + std::size_t(x) * 4 + c]);
                sum += d * d;
            }
    const double mse = sum / (double(area.width()) * area.height() * 3);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::shared_ptr<XRRawVideoFrame> rawFrame(PixelBufferRef buffer, double timestamp, std::uint32_t flags,
                                          const std::vector<QRectF>& rects)
{
    auto frame = std::make_shared<XRRawVideoFrame>(std::move(buffer));
    frame->setTimestamp(timestamp);
    frame->setFlags(flags);
    frame->setGlobalCaptureRect(QRectF(100, 200, kWidth, kHeight));
    frame->setUsesDirtyRects(true);
    frame->setNumberOfDirtyRects(rects.size());
    frame->setDirtyRectsWithinFrame(rects);
    frame->setDirtyRectsWithinBuffer(rects);
    return frame;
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

class XRFrameStreamerV3Files : public testing::Test
{
protected:
    QString path(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }
    QString videoPath() const { return path("Video"); }

    // Three frames: a key frame, a frame with one changed rectangle, an unchanged frame.
    void writeRecording(bool finishHeader = true)
    {
        platform::Error error;
        auto compressor = XRTJCompressor::create({}, kWidth, kHeight, 30.0, 2, &error);
        ASSERT_TRUE(compressor);
        auto streamer = XRFrameStreamer::streamerWithFilePath(videoPath(), {kWidth, kHeight}, XRVideoCodecPLJ1, false,
                                                              &error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        m_pictures = {picture(0), picture(4)};
        const std::vector<std::shared_ptr<XRRawVideoFrame>> frames = {
            rawFrame(m_pictures[0], 0.0, XRFrameFlagKeyFrame, {QRectF(0, 0, kWidth, kHeight)}),
            rawFrame(m_pictures[1], 0.5, 0, {QRectF(16, 8, 48, 24)}),
            rawFrame(m_pictures[1], 1.0, XRFrameFlagUnchanged, {}),
        };
        for (const auto& frame : frames) {
            const XRCompressedFrameRef compressed = compressor->compressFrame(*frame, true);
            ASSERT_TRUE(compressed);
            ASSERT_TRUE(streamer->writeCompressedFrame(*compressed, &error)) << qPrintable(error.description());
        }
        if (finishHeader) {
            streamer->setDuration(1.0);
            streamer->setTotalNumberOfFrames(3);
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

TEST_F(XRFrameStreamerV3Files, WritesTheHeaderRecordsAndIndexByteForByte)
{
    platform::Error error;
    // 65,541 is stored modulo 65,536.
    auto streamer = XRFrameStreamer::streamerWithFilePath(videoPath(), {65541, 3}, XRVideoCodecPLJ1, true, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    Bytes first;
    first.u32(0).f64(0.25).i32(-10).i32(20).i32(640).i32(480);
    Bytes second;
    second.u32(1).f64(0.75).i32(-10).i32(20).i32(640).i32(480).u16(1).u16(2).u16(3).u16(4).u8(0).u32(0);
    ASSERT_TRUE(streamer->writeCompressedFrame(recordFrame(first.data(), 0.25, XRFrameFlagUnchanged), &error));
    ASSERT_TRUE(streamer->writeCompressedFrame(recordFrame(second.data(), 0.75, 0), &error));
    EXPECT_EQ(streamer->movieDataSize(), 60u + 28 + 41);
    // What a recording killed now leaves: the bytes its periodic flush handed over.
    static_cast<XRFrameStreamerFile&>(*streamer).flushWrittenData();

    Bytes header;
    header.text("ORST").u32(3).u16(5).u16(3).f64(0.0).u32(0).u32(0).u32(0).u8(0).u8(1).zeros(26);
    const QByteArray body = first.data() + second.data();
    EXPECT_EQ(videofile::readFile(videoPath()).toHex(), (header.data() + body).toHex());

    streamer->setDuration(0.75);
    streamer->setTotalNumberOfFrames(2);
    ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());
    Bytes finished;
    finished.text("ORST").u32(3).u16(5).u16(3).f64(0.75).u32(2).u32(0).u32(0).u8(0).u8(1).zeros(26);
    EXPECT_EQ(videofile::readFile(videoPath()).toHex(), (finished.data() + body).toHex());

    // The cursor file starts with its magic; each frame without a cursor gets a 41-byte invisible record.
    Bytes index;
    videofile::indexEntry(index, 0, 0.25, XRFrameFlagUnchanged, 60, 4);
    videofile::indexEntry(index, 1, 0.75, 0, 60 + 28, 4 + 41);
    EXPECT_EQ(videofile::readFile(path("Video.index")).toHex(), index.data().toHex());
    EXPECT_EQ(videofile::readFile(path("Cursor")).size(), 4 + 2 * 41);
}

TEST_F(XRFrameStreamerV3Files, ReadsBackTheFramesItWrote)
{
    writeRecording();
    platform::Error error;
    auto streamer = open(false, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    EXPECT_EQ(streamer->version(), 3);
    EXPECT_EQ(streamer->numberOfFrames(), 3u);
    EXPECT_EQ(streamer->duration(), 1.0);
    EXPECT_EQ(streamer->dimensions(), (XRVideoDimensions{kWidth, kHeight}));
    EXPECT_EQ(streamer->videoCodec(), XRVideoCodecPLJ1);
    ASSERT_TRUE(streamer->frameIndex());
    EXPECT_EQ(streamer->frameIndex()->frameInfoAtIndex(0).flags, XRFrameFlagKeyFrame);
    EXPECT_EQ(streamer->frameIndex()->frameInfoAtIndex(2).flags, XRFrameFlagUnchanged);

    const PixelBufferRef decoded = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    streamer->gotoFrameIndex(0);
    auto frame = streamer->readFrameIntoPixelBuffer(decoded);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->timestamp(), 0.0);
    EXPECT_EQ(frame->globalCaptureRect(), QRectF(100, 200, kWidth, kHeight));
    EXPECT_EQ(frame->dirtyRectsWithinFrame(), std::vector<QRectF>{QRectF(0, 0, kWidth, kHeight)});
    EXPECT_EQ(decoded->lockCount(), 0);
    EXPECT_GE(psnr(*m_pictures[0], *decoded, QRect(0, 0, kWidth, kHeight)), 34.0);

    frame = streamer->readFrameIntoPixelBuffer(decoded);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->timestamp(), 0.5);
    EXPECT_GE(psnr(*m_pictures[1], *decoded, QRect(16, 8, 48, 24)), 30.0);

    // Info only leaves the file at the next record too, and decodes nothing.
    frame = streamer->readFrameInfoOnly();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->timestamp(), 1.0);
    EXPECT_EQ(frame->numberOfDirtyRects(), 0u);
    EXPECT_FALSE(streamer->readFrameInfoOnly());
}

// Damaged and hostile files. Offsets: the header is 60 bytes, the key frame's record starts at 60 with its one
// entry at 88 (x at 88, width at 92, data length at 97, JPEG length at 101).
struct DamageCase {
    const char* name;
    std::function<void(QByteArray& video, QByteArray& index)> damage;
    qint64 openCode;            // 1: opens
    const char* failureReason;  // of a failed open; null: none
    bool opensForReindexing;
    bool firstFrameReads;
};

class XRFrameStreamerV3Damage : public XRFrameStreamerV3Files, public testing::WithParamInterface<DamageCase> {};

void putU32(QByteArray& bytes, qsizetype offset, std::uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

TEST_P(XRFrameStreamerV3Damage, FailsAsDescribedAndNeverCrashes)
{
    const DamageCase& c = GetParam();
    writeRecording();
    QByteArray video = videofile::readFile(videoPath());
    QByteArray index = videofile::readFile(path("Video.index"));
    c.damage(video, index);
    ASSERT_TRUE(videofile::writeFile(videoPath(), video));
    ASSERT_TRUE(videofile::writeFile(path("Video.index"), index));

    platform::Error error;
    auto streamer = open(false, &error);
    if (c.openCode == 1) {
        ASSERT_TRUE(streamer) << qPrintable(error.description());
    } else {
        ASSERT_FALSE(streamer);
        EXPECT_EQ(error.code(), c.openCode);
        if (c.failureReason) {
            EXPECT_EQ(error.localizedFailureReason(), QString::fromUtf8(c.failureReason));
        } else if (c.openCode == XRFrameIndex::kErrorInconsistent) {
            EXPECT_TRUE(error.localizedFailureReason().isEmpty()) << qPrintable(error.localizedFailureReason());
        }
        streamer = open(true, &error);
        ASSERT_EQ(bool(streamer), c.opensForReindexing);
        if (!streamer)
            return;
    }
    if (!streamer->frameIndex() || streamer->frameIndex()->numberOfFrames() == 0)
        return;
    // A buffer one pixel narrower than the frame, as readers with corrected dimensions have.
    const PixelBufferRef decoded = PixelBuffer::create(kWidth - 1, kHeight, PixelFormat::BGRA32);
    streamer->gotoFrameIndex(0);
    EXPECT_EQ(bool(streamer->readFrameIntoPixelBuffer(decoded)), c.firstFrameReads);
    EXPECT_EQ(decoded->lockCount(), 0);
    for (std::uint32_t i = 1; i < streamer->frameIndex()->numberOfFrames(); ++i) {
        streamer->gotoFrameIndex(i);
        streamer->readFrameIntoPixelBuffer(decoded);
    }
}

const char* const kPastTheEnd = "This last index position is past the end of the video data.";

INSTANTIATE_TEST_SUITE_P(
    Files, XRFrameStreamerV3Damage,
    testing::Values(
        DamageCase{"intact", [](QByteArray&, QByteArray&) {}, 1, nullptr, true, true},
        DamageCase{"zero padded", [](QByteArray& v, QByteArray&) { v.append(QByteArray(4096, '\0')); }, 1, nullptr,
                   true, true},
        DamageCase{"cut in the last record", [](QByteArray& v, QByteArray&) { v.chop(20); },
                   XRFrameIndex::kErrorInconsistent, nullptr, true, true},
        DamageCase{"cut in the first record", [](QByteArray& v, QByteArray&) { v.truncate(200); },
                   XRFrameIndex::kErrorInconsistent, kPastTheEnd, true, false},
        DamageCase{"JPEG length past its entry", [](QByteArray& v, QByteArray&) { putU32(v, 101, 0x7FFFFFFF); }, 1,
                   nullptr, true, true},
        DamageCase{"rectangle wider than the buffer",
                   [](QByteArray& v, QByteArray&) { v[92] = char(0xFF), v[93] = char(0xFF); }, 1, nullptr, true, true},
        DamageCase{"data length larger than any JPEG", [](QByteArray& v, QByteArray&) { putU32(v, 97, 0xFFFFFFF0); },
                   1, nullptr, true, false},
        DamageCase{"rectangle count past the file", [](QByteArray& v, QByteArray&) { putU32(v, 60, 0x10000000); }, 1,
                   nullptr, true, false},
        DamageCase{"not a video file", [](QByteArray& v, QByteArray&) { v[0] = 'X'; },
                   XRFrameStreamer::kErrorCannotOpenVideo, "The file type cannot be read by Tessaro.", false, false},
        DamageCase{"unknown version", [](QByteArray& v, QByteArray&) { putU32(v, 4, 7); },
                   XRFrameStreamer::kErrorCannotOpenVideo, "Unknown file version, or the file is likely corrupted.",
                   false, false},
        DamageCase{"shorter than the magic and version", [](QByteArray& v, QByteArray&) { v.truncate(5); },
                   XRFrameStreamer::kErrorCannotOpenVideo, "MVBinaryStream reached EOF", false, false},
        DamageCase{"header cut", [](QByteArray& v, QByteArray&) { v.truncate(30); }, 0, nullptr, false, false},
        DamageCase{"index of twenty bytes", [](QByteArray&, QByteArray& i) { i.truncate(20); },
                   XRFrameIndex::kErrorInconsistent, nullptr, true, false},
        DamageCase{"index past the end",
                   [](QByteArray&, QByteArray& i) { i.replace(2 * 32 + 16, 8, QByteArray("\xff\xff\xff\x7f\0\0\0\0", 8)); },
                   XRFrameIndex::kErrorInconsistent, kPastTheEnd, true, true}),
    caseName<DamageCase>);

TEST_F(XRFrameStreamerV3Files, ADataLengthPastTheDecodersLimitEndsThatRecordOnly)
{
    writeRecording();
    QByteArray video = videofile::readFile(videoPath());
    const QByteArray index = videofile::readFile(path("Video.index"));
    std::uint64_t second = 0;
    std::memcpy(&second, index.constData() + 32 + 16, 8);
    putU32(video, qsizetype(second) + 28 + 9, 0x00FFFFFF);  // far above tjBufSize of a 96 x 64 frame
    ASSERT_TRUE(videofile::writeFile(videoPath(), video));

    platform::Error error;
    auto streamer = open(false, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    const PixelBufferRef decoded = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    streamer->gotoFrameIndex(1);
    EXPECT_FALSE(streamer->readFrameIntoPixelBuffer(decoded));
    EXPECT_EQ(decoded->lockCount(), 0);
    streamer->gotoFrameIndex(2);
    EXPECT_TRUE(streamer->readFrameIntoPixelBuffer(decoded));
}

TEST_F(XRFrameStreamerV3Files, ReindexingStopsAtACutAndKeepsTheOldIndex)
{
    writeRecording();
    QByteArray video = videofile::readFile(videoPath());
    const QByteArray oldIndex = videofile::readFile(path("Video.index"));
    // A crash cut the last record (28 bytes) after its count and left zeros behind it, as file systems do.
    video.chop(24);
    video.append(QByteArray(100, '\0'));
    ASSERT_TRUE(videofile::writeFile(videoPath(), video));

    for (int run = 0; run < 2; ++run) {
        platform::Error error;
        auto streamer = open(true, &error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        ASSERT_TRUE(streamer->reindex(&error)) << qPrintable(error.description());
        ASSERT_TRUE(streamer->frameIndex());
        ASSERT_EQ(streamer->frameIndex()->numberOfFrames(), 2u);
        EXPECT_EQ(streamer->frameIndex()->frameInfoAtIndex(0).flags, XRFrameFlagKeyFrame);
        EXPECT_EQ(streamer->frameIndex()->frameInfoAtIndex(1).flags, 0u);
        EXPECT_EQ(videofile::readFile(path("Video.index")), oldIndex.left(64));
        EXPECT_EQ(videofile::readFile(path("Video.index-old")), run == 0 ? oldIndex : oldIndex.left(64));
        EXPECT_FALSE(QFile::exists(path("Video.index-new")));
    }
    platform::Error error;
    auto streamer = open(false, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
}

// A full disk: the video file or its index is the full device.
struct FullDiskCase {
    const char* name;
    const char* fullFile;
    int recordBytes;       // larger than stdio's buffer fails at once
    bool writeFails;
};

class XRFrameStreamerV3FullDisk : public XRFrameStreamerV3Files, public testing::WithParamInterface<FullDiskCase> {};

TEST_P(XRFrameStreamerV3FullDisk, IsReportedAndNeverLooksFinished)
{
    const FullDiskCase& c = GetParam();
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path(c.fullFile)));
    platform::Error error;
    auto streamer = XRFrameStreamer::streamerWithFilePath(videoPath(), {kWidth, kHeight}, XRVideoCodecPLJ1, false,
                                                          &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    Bytes record;
    record.u32(0).f64(0.5).i32(0).i32(0).i32(kWidth).i32(kHeight).zeros(c.recordBytes - 28);
    const bool written = streamer->writeCompressedFrame(recordFrame(record.data(), 0.5, 0), &error);
    EXPECT_EQ(written, !c.writeFails);
    if (!written) {
        EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
        EXPECT_EQ(error.code(), ENOSPC);
    }
    streamer->setDuration(0.5);
    streamer->setTotalNumberOfFrames(1);
    error = platform::Error();
    EXPECT_FALSE(streamer->finish(&error));
    EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOSPC);
    EXPECT_TRUE(error.localizedDescription().startsWith("The recording stopped because the disk ("))
        << qPrintable(error.localizedDescription());
    EXPECT_EQ(error.localizedRecoverySuggestion(), "Make room on the disk and start the recording again.");
}

INSTANTIATE_TEST_SUITE_P(Files, XRFrameStreamerV3FullDisk,
                         testing::Values(FullDiskCase{"video at a large frame", "Video", 1 << 20, true},
                                         // The header goes to the disk at once, so the first frame finds it full.
                                         FullDiskCase{"video at the first small frame", "Video", 28, true},
                                         FullDiskCase{"index at the finish", "Video.index", 28, false}),
                         caseName<FullDiskCase>);

// A disk that fills part-way through a record: the write that meets it fails, and every record reported as
// written lies whole in the file (stdio drops its buffer when a write fails, so a second try would seem to
// succeed while the first part of the record is gone).
TEST_F(XRFrameStreamerV3Files, ADiskThatFillsMidRecordFailsThatRecordAndKeepsTheOthersWhole)
{
    constexpr int kRecordBytes = 6000;  // more than stdio's buffer, so records straddle its flushes
    platform::Error error;
    auto streamer = XRFrameStreamer::streamerWithFilePath(videoPath(), {kWidth, kHeight}, XRVideoCodecPLJ1, false,
                                                          &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    const qint64 headerBytes = QFileInfo(videoPath()).size();
    Bytes record;
    record.u32(0).f64(0.5).i32(0).i32(0).i32(kWidth).i32(kHeight).zeros(kRecordBytes - 28);
    int written = 0;
    bool failed = false;
    {
        const testcommon::ScopedFileSizeLimit limit(headerBytes + 5 * kRecordBytes + 2500);
        ASSERT_TRUE(limit.isSet());
        for (int frame = 0; frame < 12 && !failed; ++frame) {
            if (streamer->writeCompressedFrame(recordFrame(record.data(), 0.5 + frame, std::uint32_t(frame)), &error))
                ++written;
            else
                failed = true;
        }
        streamer->setTotalNumberOfFrames(std::uint32_t(written));
        EXPECT_FALSE(streamer->finish(&error));
    }
    EXPECT_TRUE(failed) << "a write past the limit went unnoticed";
    EXPECT_LE(written, 5);
    EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
    EXPECT_EQ(error.code(), EFBIG);
    EXPECT_GE(QFileInfo(videoPath()).size(), headerBytes + qint64(written) * kRecordBytes);
    // What reached the disk opens as it is, without asking for a repair first.
    auto reader = open(false, &error);
    ASSERT_TRUE(reader) << qPrintable(error.description());
    EXPECT_EQ(reader->frameIndex()->numberOfFrames(), std::uint64_t(written));
}

// A cursor file that cannot take its records stops the recording as the video file would: its first bytes
// are handed over when writing starts, so the first frame already fails.
TEST_F(XRFrameStreamerV3Files, ACursorFileThatCannotBeWrittenStopsTheRecording)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path("Cursor")));
    platform::Error error;
    auto streamer = XRFrameStreamer::streamerWithFilePath(videoPath(), {kWidth, kHeight}, XRVideoCodecPLJ1, false,
                                                          &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    Bytes record;
    record.u32(0).f64(0.5).i32(0).i32(0).i32(kWidth).i32(kHeight);
    EXPECT_FALSE(streamer->writeCompressedFrame(recordFrame(record.data(), 0.5, 0), &error));
    EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOSPC);
}

}  // namespace
