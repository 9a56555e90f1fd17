#include "CameraMovieFixture.h"
#include "CompositingTestSupport.h"

#include "app/compositing/sources/XRAVMovieFrameSource.h"
#include "app/compositing/sources/XRCameraFrameSource.h"
#include "app/compositing/compositor/XRCompositedFrame.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "platform/NotificationCenter.h"
#include "tests/common/RecordingPackageFixture.h"

#include <QTemporaryDir>

using namespace compositingtest;

namespace {

// Which of the fixture's colours a picture shows: 0 red, 1 green, 2 blue, -1 none.
int colourIndex(const platform::PixelBufferRef& picture)
{
    if (!picture)
        return -1;
    const Bgra p = pixelAt(*picture, 32, 24);
    if (p.r > 200 && p.g < 60 && p.b < 60)
        return 0;
    if (p.g > 200 && p.r < 60 && p.b < 60)
        return 1;
    if (p.b > 200 && p.r < 60 && p.g < 60)
        return 2;
    return -1;
}

class MovieFrameSource : public testing::Test
{
protected:
    void SetUp() override { setUpEnvironment(); }
    QString path(const QString& name) const { return m_folder.filePath(name); }
    std::unique_ptr<XRAVMovieFrameSource> open(const QString& name, double start = 0.0)
    {
        platform::Error error;
        auto source = XRAVMovieFrameSource::create(path(name), start, platform::PixelFormat::BGRA32, &error);
        EXPECT_TRUE(source) << qPrintable(error.description());
        return source;
    }
    QTemporaryDir m_folder;
};

}  // namespace

TEST(UncompositedFrame, BackingScaleFactorIsPixelsPerPoint)
{
    auto picture = platform::PixelBuffer::create(2880, 16, platform::PixelFormat::BGRA32);
    XRUncompositedFrame frame(picture, 1.0, 0, QRectF(100, 200, 1440, 8), XRCursor(), false, 0.5, 0.1, XRTimeRange{},
                              {}, nullptr, 3.0);
    EXPECT_DOUBLE_EQ(frame.backingScaleFactor(), 2.0);
    EXPECT_EQ(frame.convertPointToBacking(QPointF(3, 4.5)), QPointF(6, 9));
    frame.setFrameNumber(7);
    EXPECT_EQ(frame.frameNumber(), 7u);
}

TEST_F(MovieFrameSource, AnswersTheFrameThatBeganMostRecentlyAndKeepsTheLastOnceDone)
{
    ASSERT_TRUE(writeCameraMovie(path("camera.mov"), 0.5, 3));
    auto source = open("camera.mov");
    ASSERT_TRUE(source);
    EXPECT_NEAR(source->duration(), 1.5, 0.05);
    EXPECT_EQ(colourIndex(source->frameAtTime(0.7)), 1);  // the 0.5 s frame
    EXPECT_EQ(colourIndex(source->frameAtTime(1.0)), 2);
    EXPECT_FALSE(source->isDoneReading());
    EXPECT_EQ(colourIndex(source->frameAtTime(3.0)), 2);
    EXPECT_TRUE(source->isDoneReading());
    EXPECT_EQ(colourIndex(source->frameAtTime(0.2)), 2);  // done: the last frame whatever the time
}

TEST_F(MovieFrameSource, TimesBeforeTheFirstFrameHaveNoPicture)
{
    ASSERT_TRUE(writeCameraMovie(path("late.mov"), 0.5, 3, 0.2));
    auto source = open("late.mov");
    ASSERT_TRUE(source);
    EXPECT_EQ(source->frameAtTime(0.1), nullptr);
    EXPECT_EQ(colourIndex(source->frameAtTime(0.25)), 0);
}

TEST_F(MovieFrameSource, AMovieOfOneFrameShowsItFromItsStartOn)
{
    ASSERT_TRUE(writeCameraMovie(path("single.mov"), 0.5, 1));
    auto source = open("single.mov");
    ASSERT_TRUE(source);
    EXPECT_EQ(colourIndex(source->frameAtTime(0.0)), 0);
    EXPECT_EQ(colourIndex(source->frameAtTime(2.0)), 0);
}

