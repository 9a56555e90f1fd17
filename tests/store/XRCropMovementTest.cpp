#include "app/store/library/XRCropMovement.h"
#include "app/store/video/XRFrameStreamerV3.h"
#include "app/store/codec/XRTJCompressor.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "TestCaseNames.h"
#include "VideoFileBytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using platform::PixelBuffer;
using platform::PixelFormat;
using storetest::caseName;
using videofile::Bytes;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 32;

// A recording of `count` frames, one every 1/30 s, whose cursor walks right one pixel a frame along y = 16.
// `captureScale` > 1 records the capture rectangle in points smaller than the frame, as a full-resolution capture
// of a 2x screen does.
void writeVideo(const QString& path, int count, double captureScale = 1.0)
{
    platform::Error error;
    auto compressor = XRTJCompressor::create({}, kWidth, kHeight, 30.0, 1, &error);
    ASSERT_TRUE(compressor);
    auto streamer = XRFrameStreamer::streamerWithFilePath(path, {kWidth, kHeight}, XRVideoCodecPLJ1, false, &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    auto buffer = PixelBuffer::create(kWidth, kHeight, PixelFormat::BGRA32);
    std::memset(buffer->baseAddress(), 0x80, buffer->bytesPerRow() * kHeight);
    QImage cursorImage(4, 4, QImage::Format_ARGB32_Premultiplied);
    cursorImage.fill(Qt::black);
    for (int n = 0; n < count; ++n) {
        XRRawVideoFrame frame(buffer);
        frame.setTimestamp(n / 30.0);
        frame.setFlags(n == 0 ? XRFrameFlagKeyFrame : XRFrameFlagUnchanged);
        frame.setGlobalCaptureRect(QRectF(0, 0, kWidth / captureScale, kHeight / captureScale));
        frame.setUsesDirtyRects(true);
        const std::vector<QRectF> rects = n == 0 ? std::vector<QRectF>{QRectF(0, 0, kWidth, kHeight)} : std::vector<QRectF>{};
        frame.setNumberOfDirtyRects(rects.size());
        frame.setDirtyRectsWithinFrame(rects);
        frame.setDirtyRectsWithinBuffer(rects);
        // Hot spot at the image's top-left corner: the location is the rectangle's top-left (bottom-left origin).
        const double x = (n % kWidth) / captureScale;
        frame.setCursor(XRCursor(cursorImage, QPointF(0, 0), QRectF(x, 16 / captureScale - 4, 4, 4), true, false));
        const XRCompressedFrameRef compressed = compressor->compressFrame(frame, true);
        ASSERT_TRUE(compressed);
        ASSERT_TRUE(streamer->writeCompressedFrame(*compressed, &error)) << qPrintable(error.description());
    }
    streamer->setDuration((count - 1) / 30.0);
    streamer->setTotalNumberOfFrames(std::uint32_t(count));
    ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());
}

// The bytes of a movement file, written out by hand.
QByteArray movementFile(std::int32_t mode, std::int32_t croppedWidth, std::uint32_t count,
                        const std::vector<XRCropMovement::Entry>& entries, double duration = 0)
{
    Bytes b;
    b.u32(0x504C636D).i32(mode).i32(1920).i32(1080).i32(croppedWidth).i32(240).u32(count).f64(duration);
    std::uint32_t n = 0;
    for (const auto& e : entries)
        b.u32(n++).f64(e.time).f64(1.5).f64(2.5).i32(e.x).i32(e.y).i32(e.width).i32(e.height);
    return b.data();
}

// Archives under the movement's class name with a count of 1000 and the data of one entry.
class ClaimsTooManyEntries : public platform::Coding
{
public:
    QStringList classHierarchy() const override { return XRCropMovement::codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override
    {
        coder.encodeInt64(1000, QStringLiteral("numberOfFrames"));
        coder.encodeData(QByteArray(24, '\0'), QStringLiteral("entries"));
    }
};

class XRCropMovementFiles : public testing::Test
{
protected:
    QString packagePath() const { return m_dir.path(); }
    QString videoPath() const { return m_dir.filePath(QStringLiteral("Video")); }
    QString movementPath() const { return XRCropMovement::filePathInPackage(packagePath()); }

