// The life of a recording in the store, from the files the recording session leaves to the trash: a package
// written by the store's own writers opens, is listed by the library over a real movies folder (watched through
// inotify), is renamed, is found damaged after its frame index was cut, is repaired and reads back, and is
// deleted to the user's trash.

#include "LibraryTestSupport.h"
#include "RecordedVideo.h"

#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/events/XREventRecorder.h"
#include "app/store/support/XRHostTime.h"

#include <QStandardPaths>

using namespace librarytest;
using platform::PixelBufferRef;

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 6;
constexpr double kFrameRate = 10.0;
constexpr int kRepair = 0;
constexpr int kOk = 0;

struct PackageCase {
    const char* name;
    std::uint32_t codec;
    std::int32_t version;
};

// The moving box's place in frame n: far enough from the last one to tell the frames apart after compression.
int boxPosition(int n)
{
    return 4 * n;
}

// Each frame's cursor: its own colour, one pixel further right every frame.
XRCursor cursorOfFrame(int n)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(qRgba(200, 20 * n, 40, 255));
    return XRCursor(image, QPointF(1, 1), QRectF(10 + n, 20, 4, 4), true, false);
}

class StoreEndToEnd : public LibraryTest, public testing::WithParamInterface<PackageCase>
{
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        m_savedServices = XREventRecorder::services();
        // A session clock that starts recording at host time 1 s.
        XREventRecorder::Services services;
        services.hasPermissionToMonitorEvents = [] { return true; };
        services.installMonitorHandler = [](platform::Error*) { return true; };
        services.uninstallMonitorHandler = [] {};
        services.recordingTimeForHostTime = [](std::uint64_t host) { return XRConvertHostTimeToSeconds(host) - 1.0; };
        services.isRecordingAtHostTime = [](std::uint64_t host) { return XRConvertHostTimeToSeconds(host) >= 1.0; };
        XREventRecorder::setServices(services);
    }

    void TearDown() override
    {
        XREventRecorder::setServices(m_savedServices);
        LibraryTest::TearDown();
    }

    // What the recording session leaves in the package folder, before the library first sees it.
    void writeRecording(const QString& package, const QString& uuid)
    {
        ASSERT_TRUE(QDir().mkpath(package));
        QVariantMap info = packageInfo(uuid, day(3));
        info.insert(XRCapturedMovieHasKeyboardEventsKey, true);
        info.insert(XRCapturedMovieFramesContainCursor, false);
        platform::Error error;
        ASSERT_TRUE(XRCapturedMovieInfo::writeInfoFile(QDir(package).filePath(QStringLiteral("Info.plist")), info, &error))
            << qPrintable(error.description());

        XREventRecorder recorder(package);
        ASSERT_TRUE(recorder.startRecordingAtHostTime(XRConvertSecondsToHostTime(1.0), &error));
        recorder.mouseEvent(XREventTypeLeftMouseDown, 1, QPointF(300.5, 400.25), XREventModifierShift,
                            XRConvertSecondsToHostTime(1.5));
        XRPlatformKeyEvent key;
        key.timestamp = 2.0;
        key.type = XREventTypeKeyDown;
        key.modifierFlags = XREventModifierCommand;
        key.keyCode = 0x01;  // the platform's "s"
        key.characters = QStringLiteral("s");
        key.charactersIgnoringModifiers = QStringLiteral("s");
        recorder.keyboardEvent(key);
        recorder.mouseEvent(XREventTypeLeftMouseUp, 1, QPointF(301, 401), 0, XRConvertSecondsToHostTime(2.25));
        writeVideo(QDir(package).filePath(QStringLiteral("Video")));
        ASSERT_TRUE(recorder.stopRecording(&error)) << qPrintable(error.description());
    }

    void writeVideo(const QString& videoPath)
    {
        platform::Error error;
        auto streamer = XRFrameStreamer::streamerWithFilePath(videoPath, {kWidth, kHeight}, GetParam().codec, false, &error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        ASSERT_EQ(streamer->version(), GetParam().version);
        std::vector<std::shared_ptr<XRRawVideoFrame>> frames;
        for (int n = 0; n < kFrames; ++n) {
            m_pictures.push_back(storetest::movingBoxPicture(kWidth, kHeight, boxPosition(n)));
            auto frame = storetest::capturedFrame(m_pictures.back(), n / kFrameRate, n == 0 ? XRFrameFlagKeyFrame : 0);
            frame->setCursor(cursorOfFrame(n));
            frames.push_back(frame);
        }
        std::vector<XRCompressedFrameRef> compressed(frames.size());
        if (GetParam().version == XRCapturedVideoVersion_v3) {
            auto compressor = XRTJCompressor::create({{QStringLiteral("recordingQualityLevel"), 5}}, kWidth, kHeight,
                                                     kFrameRate, 2, &error);
            ASSERT_TRUE(compressor) << qPrintable(error.description());
            for (std::size_t n = 0; n < frames.size(); ++n) {
                // A key frame is one rectangle over the whole frame; later frames only the box's old and new places.
                const QRectF changed = n == 0 ? QRectF(0, 0, kWidth, kHeight)
                                              : QRectF(storetest::movingBox(boxPosition(int(n) - 1)) |
                                                       storetest::movingBox(boxPosition(int(n))));
                frames[n]->setUsesDirtyRects(true);
                frames[n]->setNumberOfDirtyRects(1);
                frames[n]->setDirtyRectsWithinFrame({changed});
                frames[n]->setDirtyRectsWithinBuffer({changed});
                compressed[n] = compressor->compressFrame(*frames[n], true);
            }
        } else {
            auto compressor = XRVTFrameCompressor::create(GetParam().codec, {}, kWidth, kHeight, kFrameRate, &error);
            ASSERT_TRUE(compressor) << qPrintable(error.description());
            std::mutex mutex;
            for (std::size_t n = 0; n < frames.size(); ++n)
                compressor->compressFrame(frames[n], true, [&, n](XRCompressedFrameRef result) {
                    std::lock_guard lock(mutex);
                    compressed[n] = std::move(result);
                });
            compressor->completeFrames();
        }
        for (const XRCompressedFrameRef& frame : compressed) {
            ASSERT_TRUE(frame);
            ASSERT_TRUE(streamer->writeCompressedFrame(*frame, &error)) << qPrintable(error.description());
        }
        streamer->setDuration((kFrames - 1) / kFrameRate);
        streamer->setTotalNumberOfFrames(kFrames);
        ASSERT_TRUE(streamer->finish(&error)) << qPrintable(error.description());
    }

    // Every frame of the package decodes to its picture and carries its cursor; the events are the ones recorded.
    void expectReadsBack(XRCapturedMovie& movie)
    {
        platform::Error error;
        auto streamer = XRFrameStreamer::streamerWithFilePathForReading(movie.videoDataPath(), false, &error);
        ASSERT_TRUE(streamer) << qPrintable(error.description());
        ASSERT_EQ(streamer->numberOfFrames(), std::uint32_t(kFrames));
        const PixelBufferRef request = platform::PixelBuffer::create(kWidth, kHeight, platform::PixelFormat::BGRA32);
        streamer->gotoFrameIndex(0);
        for (int n = 0; n < kFrames; ++n) {
            SCOPED_TRACE(n);
            const auto frame = streamer->readFrameIntoPixelBuffer(request);
            ASSERT_TRUE(frame);
            EXPECT_DOUBLE_EQ(frame->timestamp(), n / kFrameRate);
            const PixelBufferRef shown = frame->pixelBuffer() ? frame->pixelBuffer() : request;
            const double own = storetest::psnr(*shown, *m_pictures[std::size_t(n)]);
            EXPECT_GE(own, 28.0);
            // The box stands where it stood in this frame, not in the frame next to it.
            const double other = storetest::psnr(*shown, *m_pictures[std::size_t(n == 0 ? 1 : n - 1)]);
            EXPECT_GT(own, other + 3.0) << own << " " << other;
            ASSERT_TRUE(frame->cursor());
            EXPECT_EQ(frame->cursor()->rect(), cursorOfFrame(n).rect());
            EXPECT_EQ(frame->cursor()->hotspot(), QPointF(1, 1));
            ASSERT_TRUE(frame->cursor()->image());
            EXPECT_EQ(frame->cursor()->image()->representations().at(0).pixel(2, 2), qRgba(200, 20 * n, 40, 255));
        }
        EXPECT_FALSE(streamer->readFrameInfoOnly());

        auto events = XREventStreamer::createForReading(movie.eventsPath(), movie.eventsIndexPath(), &error);
        ASSERT_TRUE(events) << qPrintable(error.description());
        EXPECT_EQ(events->eventAvailability(), 3u);
        ASSERT_EQ(events->numberOfRecords(), 3u);
        const auto down = events->readEvent();
        const auto key = events->readEvent();
        const auto up = events->readEvent();
        ASSERT_TRUE(down && key && up);
        EXPECT_EQ(down->type, XREventTypeLeftMouseDown);
        EXPECT_NEAR(down->timestamp, 0.5, 1e-6);
        EXPECT_EQ(down->absoluteLocation, QPointF(300.5, 400.25));
        EXPECT_EQ(down->modifierFlags, XREventModifierShift);
        EXPECT_EQ(key->type, XREventTypeKeyDown);
        EXPECT_NEAR(key->timestamp, 1.0, 1e-6);
        EXPECT_EQ(key->keyCode, 0x01);
        EXPECT_EQ(key->characters, QStringLiteral("s"));
        EXPECT_EQ(up->type, XREventTypeLeftMouseUp);
        EXPECT_NEAR(up->timestamp, 1.25, 1e-6);
        EXPECT_FALSE(events->readEvent());
    }

    std::vector<PixelBufferRef> m_pictures;
    XREventRecorder::Services m_savedServices;
};

