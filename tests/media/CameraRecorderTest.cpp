// The local camera recorder with the scripted camera: preparation and its errors, the frames it writes and the
// times it writes them at, pauses, stops, a lost camera and a full disk; Camera.mov is read back by ffprobe.

#include "CameraTestSupport.h"

#include "app/capture/session/XRCaptureErrors.h"
#include "app/store/codec/XRAtomicTrackStartFinder.h"
#include "platform/Bundle.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace cameratest;

namespace {

constexpr double kFrameSeconds = 0.033333;

TEST(CameraRecorder, WritesFromTheStartTimeWithTheFirstWrittenFrameAtZero)
{
    CameraRig rig;
    ASSERT_TRUE(rig.prepare());
    EXPECT_TRUE(rig.recorder->isPrepared());
    EXPECT_TRUE(rig.camera->isLockedForRecording());
    const std::int64_t base = nowNs();
    const std::int64_t start = base + 2 * kSecond;
    ASSERT_TRUE(rig.start(start));
    EXPECT_FALSE(rig.recorder->isPrepared());
    EXPECT_TRUE(rig.recorder->isRecording());

    ASSERT_TRUE(rig.frame(base));  // only starts the writer
    ASSERT_TRUE(rig.frame(base + kSecond));
    ASSERT_TRUE(rig.frame(start - kFrame30));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(rig.frame(start + 10'000'000 + i * kFrame30));
    rig.stop();
    EXPECT_EQ(rig.delegate->stops.load(), 1);
    EXPECT_FALSE(rig.recorder->isRecording());
    EXPECT_FALSE(rig.camera->isLockedForRecording());
    EXPECT_EQ(rig.camera->openFileCount(), 0);

    const VideoProbe probe = probeVideo(rig.moviePath());
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    ASSERT_EQ(probe.times.size(), 5u);
    EXPECT_DOUBLE_EQ(probe.times[0], 0.0);
    for (int i = 1; i < 5; ++i)
        EXPECT_NEAR(probe.times[std::size_t(i)], 0.01 + i * kFrameSeconds, 1.0 / 90000 + 1e-9) << i;
    EXPECT_TRUE(rig.errors().empty());
}

TEST(CameraRecorder, WritesH264MainWithoutBFramesTaggedBt709AndKeyFramesAtMostThreeSecondsApart)
{
    CameraRig rig;
    ASSERT_TRUE(rig.prepare());
    const std::int64_t start = nowNs();
    ASSERT_TRUE(rig.start(start));
    ASSERT_TRUE(rig.frame(start));
    constexpr int kFrames = 30 * 8;
    for (int i = 0; i < kFrames; ++i)
        ASSERT_TRUE(rig.frame(start + (i + 1) * kFrame30, std::uint32_t(i)));
    rig.stop();

    const VideoProbe probe = probeVideo(rig.moviePath());
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_EQ(probe.profile, "Main");
    EXPECT_EQ(probe.hasBFrames, 0);
    EXPECT_EQ(probe.primaries, "bt709");
    EXPECT_EQ(probe.transfer, "bt709");
    // The camera's BT.601 matrix is kept and said as it is.
    EXPECT_EQ(probe.matrix, "smpte170m");
    EXPECT_EQ(probe.width, 320);
    EXPECT_EQ(probe.height, 240);
    ASSERT_EQ(probe.times.size(), std::size_t(kFrames));
    ASSERT_TRUE(probe.keys.front());
    double lastKey = probe.times.front();
    for (std::size_t i = 1; i < probe.times.size(); ++i) {
        EXPECT_GT(probe.times[i], probe.times[i - 1]);
        if (probe.keys[i]) {
            EXPECT_LE(probe.times[i] - lastKey, 3.0 + 1e-6) << "key frame at " << probe.times[i];
            lastKey = probe.times[i];
        }
    }
    EXPECT_LE(probe.times.back() - lastKey, 3.0 + 1e-6);

    // The library's own reader of track starts walks the fragmented file.
    platform::Error error;
    const std::optional<QVariantList> tracks =
        XRAtomicTrackStartFinder::findStartTimesInAssetURL(QUrl::fromLocalFile(rig.moviePath()), &error);
    ASSERT_TRUE(tracks.has_value()) << error.description().toStdString();
    EXPECT_TRUE(error.isNull()) << error.description().toStdString();
    ASSERT_EQ(tracks->size(), 1);
    EXPECT_EQ(tracks->front().toMap().value("mediaType").toString(), "vide");
}

TEST(CameraRecorder, PauseCutsOutItsFramesAndResumeContinuesFromTheTimeBeforeIt)
{
    CameraRig rig;
    ASSERT_TRUE(rig.prepare());
    const std::int64_t start = nowNs();
    ASSERT_TRUE(rig.start(start));
    ASSERT_TRUE(rig.frame(start - kFrame30));
    const std::int64_t pause = start + 10 * kFrame30;
    const std::int64_t resume = start + 40 * kFrame30;
    for (int i = 0; i < 60; ++i) {
        const std::int64_t t = start + i * kFrame30;
        if (t == pause) {
            rig.clock->pauseAtHostTime(std::uint64_t(pause));
            rig.recorder->pauseAtHostTime(std::uint64_t(pause));
        }
        if (t == resume) {
            rig.clock->resumeAtHostTime(std::uint64_t(resume));
            rig.recorder->resumeAtHostTime(std::uint64_t(resume));
        }
        ASSERT_TRUE(rig.frame(t, std::uint32_t(i)));
        if (i == 20) {
            EXPECT_EQ(rig.delegate->pauses.load(), 1);
        }
    }
    rig.stop();
    EXPECT_EQ(rig.delegate->pauses.load(), 1);

    const VideoProbe probe = probeVideo(rig.moviePath());
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    // Frames 0–9 and 40–59: the pause's 30 frames are gone and time runs on without a gap.
    ASSERT_EQ(probe.times.size(), 30u);
    for (std::size_t i = 0; i < probe.times.size(); ++i)
        EXPECT_NEAR(probe.times[i], double(i) * kFrameSeconds, 2.0 / 90000) << i;
}

TEST(CameraRecorder, DropsAFrameNotLaterThanTheLastWritten)
{
    CameraRig rig;
    ASSERT_TRUE(rig.prepare());
    const std::int64_t start = nowNs();
    ASSERT_TRUE(rig.start(start));
    ASSERT_TRUE(rig.frame(start - kFrame30));
    ASSERT_TRUE(rig.frame(start));
    ASSERT_TRUE(rig.frame(start + kFrame30));
    ASSERT_TRUE(rig.frame(start + kFrame30));  // the same recording time again
    ASSERT_TRUE(rig.frame(start + 2 * kFrame30));
    rig.stop();
    EXPECT_EQ(probeVideo(rig.moviePath()).times.size(), 3u);
    EXPECT_EQ(rig.recorder->framesWritten(), 3u);
}

TEST(CameraRecorder, AStampFarFromNowOnAnotherClockIsTakenAsNow)
{
    CameraScriptedDevice::Options options = defaultOptions();
    options.monotonicStamps = false;
    CameraRig rig(options);
    ASSERT_TRUE(rig.prepare());
    const std::int64_t start = nowNs();
    ASSERT_TRUE(rig.start(start));
    rig.fixedNowNs = start;
    ASSERT_TRUE(rig.frame(start));
    ASSERT_TRUE(rig.frame(start + 5 * kFrame30));  // near now: its own stamp counts
    rig.fixedNowNs = start + kSecond;
    ASSERT_TRUE(rig.frame(start + 30 * kSecond));  // 30 s away: now, one second in
    rig.stop();
    const VideoProbe probe = probeVideo(rig.moviePath());
    ASSERT_EQ(probe.times.size(), 2u);
    EXPECT_NEAR(probe.times[1], 1.0, 1e-4);
}

TEST(CameraRecorder, StoppingBeforeAnyFrameReportsAtOnceAndWritesNoFile)
{
    CameraRig rig;
    ASSERT_TRUE(rig.prepare());
    ASSERT_TRUE(rig.start(nowNs()));
    rig.stop();
    EXPECT_EQ(rig.delegate->stops.load(), 1);
    EXPECT_FALSE(QFile::exists(rig.moviePath()));
    EXPECT_FALSE(rig.camera->isStreaming());
    EXPECT_EQ(rig.camera->openFileCount(), 0);
}

TEST(CameraRecorder, APreparedRecorderThatNeverStartsGivesTheCameraBack)
{
    CameraRig rig;
    ASSERT_TRUE(rig.prepare());
    EXPECT_EQ(rig.camera->openFileCount(), 1);
    EXPECT_TRUE(rig.camera->isLockedForRecording());
    rig.recorder->stopRecording();
    EXPECT_FALSE(rig.camera->isLockedForRecording());
    EXPECT_EQ(rig.camera->openFileCount(), 0);
    EXPECT_FALSE(rig.recorder->isPrepared());

    // And one that is only released.
    CameraRig again;
    ASSERT_TRUE(again.prepare());
    again.recorder.reset();
    EXPECT_EQ(again.camera->openFileCount(), 0);
}

TEST(CameraRecorder, ChoosesTheFormatAndRateAndConfiguresTheCamera)
{
    CameraScriptedDevice::Options options;
    options.formats = {CameraScriptedDevice::format(V4L2_PIX_FMT_YUYV, 640, 480, {30}),
                       CameraScriptedDevice::format(V4L2_PIX_FMT_YUYV, 1280, 720, {60, 24, 10}),
                       CameraScriptedDevice::format(V4L2_PIX_FMT_MJPEG, 1280, 720, {30, 15})};
    CameraRig rig(options);
    ASSERT_TRUE(rig.prepare());
    EXPECT_EQ(rig.recorder->chosenFormat().codec, V4L2_PIX_FMT_MJPEG);
    EXPECT_EQ(rig.recorder->chosenFormat().width, 1280);
    EXPECT_EQ(rig.recorder->chosenFrameRate(), 30.0);
    EXPECT_EQ(rig.camera->activeFormat().codec, V4L2_PIX_FMT_MJPEG);
    EXPECT_EQ(rig.camera->activeFormat().width, 1280);
    EXPECT_EQ(rig.camera->activeIntervalNumerator(), 1u);
    EXPECT_EQ(rig.camera->activeIntervalDenominator(), 30u);

    // MJPEG pictures decode, and the file decodes from its first frame.
    const std::int64_t start = nowNs();
    ASSERT_TRUE(rig.start(start));
    ASSERT_TRUE(rig.frame(start));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(rig.frame(start + (i + 1) * kFrame30, std::uint32_t(i), i == 4));
    rig.stop();
    const VideoProbe probe = probeVideo(rig.moviePath());
    EXPECT_EQ(probe.width, 1280);
    EXPECT_EQ(probe.height, 720);
    const std::vector<double> lumas = frameLumas(rig.moviePath());
    ASSERT_EQ(lumas.size(), 10u);
    for (std::size_t i = 0; i < lumas.size(); ++i) {
        if (i == 4) {
            EXPECT_GT(lumas[i], 200) << i;
        } else {
            EXPECT_LT(lumas[i], 120) << i;
        }
    }
}

TEST(CameraRecorder, OnlyA720pFormatRecordsAt720p)
{
    CameraScriptedDevice::Options options;
    options.formats = {CameraScriptedDevice::format(V4L2_PIX_FMT_YUYV, 1280, 720, {30})};
    CameraRig rig(options);
    ASSERT_TRUE(rig.prepare());
    const std::int64_t start = nowNs();
    ASSERT_TRUE(rig.start(start));
    ASSERT_TRUE(rig.frame(start));
    ASSERT_TRUE(rig.frame(start + kFrame30));
    rig.stop();
    const VideoProbe probe = probeVideo(rig.moviePath());
    EXPECT_EQ(probe.width, 1280);
    EXPECT_EQ(probe.height, 720);
}

TEST(CameraRecorder, SkippingTheCameraConfigurationKeepsItsFormatButStillLimitsTheRate)
{
    platform::UserDefaultsStore& defaults = sessiontest::isolatedDefaults();
    defaults.setValue("SkipVideoCameraConfig", true);
    CameraScriptedDevice::Options options;
    options.formats = {CameraScriptedDevice::format(V4L2_PIX_FMT_YUYV, 320, 240, {60}),
                       CameraScriptedDevice::format(V4L2_PIX_FMT_YUYV, 1920, 1080, {30})};
    CameraRig rig(options);
    const bool prepared = rig.prepare();
    defaults.removeValue("SkipVideoCameraConfig");
    ASSERT_TRUE(prepared);
    EXPECT_EQ(rig.recorder->chosenFormat().width, 1920);
    EXPECT_EQ(rig.camera->activeFormat().width, 320);
    EXPECT_FALSE(rig.camera->isLockedForRecording());

    const std::int64_t start = nowNs();
    ASSERT_TRUE(rig.start(start));
    ASSERT_TRUE(rig.frame(start - 16'667'000));
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(rig.frame(start + i * 16'667'000, std::uint32_t(i)));
    rig.stop();
    const VideoProbe probe = probeVideo(rig.moviePath());
    EXPECT_EQ(probe.width, 320);
    EXPECT_EQ(probe.times.size(), 30u);
}

struct PrepareFailure
{
    const char* name;
    std::function<void(CameraRig&)> arrange;
    QString uid;  // null: the scripted camera's
    QString domain;
    qint64 code;
    QString reason;  // empty: not checked
};

class CameraRecorderPreparation : public testing::TestWithParam<PrepareFailure> {};

TEST_P(CameraRecorderPreparation, FailsWithTheErrorAndGivesTheCameraBack)
{
    const PrepareFailure& c = GetParam();
    CameraScriptedDevice::Options options = defaultOptions();
    if (QString(c.name) == "NoFormat")
        options.formats = {CameraScriptedDevice::format(V4L2_PIX_FMT_H264, 1920, 1080, {30})};
    // A driver's answer is outside input: sizes no picture can have are not offered, so nothing is left.
    if (QString(c.name) == "OnlyImpossibleSizes")
        options.formats = {CameraScriptedDevice::format(V4L2_PIX_FMT_YUYV, 0, 1080, {30}),
                           CameraScriptedDevice::format(V4L2_PIX_FMT_MJPEG, 1920, 0, {30}),
                           CameraScriptedDevice::format(V4L2_PIX_FMT_YUYV, -2, 1080, {30})};
    CameraRig rig(options);
    if (c.arrange)
        c.arrange(rig);
    const int filesBefore = rig.camera->openFileCount();
    platform::Error error;
    EXPECT_FALSE(rig.prepare(&error, c.uid));
    EXPECT_EQ(error.domain(), c.domain) << error.description().toStdString();
    EXPECT_EQ(error.code(), c.code) << error.description().toStdString();
    if (!c.reason.isEmpty()) {
        EXPECT_EQ(error.localizedFailureReason(), c.reason);
    }
    EXPECT_FALSE(rig.recorder->isPrepared());
    EXPECT_EQ(rig.camera->openFileCount(), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraRecorderPreparation,
    testing::Values(
        PrepareFailure{"NoUID", nullptr, QStringLiteral(""), platform::kApplicationErrorDomain, -402,
                       QStringLiteral("Camera recording is turned on, but no device UID is set.")},
        PrepareFailure{"UnknownUID", nullptr, QStringLiteral("usb-nothing"), platform::kApplicationErrorDomain, -402,
                       QStringLiteral("No device with the given UID (usb-nothing) exists.")},
        PrepareFailure{"NoFormat", nullptr, QString(), platform::kApplicationErrorDomain, -402, QString()},
        PrepareFailure{"OnlyImpossibleSizes", nullptr, QString(), platform::kApplicationErrorDomain, -402, QString()},
        PrepareFailure{"NodeGone", [](CameraRig& rig) { rig.camera->unplug(); }, QString(),
                       platform::kApplicationErrorDomain, -1701, QString()},
        PrepareFailure{"InUseByAnotherProgram", [](CameraRig& rig) { rig.camera->openAsAnotherProgram(); }, QString(),
                       platform::NSPOSIXErrorDomain, EBUSY, QString()},
        PrepareFailure{"SessionAlreadyRunning", [](CameraRig& rig) { rig.captureSession->startRunning(); }, QString(),
                       platform::kApplicationErrorDomain, -403,
                       QStringLiteral("The capture session said it can't accept the input.")}),
    [](const testing::TestParamInfo<PrepareFailure>& info) { return std::string(info.param.name); });

TEST(CameraRecorder, AnUnpluggedCameraStopsTheRecordingAndLeavesAPlayableFile)
{
    CameraRig rig;
    ASSERT_TRUE(rig.prepare());
    const std::int64_t start = nowNs();
    ASSERT_TRUE(rig.start(start));
    ASSERT_TRUE(rig.frame(start));
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(rig.frame(start + (i + 1) * kFrame30, std::uint32_t(i)));
    rig.camera->unplug();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !rig.errors().empty() && rig.delegate->stops.load() > 0; }, 10000));
    EXPECT_EQ(rig.delegate->stops.load(), 1);
    EXPECT_FALSE(rig.recorder->isRecording());
    const platform::Error error = rig.errors().front();
    EXPECT_EQ(error.domain(), capture::AVFoundationErrorDomain);
    EXPECT_EQ(error.code(), capture::AVErrorDeviceWasDisconnected);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("Scripted Camera"))) << error.description().toStdString();
    rig.stop();
    EXPECT_EQ(rig.delegate->stops.load(), 1);
    const VideoProbe probe = probeVideo(rig.moviePath());
    EXPECT_EQ(probe.times.size(), 20u) << probe.error.toStdString();
}