    QTemporaryDir m_dir;
};

TEST_F(XRCropMovementFiles, WritesOneEntryPerFrameAndChecksForCancellationEveryHundred)
{
    writeVideo(videoPath(), 250);
    const auto crop = XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeFollowCursor, 16, 16);
    std::vector<std::uint64_t> asked;
    platform::Error error(QStringLiteral("stale"), 1);
    const auto movement = XRCropMovement::calculateMovement(
        videoPath(), packagePath(), {kWidth, kHeight}, *crop,
        [&](std::uint64_t done, std::uint64_t total) {
            asked.push_back(done);
            EXPECT_EQ(total, 250u);
            return true;
        },
        &error);
    ASSERT_TRUE(movement) << qPrintable(error.description());
    EXPECT_EQ(asked, (std::vector<std::uint64_t>{0, 100, 200}));
    EXPECT_EQ(movement->numberOfFrames(), 250u);
    EXPECT_EQ(movement->mode(), XRCameraModeFollowCursor);
    EXPECT_EQ(movement->croppedDimensions(), (XRCropMovement::Dimensions{16, 16}));
    EXPECT_DOUBLE_EQ(movement->duration(), 249 / 30.0);

    const QByteArray bytes = videofile::readFile(movementPath());
    ASSERT_EQ(bytes.size(), 36 + 250 * 44);
    EXPECT_EQ(bytes.left(4).toHex(), "6d634c50");
    // Frame 20: the cursor at x 20, y 16 puts the 16-wide follow camera at x 12, y 8.
    double time = 0;
    const XRCropRect rect = movement->cropRectAtIndex(20, &time);
    EXPECT_DOUBLE_EQ(time, 20 / 30.0);
    EXPECT_EQ(rect, (XRCropRect{12, 8, 16, 16}));
    // Near the right edge the camera stops at the frame's edge.
    EXPECT_EQ(movement->cropRectAtIndex(63), (XRCropRect{48, 8, 16, 16}));

    EXPECT_TRUE(XRCropMovement::storedMovement(packagePath(), *crop));
    EXPECT_FALSE(XRCropMovement::storedMovement(
        packagePath(), *XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeSmoothFollowCursor, 16, 16)));
    EXPECT_FALSE(XRCropMovement::storedMovement(
        packagePath(), *XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeFollowCursor, 32, 16)));
}

TEST_F(XRCropMovementFiles, WritesTheHeaderAndEntriesByteForByte)
{
    writeVideo(videoPath(), 3);
    const auto crop = XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeFollowCursor, 16, 16);
    platform::Error error;
    ASSERT_TRUE(XRCropMovement::calculateMovement(videoPath(), packagePath(), {kWidth, kHeight}, *crop, nullptr, &error))
        << qPrintable(error.description());

    Bytes expected;
    expected.text("mcLP").i32(XRCameraModeFollowCursor).i32(kWidth).i32(kHeight).i32(16).i32(16).u32(3).f64(2 / 30.0);
    for (std::uint32_t n = 0; n < 3; ++n) {
        // The cursor's hot spot walks along y = 16; the camera centred on it stops at the frame's left edge.
        expected.u32(n).f64(n / 30.0).f64(double(n)).f64(16.0).i32(0).i32(8).i32(16).i32(16);
    }
    EXPECT_EQ(videofile::readFile(movementPath()).toHex(), expected.data().toHex());
}

