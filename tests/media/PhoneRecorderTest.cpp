// The phone-camera recorder against a device whose phone is a fake on a socket pair, with small H.264 samples
// encoded here: preparation and its errors, the times samples are written at (first 0, the frame grid from the
// recording's start, duplicates dropped, pauses cut out), waiting for a sample that depends on no other, the
// phone going away, and a file that decodes from its first sample.

#include "CameraTestSupport.h"
#include "PhoneTestSamples.h"
#include "PhoneTestSupport.h"

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRCaptureErrors.h"
#include "app/media/phone/XRRemoteCameraRecorder.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

using namespace phonetest;

namespace {

struct PhoneRig
{
    explicit PhoneRig(bool sendsSettings = true, int prepareTimeoutMs = 10000, qint64 captureState = 1)
    {
        synchronize(connected);
        QVariantMap properties{{"captureState", captureState}};
        if (sendsSettings)
            properties.insert("cameraSettings", QVariantMap{{"width", 160}, {"height", 120},
                                                            {"frameRate", RemoteCameraDevice::dictionaryFromMediaTime(
                                                                              platform::MediaTime(1, 30))}});
        connected.phone->send(201, properties);
        sessiontest::spinUntil([&] { return connected.device->captureState() == captureState; });
        XRRemoteCameraRecorder::Services services;
        services.connectedDevice = [device = connected.device] { return device; };
        services.stopRecordingDueToError = [this](const platform::Error& error) { errors.push_back(error); };
        services.prepareTimeoutMs = prepareTimeoutMs;
        services.prepareTickMs = 100;
        XRRemoteCameraRecorder::setServices(services);
        recorder = std::make_unique<XRRemoteCameraRecorder>(folder.path(), delegate);
        recorder->setRecordingClock(clock);
    }
    ~PhoneRig()
    {
        recorder.reset();
        XRRemoteCameraRecorder::setServices({});
    }

    // Starts preparing; the phone answers start-capturing with did-start-capturing when `answer`.
    void prepare(bool answer = true)
    {
        recorder->prepareToRecordDeviceWithUID(RemoteConnectedCameraDeviceID, [this](bool ok, const platform::Error& e) {
            prepared = ok;
            prepareError = e;
            completions++;
        });
        if (answer && connected.phone->readType(112))
            connected.phone->send(204, {});
    }

    void start(std::int64_t startNs)
    {
        clock->startAtHostTime(std::uint64_t(startNs));
        recorder->startRecordingAtHostTime(std::uint64_t(startNs), nullptr);
    }

    // One sample of the phone, stamped on the phone's clock at host time `hostNs`.
    void send(std::int64_t hostNs, const QByteArray& sample, const QByteArray& avcC)
    {
        const platform::MediaTime phoneTime = connected.device->timebase()->timeAtHostTime(std::uint64_t(hostNs));
        connected.phone->send(202, {{"pts", RemoteCameraDevice::dictionaryFromMediaTime(phoneTime)},
                                    {"dataBuffer", sample},
                                    {"formatDescription",
                                     formatDescription(0x61766331, 160, 120,
                                                       {{"SampleDescriptionExtensionAtoms", QVariantMap{{"avcC", avcC}}}})}});
    }

