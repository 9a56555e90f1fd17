#include "app/pixels/XRColorSpaces.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/video/XRFrameStreamer.h"

#include "RecordedVideo.h"
#include "tests/common/RecordingPackageFixture.h"
#include "TestCaseNames.h"
#include "VideoFileBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using platform::PixelBufferRef;
using storetest::caseName;
using storetest::RecordedVideo;

namespace {

constexpr int kWidth = 96;
constexpr int kHeight = 48;

// A package whose `Video` the store's own writers made from known pictures, tagged with the recording profile.
class RetrieverPackage : public testing::Test
{
protected:
    void writePackage(int version, bool finishHeader = true)
    {
        QVariantMap info = storetest::RecordingPackage::standardInfo();
        info.insert(XRCapturedMovieColorProfileData, ICCProfileForRec709WithGamma1_96());
        ASSERT_NO_FATAL_FAILURE(m_package.writeInfo(info));
        if (version == 3)
            ASSERT_NO_FATAL_FAILURE(storetest::writeVersion3(m_package.file(QStringLiteral("Video")), &m_video, kWidth,
                                                             kHeight, 12, 5, 3, finishHeader));
        else
            ASSERT_NO_FATAL_FAILURE(storetest::writeVersion4(m_package.file(QStringLiteral("Video")), &m_video, kWidth,
                                                             kHeight, 64, 30.0, 62, finishHeader));
        platform::Error error;
        m_movie = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
        ASSERT_TRUE(m_movie) << qPrintable(error.description());
    }

    std::unique_ptr<XRFrameRetriever> open()
    {
        platform::Error error;
        std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(m_movie, &error);
        EXPECT_TRUE(retriever) << qPrintable(error.description());
        return retriever;
    }