TEST_F(XRCropMovementFiles, ScaledRecordingMovesTheCameraInVideoPixels)
{
    writeVideo(videoPath(), 30, 2.0);
    const auto crop = XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeFollowCursor, 16, 16);
    const auto movement = XRCropMovement::calculateMovement(videoPath(), packagePath(), {kWidth / 2, kHeight / 2},
                                                            *crop, nullptr, nullptr);
    ASSERT_TRUE(movement);
    EXPECT_EQ(movement->cropRectAtIndex(20), (XRCropRect{12, 8, 16, 16}));
}

TEST_F(XRCropMovementFiles, CancelledOrNotFollowingWritesNothing)
{
    writeVideo(videoPath(), 250);
    platform::Error error(QStringLiteral("stale"), 1);
    EXPECT_FALSE(XRCropMovement::calculateMovement(
        videoPath(), packagePath(), {kWidth, kHeight},
        *XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeFollowCursor, 16, 16),
        [](std::uint64_t done, std::uint64_t) { return done < 100; }, &error));
    EXPECT_EQ(error.code(), 0);
    EXPECT_TRUE(error.domain().isEmpty());
    EXPECT_FALSE(QFile::exists(movementPath()));

    error = platform::Error(QStringLiteral("stale"), 1);
    EXPECT_FALSE(XRCropMovement::calculateMovement(videoPath(), packagePath(), {kWidth, kHeight},
                                                   *XRCapturedMovieCrop::cropToRect({0, 0, 16, 16}), nullptr, &error));
    EXPECT_TRUE(error.domain().isEmpty());
    EXPECT_FALSE(QFile::exists(movementPath()));
    EXPECT_FALSE(XRCropMovement::storedMovement(packagePath(), *XRCapturedMovieCrop::cropToRect({0, 0, 16, 16})));

    EXPECT_FALSE(XRCropMovement::calculateMovement(m_dir.filePath(QStringLiteral("missing")), packagePath(),
                                                   {kWidth, kHeight},
                                                   *XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeFollowCursor, 16, 16),
                                                   nullptr, &error));
    EXPECT_EQ(error.code(), XRFrameStreamer::kErrorCannotOpenVideo);
}

TEST_F(XRCropMovementFiles, UnreadableLastFramesShortenTheFile)
{
    writeVideo(videoPath(), 10);
    QFile video(videoPath());
    ASSERT_TRUE(video.resize(video.size() - 10));  // the last record is cut
    const auto movement = XRCropMovement::calculateMovement(
        videoPath(), packagePath(), {kWidth, kHeight},
        *XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeFollowCursor, 16, 16), nullptr, nullptr);
    ASSERT_TRUE(movement);
    EXPECT_EQ(movement->numberOfFrames(), 9u);
    EXPECT_DOUBLE_EQ(movement->duration(), 8 / 30.0);
}

struct TimeCase {
    const char* name;
    double time;
    std::int32_t expectedX;  // -1: the zero rectangle
};

class XRCropMovementLookup : public XRCropMovementFiles, public testing::WithParamInterface<TimeCase> {};

TEST_P(XRCropMovementLookup, AnswersTheRectangleInForce)
{
    ASSERT_TRUE(videofile::writeFile(movementPath(),
                                     movementFile(4, 320, 3, {{1.0, 10, 0, 320, 240}, {2.0, 20, 0, 320, 240},
                                                              {3.0, 30, 0, 320, 240}})));
    const auto movement = XRCropMovement::movementWithFilePath(movementPath(), nullptr);
    ASSERT_TRUE(movement);
    // Ask twice, after a lookup far ahead, so the scan's starting point does not matter.
    for (double before : {0.0, 99.0}) {
        movement->cropRectAtTime(before);
        const XRCropRect rect = movement->cropRectAtTime(GetParam().time);
        if (GetParam().expectedX < 0)
            EXPECT_EQ(rect, XRCropRect());
        else
            EXPECT_EQ(rect, (XRCropRect{GetParam().expectedX, 0, 320, 240}));
    }
}

