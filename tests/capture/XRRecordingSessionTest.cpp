#include "SessionFakes.h"

#include "app/capture/session/XRRecordingSession.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Bundle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sessiontest;

namespace {

struct Ending {
    int ends = 0;
    bool didRecordVideo = false;
    std::vector<platform::Error> errors;
};

class RecordingDelegate : public XRRecordingSessionDelegate
{
public:
    Ending ending;
    // Releases the session from inside the end report, as the controller does.
    std::shared_ptr<XRRecordingSession>* releaseOnEnd = nullptr;

    void recordingSessionDidStopRecording(XRRecordingSession&, bool didRecordVideo) override
    {
        ++ending.ends;
        ending.didRecordVideo = didRecordVideo;
        if (releaseOnEnd)
            releaseOnEnd->reset();
    }
    void recordingSessionStopDueToError(XRRecordingSession&, const platform::Error& error) override
    {
        ending.errors.push_back(error);
    }
};

class XRRecordingSessionTest : public testing::Test
{
protected:
    void SetUp() override
    {
        application();
        isolatedDefaults().setValue("stopRecordingIfLowDiskSpaceAvailable", false);
        ASSERT_TRUE(m_folder.isValid());
        m_packagePath = m_folder.filePath("Movies/Test.plmovie");
    }
    void TearDown() override
    {
        m_session.reset();
        spinFor(20);  // deferred releases
    }

    // Makes the session with the fakes installed; camera and microphone by name, or none when empty.
    void makeSession(const QString& camera = {}, const QString& microphone = {}, bool systemAudio = false)
    {
        m_fakes.install();
        platform::Error error;
        m_session = XRRecordingSession::create(m_packagePath, m_options, camera, microphone, {}, systemAudio, &error);
        ASSERT_TRUE(m_session) << error.description().toStdString();
        m_session->setDelegate(&m_delegate);
    }

    platform::Error prepare()
    {
        bool done = false;
        platform::Error result;
        m_session->prepareForRecording([&](const platform::Error& error) {
            done = true;
            result = error;
        });
        EXPECT_TRUE(spinUntil([&] { return done; }));
        return result;
    }

    bool start(platform::Error* error = nullptr)
    {
        return m_session->startRecordingAtHostTime(XRCurrentHostTime() + XRConvertSecondsToHostTime(0.01), error);
    }