    ConnectedDevice connected;
    QTemporaryDir folder;
    std::shared_ptr<cameratest::CountingDelegate> delegate = std::make_shared<cameratest::CountingDelegate>();
    std::shared_ptr<XRRecordingClock> clock = std::make_shared<XRRecordingClock>();
    std::unique_ptr<XRRemoteCameraRecorder> recorder;
    std::vector<platform::Error> errors;
    bool prepared = false;
    int completions = 0;
    platform::Error prepareError;
};

TEST(PhoneRecorder, PreparingWithoutAPhoneFailsAtOnce)
{
    sessiontest::application();
    XRRemoteCameraRecorder::Services services;
    services.connectedDevice = [] { return std::shared_ptr<RemoteCameraDevice>(); };
    XRRemoteCameraRecorder::setServices(services);
    QTemporaryDir folder;
    XRRemoteCameraRecorder recorder(folder.path(), std::make_shared<cameratest::CountingDelegate>());
    platform::Error error;
    bool called = false;
    recorder.prepareToRecordDeviceWithUID(RemoteConnectedCameraDeviceID, [&](bool ok, const platform::Error& e) {
        called = true;
        EXPECT_FALSE(ok);
        error = e;
    });
    XRRemoteCameraRecorder::setServices({});
    ASSERT_TRUE(called);
    EXPECT_EQ(error.code(), XRRemoteCameraRecorder::kErrorNoCamera);
    EXPECT_EQ(error.localizedRecoverySuggestion(), QStringLiteral("Reconnect the camera and try again."));
}

TEST(PhoneRecorder, APhoneThatNeverStartsCapturingTimesOutAskingAgainAndAgain)
{
    sessiontest::application();
    PhoneRig rig(true, 1000);
    QElapsedTimer elapsed;
    elapsed.start();
    rig.prepare(false);
    int asks = 0;
    while (rig.connected.phone->readType(112, 300))
        ++asks;
    ASSERT_TRUE(sessiontest::spinUntil([&] { return rig.completions == 1; }));
    EXPECT_GE(elapsed.elapsed(), 1000);
    EXPECT_GE(asks, 3);
    EXPECT_FALSE(rig.prepared);
    EXPECT_EQ(rig.prepareError.code(), XRRemoteCameraRecorder::kErrorTimedOut);
    EXPECT_EQ(rig.prepareError.localizedFailureReason(), QStringLiteral("Communicating with the remote camera timed out."));
}

TEST(PhoneRecorder, APhoneThatIsCapturingKeepsThePreparationWaiting)
{
    sessiontest::application();
    PhoneRig rig(true, 500, 3);
    rig.prepare(false);
    sessiontest::spinFor(1200);
    EXPECT_EQ(rig.completions, 0);
    rig.connected.phone->send(204, {});
    ASSERT_TRUE(sessiontest::spinUntil([&] { return rig.completions == 1; }));
    EXPECT_TRUE(rig.prepared);
    EXPECT_TRUE(rig.recorder->isPrepared());
}

TEST(PhoneRecorder, WritesOnTheGridOfTheRecordingWithPausesCutOut)
{
    sessiontest::application();
    const EncodedSamples h264 = encodeH264(40, 1);
    ASSERT_EQ(h264.samples.size(), 40u);
    PhoneRig rig;
    rig.prepare();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return rig.completions == 1; }));
    ASSERT_TRUE(rig.prepared);

    const std::int64_t start = std::int64_t(platform::DispatchTime::nowNs());
    rig.start(start);
    auto at = [&](double seconds) { return start + std::int64_t(std::llround(seconds * 1e9)); };
    int next = 0;
    std::uint64_t keptBytes = 0;
    auto send = [&](double seconds, bool kept) {
        const QByteArray& sample = h264.samples[std::size_t(next++)];
        rig.send(at(seconds), sample, h264.avcC);
        if (kept)
            keptBytes += std::uint64_t(sample.size());
    };

    send(-0.5, false);  // before the start
    send(0.5, true);    // the first written: 0
    for (double t : {1.0, 2.0, 3.0})
        send(t, true);
    send(3.01, false);  // the same grid slot as 3.0
    for (double t : {4.0, 5.0, 6.0, 7.0, 8.0, 9.0})
        send(t, true);
    rig.clock->pauseAtHostTime(std::uint64_t(at(10)));
    rig.recorder->pauseAtHostTime(std::uint64_t(at(10)));
    rig.clock->resumeAtHostTime(std::uint64_t(at(15)));
    rig.recorder->resumeAtHostTime(std::uint64_t(at(15)));
    for (double t : {10.0, 12.0, 14.99})
        send(t, false);
    for (double t : {15.0, 16.0, 17.0, 18.0, 19.0})
        send(t, true);
    ASSERT_TRUE(sessiontest::spinUntil([&] { return rig.recorder->numberOfBytesRecorded() == keptBytes; }));
    rig.clock->pauseAtHostTime(std::uint64_t(at(20)));
    rig.recorder->pauseAtHostTime(std::uint64_t(at(20)));
    for (double t : {20.0, 21.0})
        send(t, false);
    sessiontest::spinFor(100);
    rig.recorder->stopRecording();
    EXPECT_EQ(rig.delegate->stops.load(), 1);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.recorder->numberOfBytesRecorded(), keptBytes);

    const cameratest::VideoProbe probe = cameratest::probeVideo(rig.recorder->outputFilePath());
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.codec, "h264");
    const std::vector<double> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    ASSERT_EQ(probe.times.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(probe.times[i], expected[i], 1e-6) << i;
}