INSTANTIATE_TEST_SUITE_P(Times, XRCropMovementLookup,
                         testing::Values(TimeCase{"BeforeFirst", 0.5, -1}, TimeCase{"AtFirst", 1.0, 10},
                                         TimeCase{"Between", 2.5, 20}, TimeCase{"Exactly", 2.0, 20},
                                         TimeCase{"AtLast", 3.0, 30}, TimeCase{"PastTheEnd", 9.0, 30}),
                         caseName<TimeCase>);

TEST_F(XRCropMovementFiles, DamagedFilesAreRefused)
{
    // A count far beyond the file's entries must not allocate for them.
    ASSERT_TRUE(videofile::writeFile(movementPath(), movementFile(4, 320, 0xFFFFFFF0u, {{1.0, 10, 0, 320, 240}})));
    platform::Error error;
    EXPECT_FALSE(XRCropMovement::movementWithFilePath(movementPath(), &error));
    EXPECT_FALSE(error.domain().isEmpty());

    // A wrong code gives nothing and leaves the error alone.
    QByteArray wrongCode = movementFile(4, 320, 0, {});
    wrongCode[0] = 'X';
    ASSERT_TRUE(videofile::writeFile(movementPath(), wrongCode));
    error = platform::Error(QStringLiteral("untouched"), 7);
    EXPECT_FALSE(XRCropMovement::movementWithFilePath(movementPath(), &error));
    EXPECT_EQ(error.domain(), QStringLiteral("untouched"));

    ASSERT_TRUE(videofile::writeFile(movementPath(), movementFile(4, 320, 0, {}).left(20)));
    EXPECT_FALSE(XRCropMovement::movementWithFilePath(movementPath(), &error));

    // An empty movement reads and answers the zero rectangle.
    ASSERT_TRUE(videofile::writeFile(movementPath(), movementFile(4, 320, 0, {})));
    const auto empty = XRCropMovement::movementWithFilePath(movementPath(), nullptr);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->cropRectAtTime(1.0), XRCropRect());
}

TEST_F(XRCropMovementFiles, ArchivesRoundTripAndRefuseShortEntries)
{
    ASSERT_TRUE(videofile::writeFile(movementPath(),
                                     movementFile(3, 320, 2, {{1.0, -10, 5, 320, 240}, {2.0, 20, -7, 320, 240}}, 2.0)));
    const auto movement = XRCropMovement::movementWithFilePath(movementPath(), nullptr);
    ASSERT_TRUE(movement);
    platform::registerCodingClass<XRCropMovement>();
    platform::Error error;
    const QByteArray archive = platform::KeyedArchiver::archivedData(movement, &error);
    ASSERT_FALSE(archive.isEmpty()) << qPrintable(error.description());
    const auto decoded = platform::KeyedUnarchiver::unarchivedObjectOfClass<XRCropMovement>(archive, &error);
    ASSERT_TRUE(decoded) << qPrintable(error.description());
    EXPECT_EQ(decoded->mode(), 3);
    EXPECT_EQ(decoded->fullDimensions(), (XRCropMovement::Dimensions{1920, 1080}));
    EXPECT_EQ(decoded->croppedDimensions(), (XRCropMovement::Dimensions{320, 240}));
    EXPECT_DOUBLE_EQ(decoded->duration(), 2.0);
    ASSERT_EQ(decoded->numberOfFrames(), 2u);
    EXPECT_EQ(decoded->cropRectAtIndex(0), (XRCropRect{-10, 5, 320, 240}));
    EXPECT_EQ(decoded->cropRectAtIndex(1), (XRCropRect{20, -7, 320, 240}));

    // An archive claiming more entries than its data holds.
    const QByteArray tampered = platform::KeyedArchiver::archivedData(std::make_shared<ClaimsTooManyEntries>(), &error);
    ASSERT_FALSE(tampered.isEmpty());
    EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObjectOfClass<XRCropMovement>(tampered, &error));
}

}  // namespace