TEST_P(StoreEndToEnd, RecordingOpensIsListedRenamedRepairedAndTrashed)
{
    const QString uuid = newUuid();
    const QString written = moviePath(QStringLiteral("Session"));
    writeRecording(written, uuid);
    if (HasFatalFailure())
        return;

    // Opens, and keeps what the user changes in its options.
    platform::Error error;
    auto opened = XRCapturedMovie::initWithMovieFolderPath(written, &error);
    ASSERT_TRUE(opened) << qPrintable(error.description());
    EXPECT_EQ(opened->identifier(), uuid);
    EXPECT_EQ(opened->name(), QStringLiteral("Session"));
    EXPECT_EQ(opened->numberOfFrames(), std::uint64_t(kFrames));
    EXPECT_DOUBLE_EQ(opened->duration(), (kFrames - 1) / kFrameRate);
    EXPECT_EQ(opened->originalSize().width, kWidth);
    EXPECT_EQ(opened->originalSize().height, kHeight);
    EXPECT_TRUE(opened->hasMouseEvents());
    EXPECT_TRUE(opened->hasKeyboardEvents());
    EXPECT_TRUE(opened->eventsExists());
    opened->options()->setCopyright(QStringLiteral("\u00a9 2026 Tessaro"));
    opened->options()->setTrimEndTime(0.4);
    ASSERT_TRUE(opened->options()->save(&error)) << qPrintable(error.description());
    opened.reset();

    // Listed by the library, which opened it itself.
    const auto movie = library().capturedMovieWithUUID(uuid);
    ASSERT_TRUE(movie);
    EXPECT_EQ(library().capturedMovies().size(), 1u);
    EXPECT_EQ(movie->movieFolderPath(), written);
    EXPECT_EQ(movie->options()->copyright(), QStringLiteral("\u00a9 2026 Tessaro"));
    EXPECT_DOUBLE_EQ(movie->trimmedDuration(), 0.4);

    // Renamed: the same model, every file moved along, and the watcher takes it for no outside change.
    const QString newName = QStringLiteral("Session ") + uuid;
    ASSERT_TRUE(library().renameCapturedMovie(movie, newName, &error)) << qPrintable(error.description());
    const QString renamed = moviePath(newName);
    EXPECT_EQ(movie->movieFolderPath(), renamed);
    EXPECT_EQ(movie->name(), newName);
    EXPECT_FALSE(QFileInfo::exists(written));
    for (const char* file : {"Info.plist", "Options", "Video", "Video.index", "Cursor", "Events", "Events.index"})
        EXPECT_TRUE(QFileInfo(QDir(renamed).filePath(QString::fromUtf8(file))).isFile()) << file;
    EXPECT_EQ(library().capturedMovieWithUUID(uuid), movie);
    spinFor(int(kLatency.count()) * 4);
    EXPECT_TRUE(m_alerts.empty());

    // The index is cut while the application is not running: the next library sets the recording aside.
    m_library.reset();
    cutIndex(renamed);
    EXPECT_EQ(library().pathsOfMoviesNeedingReindexing(), QStringList{renamed});
    EXPECT_EQ(library().capturedMovieWithUUID(uuid), nullptr);

    m_answers = {kRepair, kOk};
    library().askToRepairMovieAtPath(renamed);
    ASSERT_TRUE(spinUntil([&] { return !m_finished.empty(); }));
    EXPECT_TRUE(m_presented.empty());
    const auto repaired = library().capturedMovieWithUUID(uuid);
    ASSERT_TRUE(repaired);
    EXPECT_EQ(m_finished, std::vector<std::shared_ptr<XRCapturedMovie>>{repaired});
    EXPECT_TRUE(library().pathsOfMoviesNeedingReindexing().isEmpty());
    EXPECT_EQ(repaired->name(), newName);
    EXPECT_EQ(repaired->numberOfFrames(), std::uint64_t(kFrames));
    EXPECT_EQ(repaired->options()->copyright(), QStringLiteral("\u00a9 2026 Tessaro"));
    EXPECT_TRUE(QFileInfo::exists(repaired->videoIndexPath() + QStringLiteral("-old")));
    expectReadsBack(*repaired);

    // Deleted: announced, gone from the movies folder, in the user's trash with its description.
    ASSERT_TRUE(library().deleteCapturedMovieAtPath(renamed, &error)) << qPrintable(error.description());
    EXPECT_EQ(m_willBeDeleted, std::vector<XRCapturedMovie*>{repaired.get()});
    EXPECT_TRUE(library().capturedMovies().empty());
    EXPECT_FALSE(QFileInfo::exists(renamed));
    EXPECT_TRUE(QDir(m_movies).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    const QString trashed = trash + QStringLiteral("/files/") + newName + QStringLiteral(".plmovie");
    EXPECT_EQ(XRCapturedMovieManager::identifierOfMovieAtPath(trashed), uuid);
    EXPECT_TRUE(QFileInfo(trashed + QStringLiteral("/Video")).isFile());
    EXPECT_TRUE(QFileInfo(trash + QStringLiteral("/info/") + newName + QStringLiteral(".plmovie.trashinfo")).isFile());
    spinFor(int(kLatency.count()) * 4);
    EXPECT_TRUE(m_alerts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Versions, StoreEndToEnd,
    testing::Values(PackageCase{"JpegDirtyRectangles", XRVideoCodecPLJ1, XRCapturedVideoVersion_v3},
                    PackageCase{"H264", XRVTFormatDescription::kCodecTypeH264, XRCapturedVideoVersion_v4}),
    [](const testing::TestParamInfo<PackageCase>& info) { return std::string(info.param.name); });

}  // namespace