    storetest::RecordingPackage m_package;
    RecordedVideo m_video;
    std::shared_ptr<XRCapturedMovie> m_movie;
};

struct Request {
    std::uint64_t frame;
    std::uint64_t base;  // the last frame up to it that changed pixels
};

struct RetrievalCase {
    const char* name;
    int version;
    std::vector<Request> requests;  // in this order, on one retriever
    double psnrFloor;               // quality level 5 for version 3; H.264 keeps colour at half resolution
};

class XRFrameRetrieverFrames : public RetrieverPackage, public testing::WithParamInterface<RetrievalCase> {};

TEST_P(XRFrameRetrieverFrames, AreThePicturesWrittenInAnyOrder)
{
    const RetrievalCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(writePackage(c.version));
    auto retriever = open();
    ASSERT_TRUE(retriever);
    ASSERT_EQ(retriever->numberOfFrames(), m_video.pictures.size());
    EXPECT_FALSE(retriever->frameAtIndex(retriever->numberOfFrames()));

    PixelBufferRef previous;
    std::uint64_t previousFrame = 0;
    for (const Request& request : c.requests) {
        std::uint64_t base = ~0ull;
        const std::shared_ptr<XRRawVideoFrame> frame = retriever->frameAtIndex(request.frame, &base);
        ASSERT_TRUE(frame) << request.frame;
        ASSERT_TRUE(frame->pixelBuffer());
        EXPECT_EQ(base, request.base) << request.frame;
        EXPECT_DOUBLE_EQ(frame->timestamp(), double(request.frame) / 30.0);
        EXPECT_GE(storetest::psnr(*frame->pixelBuffer(), *m_video.pictures[request.frame]), c.psnrFloor)
            << "frame " << request.frame;
        // Asking again for the same frame gives the same image.
        if (previous && request.frame == previousFrame) {
            EXPECT_EQ(storetest::psnr(*frame->pixelBuffer(), *previous), 99.0) << "frame " << request.frame;
        }
        // The frame handed out before keeps its image: each is a copy, not the working buffer.
        if (previous && previous != frame->pixelBuffer()) {
            EXPECT_GE(storetest::psnr(*previous, *m_video.pictures[previousFrame]), c.psnrFloor)
                << "frame " << previousFrame << " after " << request.frame;
        }
        previous = frame->pixelBuffer();
        previousFrame = request.frame;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packages, XRFrameRetrieverFrames,
    testing::Values(
        // Key frames 0, 5 and 10; frame 3 has no rectangles.
        RetrievalCase{"version 3",
                      3,
                      {{4, 4}, {2, 2}, {3, 2}, {3, 2}, {11, 11}, {9, 9}, {10, 10}, {0, 0}, {1, 1}, {2, 2}},
                      40.0},
        // Key frames 0 and 60; frame 62 was stored without image.
        RetrievalCase{"version 4",
                      4,
                      {{59, 59}, {5, 5}, {6, 6}, {6, 6}, {63, 63}, {62, 61}, {61, 61}, {60, 60}, {60, 60}, {0, 0}},
                      30.0}),
    caseName<RetrievalCase>);

// Samples on the way to a version-4 frame are decoded without making their pictures: the frame asked for must
// still be, byte for byte, the picture that decoding every record with its image gives, also when its own record
// holds none (62) and when it is reached by going on from the frame before (63 after 62).
TEST_F(RetrieverPackage, VersionFourFramesAreThePicturesOfDecodingEveryRecord)
{
    ASSERT_NO_FATAL_FAILURE(writePackage(4));
    platform::Error error;
    auto streamer = XRFrameStreamer::streamerWithFilePathForReading(m_package.file(QStringLiteral("Video")), false,
                                                                    &error);
    ASSERT_TRUE(streamer) << qPrintable(error.description());
    const PixelBufferRef working = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
    std::vector<PixelBufferRef> decoded;
    streamer->gotoFrameIndex(0);
    for (std::size_t i = 0; i < m_video.pictures.size(); ++i) {
        const auto frame = streamer->readFrameIntoPixelBuffer(working);
        ASSERT_TRUE(frame) << i;
        decoded.push_back(frame->pixelBuffer() ? frame->pixelBuffer() : decoded.back());
    }

    const std::vector<std::vector<std::uint64_t>> sequences{{59}, {62}, {63}, {61}, {62, 63}, {5, 59}};
    for (const std::vector<std::uint64_t>& sequence : sequences) {
        auto retriever = open();
        ASSERT_TRUE(retriever);
        for (const std::uint64_t n : sequence) {
            const auto frame = retriever->frameAtIndex(n);
            ASSERT_TRUE(frame && frame->pixelBuffer()) << n;
            EXPECT_EQ(storetest::psnr(*frame->pixelBuffer(), *decoded[n]), 99.0) << "frame " << n;
        }
    }
}

// A frame being built is asked between its records whether a newer request wants another. It is given up only
// where going on cannot reach the newer frame: an earlier one than the records read, one after another key
// frame, or none wanted any more; a newer frame further on before the one asked for is read up to and stopped
// at. Whatever happened, the newer frame is then the picture of decoding every record, and a frame stopped at
// needs no record read again.
struct NewerRequestCase {
    const char* name;
    int version;
    std::uint64_t asked;
    int recordsBeforeNewer;     // records read before the newer request comes
    std::uint64_t newer;        // past the last frame: none wanted any more
    bool givenUp;
    std::uint64_t then;         // asked for afterwards
    int recordsForThen;         // and the records read for it
};

class XRFrameRetrieverNewerRequests : public RetrieverPackage, public testing::WithParamInterface<NewerRequestCase> {};

TEST_P(XRFrameRetrieverNewerRequests, GiveUpOnlyWhereGoingOnCannotReachTheNewerFrame)
{
    const NewerRequestCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(writePackage(c.version));
    std::vector<PixelBufferRef> expected;
    if (c.version == 4) {
        platform::Error error;
        auto streamer = XRFrameStreamer::streamerWithFilePathForReading(m_package.file(QStringLiteral("Video")), false,
                                                                        &error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        const PixelBufferRef working = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
        streamer->gotoFrameIndex(0);
        for (std::size_t i = 0; i < m_video.pictures.size(); ++i) {
            const auto frame = streamer->readFrameIntoPixelBuffer(working);
            ASSERT_TRUE(frame) << i;
            expected.push_back(frame->pixelBuffer() ? frame->pixelBuffer() : expected.back());
        }
    }
    const auto checkPicture = [&](const std::shared_ptr<XRRawVideoFrame>& frame, std::uint64_t n) {
        ASSERT_TRUE(frame && frame->pixelBuffer()) << n;
        EXPECT_DOUBLE_EQ(frame->timestamp(), double(n) / 30.0);
        if (c.version == 4)
            EXPECT_EQ(storetest::psnr(*frame->pixelBuffer(), *expected[n]), 99.0) << "frame " << n;
        else
            EXPECT_GE(storetest::psnr(*frame->pixelBuffer(), *m_video.pictures[n]), 40.0) << "frame " << n;
    };

    auto retriever = open();
    ASSERT_TRUE(retriever);
    const std::uint64_t newer = std::min<std::uint64_t>(c.newer, retriever->numberOfFrames());
    int asks = 0;
    bool abandoned = true;
    const auto frame = retriever->frameAtIndex(
        c.asked,
        [&]() -> std::optional<std::uint64_t> {
            return asks++ < c.recordsBeforeNewer ? std::nullopt : std::optional<std::uint64_t>(newer);
        },
        &abandoned);
    EXPECT_EQ(abandoned, c.givenUp);
    if (c.givenUp)
        EXPECT_FALSE(frame);
    else
        ASSERT_NO_FATAL_FAILURE(checkPicture(frame, c.asked));

    int reads = 0;
    const auto after = retriever->frameAtIndex(
        c.then, [&]() -> std::optional<std::uint64_t> { return ++reads, std::nullopt; }, &abandoned);
    EXPECT_FALSE(abandoned);
    ASSERT_NO_FATAL_FAILURE(checkPicture(after, c.then));
    EXPECT_EQ(reads, c.recordsForThen);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, XRFrameRetrieverNewerRequests,
    testing::Values(
        // Version 4: key frames 0 and 60, frame 62 stored without image.
        NewerRequestCase{"an earlier frame", 4, 59, 40, 20, true, 20, 21},
        NewerRequestCase{"a frame on the way", 4, 59, 10, 30, true, 30, 0},
        NewerRequestCase{"a frame on the way then one further on", 4, 59, 10, 30, true, 40, 10},
        NewerRequestCase{"a frame past the one asked for", 4, 30, 10, 50, false, 50, 20},
        NewerRequestCase{"a frame after the next key frame", 4, 59, 10, 61, true, 61, 2},
        NewerRequestCase{"no frame any more", 4, 59, 10, 1000, true, 59, 50},
        NewerRequestCase{"a frame without image on the way", 4, 63, 1, 62, true, 62, 0},
        NewerRequestCase{"on the way then the frame without image after it", 4, 63, 1, 61, true, 62, 1},
        NewerRequestCase{"a frame on the way from the start", 4, 59, 0, 20, true, 20, 0},
        NewerRequestCase{"another stretch before any record was read", 4, 59, 0, 61, true, 61, 2},
        // Version 3: key frames 0, 5 and 10; frame 3 has no rectangles. A record read again gives the same image.
        NewerRequestCase{"rectangles on the way", 3, 9, 1, 7, true, 7, 1},
        NewerRequestCase{"rectangles on the way then further on", 3, 9, 1, 7, true, 9, 2},
        NewerRequestCase{"rectangles of an earlier frame", 3, 4, 3, 1, true, 1, 2},
        NewerRequestCase{"a frame without rectangles on the way", 3, 4, 1, 3, true, 3, 1}),
    caseName<NewerRequestCase>);

TEST_F(RetrieverPackage, FramesWithoutPixelsCarryTheImagesRectanglesAndTheirOwnTime)
{
    ASSERT_NO_FATAL_FAILURE(writePackage(3));
    auto retriever = open();
    ASSERT_TRUE(retriever);
    std::uint64_t base = 0;
    auto frame = retriever->frameInfoOnlyAtIndex(3, &base);
    ASSERT_TRUE(frame);
    EXPECT_FALSE(frame->pixelBuffer());
    EXPECT_EQ(base, 2u);
    EXPECT_DOUBLE_EQ(frame->timestamp(), 3 / 30.0);
    EXPECT_EQ(frame->flags(), XRFrameFlagUnchanged);
    EXPECT_EQ(frame->dirtyRectsWithinFrame().size(), 1u);
    frame = retriever->frameInfoOnlyAtIndex(1, &base);
    ASSERT_TRUE(frame);
    EXPECT_EQ(base, 1u);
    EXPECT_FALSE(retriever->frameInfoOnlyAtIndex(12));
}

TEST_F(RetrieverPackage, VersionFourFramesWithoutPixelsAreWholeImages)
{
    ASSERT_NO_FATAL_FAILURE(writePackage(4));
    auto retriever = open();
    ASSERT_TRUE(retriever);
    std::uint64_t base = 0;
    const auto frame = retriever->frameInfoOnlyAtIndex(61, &base);
    ASSERT_TRUE(frame);
    EXPECT_EQ(base, 61u);
    EXPECT_DOUBLE_EQ(frame->timestamp(), 61 / 30.0);
}

TEST_F(RetrieverPackage, ARecordingWhoseHeaderWasNeverFinishedIsRetrievedThroughItsIndex)
{
    ASSERT_NO_FATAL_FAILURE(writePackage(3, false));
    auto retriever = open();
    ASSERT_TRUE(retriever);
    ASSERT_EQ(retriever->numberOfFrames(), 12u);
    const auto last = retriever->frameAtIndex(11);
    ASSERT_TRUE(last);
    EXPECT_GE(storetest::psnr(*last->pixelBuffer(), *m_video.pictures[11]), 40.0);
    double exact = 0;
    EXPECT_EQ(retriever->indexOfFrameNearestTime(0.26, 0, &exact), 8u);
    EXPECT_DOUBLE_EQ(exact, 8 / 30.0);
    EXPECT_EQ(retriever->indexOfFrameVisibleAtTime(0.26, 11), 7u) << "searched from the first frame";
}

TEST_F(RetrieverPackage, AFileCutAfterOpeningGivesTheLastFrameThatCouldBeRead)
{
    ASSERT_NO_FATAL_FAILURE(writePackage(3));
    auto retriever = open();
    ASSERT_TRUE(retriever);
    // Cut the file inside frame 8's record (index entry: frame position at byte 16).
    const QByteArray index = videofile::readFile(m_package.file(QStringLiteral("Video.index")));
    std::uint64_t position = 0;
    std::memcpy(&position, index.constData() + 8 * 32 + 16, 8);
    QFile video(m_package.file(QStringLiteral("Video")));
    ASSERT_TRUE(video.resize(qint64(position) + 10));

    std::uint64_t base = 0;
    const auto frame = retriever->frameAtIndex(9, &base);
    ASSERT_TRUE(frame);
    EXPECT_DOUBLE_EQ(frame->timestamp(), 7 / 30.0);
    EXPECT_EQ(base, 7u);
    EXPECT_GE(storetest::psnr(*frame->pixelBuffer(), *m_video.pictures[7]), 40.0);
    // Frames before the cut still come out whole.
    const auto earlier = retriever->frameAtIndex(4);
    ASSERT_TRUE(earlier);
    EXPECT_GE(storetest::psnr(*earlier->pixelBuffer(), *m_video.pictures[4]), 40.0);
}

// Package failures at creation.
struct PackageCase {
    const char* name;
    std::function<void(storetest::RecordingPackage& package)> damage;
    qint64 code;
};

class XRFrameRetrieverPackages : public RetrieverPackage, public testing::WithParamInterface<PackageCase> {};

TEST_P(XRFrameRetrieverPackages, FailWithTheirOwnErrors)
{
    const PackageCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(writePackage(3));
    c.damage(m_package);
    platform::Error error;
    EXPECT_FALSE(XRFrameRetriever::create(m_movie, &error));
    EXPECT_EQ(error.code(), c.code) << qPrintable(error.description());
    if (c.code == XRFrameRetriever::kErrorMovieHasNoVideoDataFile) {
        EXPECT_EQ(error.userInfo().value(QStringLiteral("exists")), QVariant(true));
        const QStringList contents = error.userInfo().value(QStringLiteral("contents")).toStringList();
        EXPECT_TRUE(contents.contains(QStringLiteral("Info.plist"))) << qPrintable(contents.join(','));
        EXPECT_FALSE(contents.contains(QStringLiteral("Video")));
        EXPECT_EQ(error.userInfo().value(QStringLiteral("info")).toMap().value(XRCapturedMovieUUIDKey),
                  storetest::RecordingPackage::standardInfo().value(XRCapturedMovieUUIDKey));
        EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("Demo"))) << qPrintable(error.description());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packages, XRFrameRetrieverPackages,
    testing::Values(
        PackageCase{"folder gone", [](storetest::RecordingPackage& p) { QDir(p.path()).removeRecursively(); },
                    XRFrameRetriever::kErrorMovieDoesNotExist},
        PackageCase{"no video", [](storetest::RecordingPackage& p) { p.remove(QStringLiteral("Video")); },
                    XRFrameRetriever::kErrorMovieHasNoVideoDataFile},
        PackageCase{"video cut", [](storetest::RecordingPackage& p) {
                        QByteArray v = videofile::readFile(p.file(QStringLiteral("Video")));
                        v.chop(40);
                        videofile::writeFile(p.file(QStringLiteral("Video")), v);
                    },
                    XRFrameIndex::kErrorInconsistent},
        PackageCase{"not a video file", [](storetest::RecordingPackage& p) {
                        videofile::writeFile(p.file(QStringLiteral("Video")), QByteArray("not a video"));
                    },
                    XRFrameStreamer::kErrorCannotOpenVideo}),
    caseName<PackageCase>);

TEST_F(RetrieverPackage, ConvertsToAnotherColourSpaceOnlyWhenTheProfilesDiffer)
{
    ASSERT_NO_FATAL_FAILURE(writePackage(3));
    auto retriever = open();
    ASSERT_TRUE(retriever);
    ASSERT_TRUE(retriever->inputColorSpace());
    EXPECT_FALSE(retriever->isConvertingColorSpace());
    const PixelBufferRef plain = retriever->frameAtIndex(4)->pixelBuffer();
    EXPECT_TRUE(CGColorSpacesEqual(plain->colorSpace(), CGColorSpaceForRec709WithGamma1_96()));

    // Equal bytes in another object: no conversion.
    retriever->setOutputColorSpace(XRCreateColorSpaceWithICCProfile(ICCProfileForRec709WithGamma1_96()));
    EXPECT_FALSE(retriever->isConvertingColorSpace());

    retriever->setOutputColorSpace(CGColorSpaceForRec709());
    EXPECT_TRUE(retriever->isConvertingColorSpace());
    const PixelBufferRef converted = retriever->frameAtIndex(4)->pixelBuffer();
    EXPECT_TRUE(CGColorSpacesEqual(converted->colorSpace(), CGColorSpaceForRec709()));
    // The two curves differ a little: close to the plain picture, not equal to it.
    const double difference = storetest::psnr(*converted, *plain);
    EXPECT_LT(difference, 60.0);
    EXPECT_GT(difference, 20.0);

    retriever->setOutputColorSpace(nullptr);
    EXPECT_FALSE(retriever->isConvertingColorSpace());
}

// The recording's preview comes from the retriever without any set-up; a video that cannot be read gives the
// red placeholder, which is not stored.
struct PreviewCase {
    const char* name;
    std::function<void(storetest::RecordingPackage& package)> damage;  // after the recording was opened
    bool framed;
};

class XRFrameRetrieverPreview : public RetrieverPackage, public testing::WithParamInterface<PreviewCase> {};

TEST_P(XRFrameRetrieverPreview, IsTheFrameAtTheTrimStartOrTheUnstoredPlaceholder)
{
    const PreviewCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(writePackage(3));
    c.damage(m_package);
    const platform::Image preview = m_movie->quickLookImage();
    ASSERT_FALSE(preview.isNull());
    const QImage image = preview.representations().first();
    EXPECT_EQ(QFileInfo::exists(m_movie->quickLookImagePath()), c.framed);
    if (!c.framed) {
        EXPECT_EQ(preview.size(), QSizeF(XRCapturedMovie::kPlaceholderWidth, XRCapturedMovie::kPlaceholderHeight));
        EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::red));
        return;
    }
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
    const PixelBufferRef& first = m_video.pictures[0];
    for (const QPoint& p : {QPoint(1, 1), QPoint(kWidth / 2, kHeight / 2), QPoint(kWidth - 2, kHeight - 2)}) {
        const std::uint8_t* bgra = first->baseAddress() + std::size_t(p.y()) * first->bytesPerRow() + std::size_t(p.x()) * 4;
        const QColor shown = image.pixelColor(p);
        EXPECT_NEAR(shown.blue(), bgra[0], 24) << p.x() << "," << p.y();
        EXPECT_NEAR(shown.green(), bgra[1], 24) << p.x() << "," << p.y();
        EXPECT_NEAR(shown.red(), bgra[2], 24) << p.x() << "," << p.y();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Packages, XRFrameRetrieverPreview,
    testing::Values(PreviewCase{"intact", [](storetest::RecordingPackage&) {}, true},
                    PreviewCase{"video gone", [](storetest::RecordingPackage& package) {
                                    QFile::remove(package.file(QStringLiteral("Video")));
                                }, false},
                    PreviewCase{"first record cut", [](storetest::RecordingPackage& package) {
                                    QFile(package.file(QStringLiteral("Video"))).resize(100);
                                }, false}),
    caseName<PreviewCase>);

}  // namespace