    QTemporaryDir m_folder;
    QString m_packagePath;
    FakeServices m_fakes;
    std::shared_ptr<FakeOptions> m_options = std::make_shared<FakeOptions>();
    RecordingDelegate m_delegate;
    std::shared_ptr<XRRecordingSession> m_session;
};

TEST_F(XRRecordingSessionTest, CreationMakesThePackageAndItsRecorders)
{
    makeSession();
    EXPECT_TRUE(QFileInfo(m_packagePath).isDir());
    EXPECT_TRUE(QFileInfo(m_packagePath + "/Recording.log").exists());
    EXPECT_EQ(m_session->recordingUUID().size(), 36);
    EXPECT_NE(m_session->audioRecorder(), nullptr);
    EXPECT_NE(m_session->cameraRecorder(), nullptr);
    EXPECT_NE(m_session->eventRecorder(), nullptr);
    EXPECT_EQ(m_session->clock()->startingHostTime(), 0u);
}

// Audio and camera recorders are installed only where the machine has them; the user's settings may still ask
// for them. The preparation must fail with an error, not end the application, and give the screen back.
TEST_F(XRRecordingSessionTest, InputsWithoutTheirRecorderFailThePreparation)
{
    struct Case {
        const char* name;
        QString camera;
        QString microphone;
        bool systemAudio;
    };
    for (const Case& c : {Case{"system audio", {}, {}, true}, Case{"microphone", {}, "mic-1", false},
                          Case{"camera", "cam-1", {}, false}}) {
        SCOPED_TRACE(c.name);
        m_fakes.screen.calls.clear();
        m_fakes.install();
        XRRecordingSession::Services services = XRRecordingSession::services();
        services.makeAudioRecorder = nullptr;
        services.makeCameraRecorder = nullptr;
        XRRecordingSession::setServices(services);
        platform::Error error;
        m_session = XRRecordingSession::create(m_packagePath, m_options, c.camera, c.microphone, {}, c.systemAudio,
                                               &error);
        ASSERT_TRUE(m_session) << error.description().toStdString();
        m_session->setDelegate(&m_delegate);
        EXPECT_FALSE(prepare().isNull());
        m_session->stopRecording();
        EXPECT_TRUE(m_fakes.screen.called("stop"));
        m_session.reset();
        spinFor(20);
    }
}

TEST_F(XRRecordingSessionTest, AFolderThatCannotBeMadeGivesTheMovieFolderError)
{
    QFile blocker(m_folder.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_fakes.install();
    platform::Error error;
    EXPECT_FALSE(XRRecordingSession::create(m_folder.filePath("file/Test.plmovie"), m_options, {}, {}, {}, false,
                                            &error));
    EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(error.code(), -1301);
    EXPECT_EQ(error.localizedDescription(),
              "Tessaro cannot start recording because the recording file could not be created.");
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code(), ENOTDIR);
}

struct PrepareFailure {
    const char* name;
    RecorderScript FakeServices::*failing;
    std::vector<std::string> journal;  // the calls made, ending with the failing one
};

class XRRecordingSessionPrepare : public XRRecordingSessionTest, public testing::WithParamInterface<PrepareFailure>
{
};

TEST_P(XRRecordingSessionPrepare, TheFirstFailureEndsTheChainAndPreparedRecordersAreReleased)
{
    const PrepareFailure& c = GetParam();
    if (c.failing)
        (m_fakes.*c.failing).prepareError = testError(42);
    makeSession("cam-1", "mic-1", true);
    m_fakes.journal.clear();
    const platform::Error error = prepare();
    EXPECT_EQ(m_fakes.journal, c.journal);
    if (c.failing) {
        EXPECT_EQ(error.code(), 42);
    } else {
        EXPECT_TRUE(error.isNull());
    }
    // A session dropped after its preparation gives back what it prepared (the audio route, the camera).
    m_fakes.journal.clear();
    m_session.reset();
    std::vector<std::string> stops;
    for (const auto& call : c.journal)
        if (call == "screen.prepare" || call == "audio.prepareSystemAudio" || call == "camera.prepare")
            stops.push_back(call.substr(0, call.find('.')) + ".stop");
    EXPECT_EQ(m_fakes.journal, stops);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, XRRecordingSessionPrepare,
    testing::Values(
        PrepareFailure{"AllSucceed", nullptr,
                       {"screen.captureSession", "screen.prepare", "audio.prepareSystemAudio", "audio.playthrough",
                        "audio.prepareMicrophone", "camera.prepare"}},
        PrepareFailure{"Screen", &FakeServices::screen, {"screen.captureSession", "screen.prepare"}},
        PrepareFailure{"SystemAudio", &FakeServices::audio,
                       {"screen.captureSession", "screen.prepare", "audio.prepareSystemAudio"}},
        PrepareFailure{"Camera", &FakeServices::camera,
                       {"screen.captureSession", "screen.prepare", "audio.prepareSystemAudio", "audio.playthrough",
                        "audio.prepareMicrophone", "camera.prepare"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XRRecordingSessionTest, StartsInOrderAndEndsWhenEveryStartedRecorderReported)
{
    isolatedDefaults().setValue("stopRecordingIfLowDiskSpaceAvailable", true);
    isolatedDefaults().setValue("diskSpaceMinimumAvailableBytes", 1000);
    m_fakes.screen.frames = 12;
    m_fakes.screen.bytes = 1000;
    m_fakes.camera.bytes = 24;
    m_fakes.screen.reportStop = false;  // a late report
    makeSession("cam-1", "mic-1", false);
    ASSERT_TRUE(prepare().isNull());
    m_fakes.journal.clear();
    ASSERT_TRUE(start());
    EXPECT_EQ(m_fakes.journal, (std::vector<std::string>{"audio.start", "camera.start", "screen.start"}));
    EXPECT_EQ(m_fakes.screen.startHostTime, m_session->clock()->startingHostTime());
    EXPECT_EQ(m_fakes.audio.startHostTime, m_fakes.screen.startHostTime);
    EXPECT_TRUE(m_session->isRecording());
    EXPECT_EQ(m_session->numberOfBytesRecorded(), 1024u);
    EXPECT_EQ(m_fakes.disk.made, 1);
    EXPECT_EQ(m_fakes.disk.minimumBytes, 1000u);
    EXPECT_TRUE(m_fakes.disk.running);

    m_session->stopRecording();
    spinFor(50);
    EXPECT_EQ(m_delegate.ending.ends, 0) << "the screen has not reported yet";
    EXPECT_TRUE(m_session->isRecording());
    m_fakes.screenRecorder->releaseStop();
    ASSERT_TRUE(spinUntil([&] { return m_delegate.ending.ends > 0; }));
    EXPECT_TRUE(m_delegate.ending.didRecordVideo);
    EXPECT_FALSE(m_session->isRecording());
    EXPECT_FALSE(m_fakes.disk.running);
    spinFor(20);
    EXPECT_EQ(m_delegate.ending.ends, 1);
    EXPECT_FALSE(m_fakes.screen.alive) << "recorders are released after the end";
}

TEST_F(XRRecordingSessionTest, WithoutAudioInputsTheAudioRecorderIsNeitherStartedNorStopped)
{
    makeSession();
    ASSERT_TRUE(prepare().isNull());
    ASSERT_TRUE(start());
    m_session->stopRecording();
    ASSERT_TRUE(spinUntil([&] { return m_delegate.ending.ends > 0; }));
    EXPECT_TRUE(m_fakes.audio.calls.empty());
    EXPECT_FALSE(m_fakes.camera.called("start"));
    EXPECT_FALSE(m_fakes.camera.called("stop"));
    EXPECT_FALSE(m_delegate.ending.didRecordVideo) << "no frame was written";
}

struct StartFailure {
    const char* name;
    RecorderScript FakeServices::*failing;
    std::vector<std::string> stopsAfter;  // what the stop that follows stops
};

class XRRecordingSessionStartFailure : public XRRecordingSessionTest,
                                       public testing::WithParamInterface<StartFailure>
{
};

TEST_P(XRRecordingSessionStartFailure, ReturnsTheRecordersErrorAndTheStopEndsWhatStarted)
{
    (m_fakes.*GetParam().failing).startError = testError(7);
    makeSession("cam-1", {}, true);
    ASSERT_TRUE(prepare().isNull());
    platform::Error error;
    EXPECT_FALSE(start(&error));
    EXPECT_EQ(error.code(), 7);
    m_fakes.journal.clear();
    m_session->stopRecording();
    EXPECT_EQ(m_fakes.journal, GetParam().stopsAfter);
    ASSERT_TRUE(spinUntil([&] { return m_delegate.ending.ends > 0; }));
    EXPECT_FALSE(m_delegate.ending.didRecordVideo);
}

INSTANTIATE_TEST_SUITE_P(
    Recorders, XRRecordingSessionStartFailure,
    testing::Values(
        // Nothing started: the prepared recorders are still stopped, so the audio route is given back.
        StartFailure{"Audio", &FakeServices::audio, {"screen.stop", "audio.stop", "camera.stop"}},
        StartFailure{"Camera", &FakeServices::camera, {"audio.stop", "screen.stop", "camera.stop"}},
        StartFailure{"Screen", &FakeServices::screen, {"audio.stop", "camera.stop", "screen.stop"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XRRecordingSessionTest, AStopBeforeTheStartReportsTheEndAtOnceWithoutVideo)
{
    makeSession("cam-1", {}, true);
    ASSERT_TRUE(prepare().isNull());
    std::shared_ptr<XRRecordingSession> held = m_session;
    m_delegate.releaseOnEnd = &m_session;  // the delegate drops its reference inside the report
    held->stopRecording();
    EXPECT_EQ(m_delegate.ending.ends, 1);
    EXPECT_FALSE(m_delegate.ending.didRecordVideo);
    EXPECT_FALSE(m_session);
    EXPECT_TRUE(m_fakes.audio.called("stop"));
    EXPECT_TRUE(m_fakes.camera.called("stop"));
    held->stopRecording();  // a second stop changes nothing
    held.reset();
    spinFor(30);
    EXPECT_EQ(m_delegate.ending.ends, 1);
}

TEST_F(XRRecordingSessionTest, ReportsArrivingInsideTheStopCallAndTwiceEndItOnce)
{
    m_fakes.screen.reportSynchronously = true;
    m_fakes.screen.frames = 1;
    makeSession({}, {}, true);
    ASSERT_TRUE(prepare().isNull());
    ASSERT_TRUE(start());
    m_session->stopRecording();
    EXPECT_EQ(m_delegate.ending.ends, 0) << "reports are handled in a later turn of the main queue";
    ASSERT_TRUE(spinUntil([&] { return m_delegate.ending.ends > 0; }));
    spinFor(30);
    EXPECT_EQ(m_delegate.ending.ends, 1);
    EXPECT_TRUE(m_delegate.ending.didRecordVideo);
}

TEST_F(XRRecordingSessionTest, PauseAndResumeReachEveryRecorderAndTheClock)
{
    makeSession({}, "mic-1");
    ASSERT_TRUE(prepare().isNull());
    const std::uint64_t t0 = XRCurrentHostTime();
    ASSERT_TRUE(m_session->startRecordingAtHostTime(t0, nullptr));
    const std::uint64_t pauseAt = t0 + XRConvertSecondsToHostTime(10);
    const std::uint64_t resumeAt = t0 + XRConvertSecondsToHostTime(15);
    m_session->pauseAtHostTime(pauseAt);
    m_session->resumeAtHostTime(resumeAt);
    for (RecorderScript* script : {&m_fakes.screen, &m_fakes.audio})
        EXPECT_TRUE(script->called("pause") && script->called("resume")) << script->name;
    EXPECT_TRUE(m_fakes.camera.called("pause")) << "paused whether or not it started";
    EXPECT_EQ(m_fakes.screen.pauseHostTime, pauseAt);
    EXPECT_EQ(m_fakes.audio.resumeHostTime, resumeAt);
    EXPECT_NEAR(m_session->clock()->recordingTimeForHostTime(t0 + XRConvertSecondsToHostTime(20)), 15.0, 1e-6);
}

TEST_F(XRRecordingSessionTest, WatchersAskTheControllerToStop)
{
    isolatedDefaults().setValue("stopRecordingIfLowDiskSpaceAvailable", true);
    isolatedDefaults().setValue("diskSpaceMinimumAvailableBytes", 5);
    m_fakes.folderCheckIntervalMs = 20;
    makeSession();
    ASSERT_TRUE(prepare().isNull());
    ASSERT_TRUE(start());

    ASSERT_TRUE(m_fakes.willSleep);
    m_fakes.willSleep();
    ASSERT_EQ(m_delegate.ending.errors.size(), 1u);
    EXPECT_EQ(m_delegate.ending.errors[0].code(), -2601);
    EXPECT_EQ(m_delegate.ending.errors[0].userInfo().value("email"), QVariant(false));

    ASSERT_TRUE(m_fakes.disk.lowDiskSpace);
    m_fakes.disk.lowDiskSpace();
    ASSERT_EQ(m_delegate.ending.errors.size(), 2u);
    EXPECT_EQ(m_delegate.ending.errors[1].code(), -1302);

    ASSERT_TRUE(QDir(m_packagePath).removeRecursively());
    ASSERT_TRUE(spinUntil([&] { return m_delegate.ending.errors.size() > 2; }));
    EXPECT_EQ(m_delegate.ending.errors[2].code(), -1301);
    EXPECT_EQ(m_delegate.ending.errors[2].localizedDescription(),
              "Tessaro stopped recording because the recording file was deleted by another application.");

    m_session->stopRecording();
    ASSERT_TRUE(spinUntil([&] { return m_delegate.ending.ends > 0; }));
    EXPECT_FALSE(m_fakes.willSleep) << "the sleep watch ends with the recording";
}

TEST_F(XRRecordingSessionTest, NoDiskCheckerWhenTheCheckIsOffOrTheMinimumIsNotPositive)
{
    for (const auto& [on, minimum] : {std::pair{false, 1000}, std::pair{true, 0}, std::pair{true, -5}}) {
        isolatedDefaults().setValue("stopRecordingIfLowDiskSpaceAvailable", on);
        isolatedDefaults().setValue("diskSpaceMinimumAvailableBytes", minimum);
        m_fakes.disk.made = 0;
        makeSession();
        EXPECT_EQ(m_fakes.disk.made, 0) << on << " " << minimum;
        m_session.reset();
        QDir(m_packagePath).removeRecursively();
    }
}

TEST_F(XRRecordingSessionTest, TheFollowCameraMovesTheCaptureAreaOnlyWhenFollowing)
{
    m_options->captureRect = QRectF(0, 0, 200, 100);
    m_options->screen = QRectF(0, 0, 1000, 800);
    m_fakes.mouse = QPointF(900, 700);
    makeSession();
    ASSERT_TRUE(prepare().isNull());
    ASSERT_TRUE(start());
    m_session->updateMovieBounds();
    EXPECT_EQ(m_options->globalCaptureRect(), QRectF(0, 0, 200, 100)) << "a fixed area stays";
    // The status timer calls this at every tick; a fixed area asks where the pointer is once, not each time.
    const int queries = m_fakes.mouseQueries;
    for (int tick = 0; tick < 30; ++tick)
        m_session->updateMovieBounds();
    EXPECT_EQ(m_fakes.mouseQueries, queries);
    EXPECT_EQ(m_options->globalCaptureRect(), QRectF(0, 0, 200, 100));

    m_options->initialMode = m_options->mode = 4;  // follow
    m_session = nullptr;
    QDir(m_packagePath).removeRecursively();
    makeSession();
    ASSERT_TRUE(prepare().isNull());
    ASSERT_TRUE(start());
    const int queriesBefore = m_fakes.mouseQueries;
    m_session->updateMovieBounds();
    m_session->updateMovieBounds();
    EXPECT_EQ(m_fakes.mouseQueries, queriesBefore + 2) << "a following area asks at every tick";
    const QRectF moved = m_options->globalCaptureRect();
    EXPECT_EQ(moved.size(), QSizeF(200, 100));
    EXPECT_TRUE(moved.contains(m_fakes.mouse)) << moved.x() << "," << moved.y();
    m_session->moveCursorToSuitCamera();
    EXPECT_EQ(m_fakes.warps.size(), 1u);
}

}  // namespace