TEST(CameraRecorder, AFullDiskStopsTheRecordingWithTheDiskFullError)
{
    CameraRig rig;
    ASSERT_EQ(::symlink("/dev/full", QFile::encodeName(rig.moviePath()).constData()), 0);
    ASSERT_TRUE(rig.prepare());
    const std::int64_t start = nowNs();
    ASSERT_TRUE(rig.start(start));
    ASSERT_TRUE(rig.frame(start));
    for (int i = 0; i < 60 && rig.errors().empty(); ++i) {
        ASSERT_TRUE(rig.frame(start + (i + 1) * kFrame30, std::uint32_t(i)));
        sessiontest::spinFor(1);
    }
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !rig.errors().empty(); }, 10000));
    const platform::Error error = rig.errors().front();
    EXPECT_EQ(error.domain(), capture::AVFoundationErrorDomain);
    EXPECT_EQ(error.code(), capture::AVErrorDiskFull) << error.description().toStdString();
    rig.stop();
    EXPECT_EQ(rig.delegate->stops.load(), 1);
    EXPECT_EQ(rig.camera->openFileCount(), 0);
}

}  // namespace

namespace {

// Opt-in: a real camera node when this machine has one (a camera, or v4l2loopback loaded by hand with a producer
// feeding it); skipped otherwise.
TEST(CameraRecorderOnARealCamera, RecordsTwoSecondsIntoAPlayableFile)
{
    const std::vector<platform::CaptureDevice> cameras = platform::videoCaptureDevices();
    if (cameras.empty())
        GTEST_SKIP() << "no V4L2 camera on this machine";
    mediatest::application();
    XRAVCameraRecorder::Services services;
    services.cameras = [cameras] { return cameras; };
    XRAVCameraRecorder::setServices(services);
    QTemporaryDir folder;
    auto captureSession = std::make_shared<XRCaptureSession>();
    auto clock = std::make_shared<XRRecordingClock>();
    auto delegate = std::make_shared<CountingDelegate>();
    XRAVCameraRecorder recorder(folder.path(), delegate);
    recorder.setCaptureSession(captureSession);
    recorder.setRecordingClock(clock);
    platform::Error error;
    bool prepared = false;
    recorder.prepareToRecordDeviceWithUID(cameras.front().uniqueID, [&](bool ok, const platform::Error& e) {
        prepared = ok;
        error = e;
    });
    XRAVCameraRecorder::setServices({});
    if (!prepared)
        GTEST_SKIP() << "the camera cannot be recorded here: " << error.description().toStdString();
    const std::uint64_t start = std::uint64_t(nowNs());
    clock->startAtHostTime(start);
    recorder.startRecordingAtHostTime(start, nullptr);
    captureSession->startRunning();
    sessiontest::spinFor(2500);
    recorder.stopRecording();
    captureSession->stopRunning();
    EXPECT_EQ(delegate->stops.load(), 1);
    const VideoProbe probe = probeVideo(recorder.outputFilePath());
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_GT(probe.times.size(), 10u);
}

}  // namespace