TEST_F(MovieFrameSource, AStartTimeReadsFromTheWholeSecondBefore)
{
    ASSERT_TRUE(writeCameraMovie(path("long.mov"), 0.5, 20));
    auto source = open("long.mov", 7.9);
    ASSERT_TRUE(source);
    EXPECT_DOUBLE_EQ(source->readerStartSeconds(), 7.0);
    // 7.9 s lies in the frame of 7.5 s: the sixteenth, whose colour is 15 mod 3 = 0.
    EXPECT_EQ(colourIndex(source->frameAtTime(7.9)), 0);
    EXPECT_LE(source->framesRead(), 6);  // from the key frame at or before 7 s, not from the start
}

TEST_F(MovieFrameSource, FailuresCarryTheirCodes)
{
    platform::Error error;
    EXPECT_FALSE(XRAVMovieFrameSource::create(path("missing.mov"), 0, platform::PixelFormat::BGRA32, &error));
    EXPECT_EQ(error.code(), XRAVMovieFrameSource::kErrorFileCannotBeOpened);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("missing.mov")));

    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                            QStringLiteral("sine=d=0.2"), path("sound.m4a")});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_FALSE(XRAVMovieFrameSource::create(path("sound.m4a"), 0, platform::PixelFormat::BGRA32, &error));
    EXPECT_EQ(error.code(), XRAVMovieFrameSource::kErrorNoVideoTrack);
}

class CameraFrameSource : public testing::Test
{
protected:
    void SetUp() override
    {
        setUpEnvironment();
        m_package.writeMinimal();
    }
    std::shared_ptr<XRCapturedMovie> movie()
    {
        platform::Error error;
        auto movie = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
        EXPECT_TRUE(movie) << qPrintable(error.description());
        return movie;
    }
    storetest::RecordingPackage m_package;
};

TEST_F(CameraFrameSource, ARecordingWithoutACameraGivesNoSourceAndNoError)
{
    platform::Error error(QStringLiteral("before"), 1);
    EXPECT_FALSE(XRCameraFrameSource::create(movie(), platform::PixelFormat::BGRA32, &error));
    EXPECT_TRUE(error.isNull());
}

TEST_F(CameraFrameSource, ReopensForBackwardJumpsAndLongForwardJumps)
{
    ASSERT_TRUE(writeCameraMovie(m_package.file(QStringLiteral("Camera.mov")), 0.5, 24));
    auto recording = movie();
    platform::Error error;
    auto source = XRCameraFrameSource::create(recording, platform::PixelFormat::BGRA32, &error);
    ASSERT_TRUE(source) << qPrintable(error.description());
    EXPECT_EQ(colourIndex(source->frameAtTime(1.0)), 2);
    EXPECT_EQ(colourIndex(source->frameAtTime(2.0)), 1);
    EXPECT_EQ(source->openCount(), 1);
    EXPECT_EQ(colourIndex(source->frameAtTime(9.0)), 0);  // 18 mod 3
    EXPECT_EQ(source->openCount(), 2);
    EXPECT_DOUBLE_EQ(source->currentReaderStartSeconds(), 9.0);
    EXPECT_EQ(colourIndex(source->frameAtTime(8.0)), 1);  // 16 mod 3
    EXPECT_EQ(source->openCount(), 3);
    EXPECT_DOUBLE_EQ(source->currentReaderStartSeconds(), 8.0);

    platform::NotificationCenter::defaultCenter().post(XRCapturedMovieWillBeDeletedNotificationName, recording.get());
    EXPECT_EQ(source->frameAtTime(8.5), nullptr);
}

TEST_F(CameraFrameSource, AnUnreadableCameraMovieFailsWithItsOwnCode)
{
    m_package.writeFile(QStringLiteral("Camera.mov"), QByteArray("not a movie"));
    platform::Error error;
    EXPECT_FALSE(XRCameraFrameSource::create(movie(), platform::PixelFormat::BGRA32, &error));
    EXPECT_EQ(error.code(), XRCameraFrameSource::kErrorCameraMovieNotOpened);
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), XRAVMovieFrameSource::kErrorFileCannotBeOpened);
}