TEST(PhoneRecorder, AfterAGapWritingWaitsForASampleThatDependsOnNoOther)
{
    sessiontest::application();
    const EncodedSamples h264 = encodeH264(30, 5);
    ASSERT_EQ(h264.samples.size(), 30u);
    ASSERT_TRUE(h264.keyFrames[0] && h264.keyFrames[5] && !h264.keyFrames[1]);
    PhoneRig rig;
    rig.prepare();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return rig.completions == 1; }));
    const std::int64_t start = std::int64_t(platform::DispatchTime::nowNs());
    const std::int64_t frame = 1'000'000'000 / 30;
    // The recording starts at picture 2: the first written is the key frame at 5.
    rig.start(start + 2 * frame);
    // A pause over pictures 12 to 16 loses the key frame at 15: writing resumes at 20.
    rig.clock->pauseAtHostTime(std::uint64_t(start + 12 * frame));
    rig.recorder->pauseAtHostTime(std::uint64_t(start + 12 * frame));
    rig.clock->resumeAtHostTime(std::uint64_t(start + 17 * frame));
    rig.recorder->resumeAtHostTime(std::uint64_t(start + 17 * frame));
    std::uint64_t keptBytes = 0;
    for (int n = 0; n < 30; ++n) {
        rig.send(start + n * frame, h264.samples[std::size_t(n)], h264.avcC);
        if ((n >= 5 && n < 12) || n >= 20)
            keptBytes += std::uint64_t(h264.samples[std::size_t(n)].size());
    }
    ASSERT_TRUE(sessiontest::spinUntil([&] { return rig.recorder->numberOfBytesRecorded() == keptBytes; }));
    rig.recorder->stopRecording();

    const cameratest::VideoProbe probe = cameratest::probeVideo(rig.recorder->outputFilePath());
    ASSERT_EQ(probe.times.size(), 17u) << probe.error.toStdString();
    EXPECT_TRUE(probe.keys.front());
    // Every picture decodes: no error from the decoder.
    QProcess decode;
    decode.start("ffmpeg", {"-v", "error", "-i", rig.recorder->outputFilePath(), "-f", "null", "-"});
    ASSERT_TRUE(decode.waitForFinished(60000));
    EXPECT_EQ(decode.exitCode(), 0);
    EXPECT_TRUE(decode.readAllStandardError().trimmed().isEmpty());
    EXPECT_EQ(cameratest::frameLumas(rig.recorder->outputFilePath()).size(), 17u);
}

TEST(PhoneRecorder, ThePhoneGoingAwayStopsTheRecordingAndKeepsWhatWasWritten)
{
    sessiontest::application();
    const EncodedSamples h264 = encodeH264(5, 1);
    PhoneRig rig;
    rig.prepare();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return rig.completions == 1; }));
    const std::int64_t start = std::int64_t(platform::DispatchTime::nowNs());
    rig.start(start);
    std::uint64_t bytes = 0;
    for (int n = 0; n < 5; ++n) {
        rig.send(start + n * 100'000'000, h264.samples[std::size_t(n)], h264.avcC);
        bytes += std::uint64_t(h264.samples[std::size_t(n)].size());
    }
    ASSERT_TRUE(sessiontest::spinUntil([&] { return rig.recorder->numberOfBytesRecorded() == bytes; }));
    rig.connected.phone->close();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !rig.errors.empty(); }));
    EXPECT_EQ(rig.errors[0].code(), XRRemoteCameraRecorder::kErrorCaptureFailed);
    EXPECT_EQ(rig.errors[0].localizedFailureReason(), QStringLiteral("The remote camera had a failure during capture."));
    EXPECT_EQ(rig.delegate->stops.load(), 1);
    EXPECT_EQ(cameratest::probeVideo(rig.recorder->outputFilePath()).times.size(), 5u);
}

// The file's folder is a full disk: what cannot be written, at the latest the file's end, stops the recording
// with the writer's error, which says the disk is full.
TEST(PhoneRecorder, AFullDiskIsReportedWithTheDiskFullError)
{
    sessiontest::application();
    const EncodedSamples h264 = encodeH264(10, 5);
    PhoneRig rig;
    ASSERT_EQ(::symlink("/dev/full", QFile::encodeName(rig.recorder->outputFilePath()).constData()), 0);
    rig.prepare();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return rig.completions == 1; }));
    ASSERT_TRUE(rig.prepared) << rig.prepareError.description().toStdString();
    const std::int64_t start = std::int64_t(platform::DispatchTime::nowNs());
    rig.start(start);
    for (int n = 0; n < 10; ++n)
        rig.send(start + n * 100'000'000, h264.samples[std::size_t(n)], h264.avcC);
    sessiontest::spinFor(200);
    rig.recorder->stopRecording();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !rig.errors.empty(); }));
    EXPECT_EQ(rig.delegate->stops.load(), 1);
    const platform::Error error = rig.errors.front();
    EXPECT_EQ(error.code(), XRRemoteCameraRecorder::kErrorWriter) << error.description().toStdString();
    const auto underlying = error.userInfo().value(platform::NSUnderlyingErrorKey).value<platform::Error>();
    EXPECT_EQ(underlying.domain(), capture::AVFoundationErrorDomain) << error.description().toStdString();
    EXPECT_EQ(underlying.code(), capture::AVErrorDiskFull) << error.description().toStdString();
}

TEST(PhoneRecorder, APhoneWithoutCameraSettingsHasItsSamplesRefused)
{
    sessiontest::application();
    const EncodedSamples h264 = encodeH264(3, 1);
    PhoneRig rig(false);
    rig.prepare();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return rig.completions == 1; }));
    const std::int64_t start = std::int64_t(platform::DispatchTime::nowNs());
    rig.start(start);
    for (int n = 0; n < 3; ++n)
        rig.send(start + n * 100'000'000, h264.samples[std::size_t(n)], h264.avcC);
    sessiontest::spinFor(200);
    rig.recorder->stopRecording();
    EXPECT_EQ(rig.recorder->numberOfBytesRecorded(), 0u);
    EXPECT_TRUE(rig.errors.empty());
    EXPECT_EQ(rig.delegate->stops.load(), 1);
}

}  // namespace
