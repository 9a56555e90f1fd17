// One whole recording through the controller on a private X server: the real screen recorder and input feed,
// fake audio and camera, real clicks and keys sent with XTest. The package it leaves is read back the way the
// library and the export read it.

#include "tests/common/PrivateXServer.h"
#include "SessionFakes.h"

#include "app/capture/session/XRCaptureServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/events/XREventRecorder.h"
#include "app/store/events/XREventStreamer.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/support/XRHostTime.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "platform/KeyCodes.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "tests/common/RecordingRoles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sessiontest;

namespace {

constexpr int kX11KeyA = 38;
constexpr double kRecordingSeconds = 3.0;
constexpr int kFramesPerSecond = 10;

// What the test sent, with the recording time at which it was sent.
struct SentInput {
    double clickTime = -1;
    double rightClickTime = -1;
    double keyTime = -1;
};

// The real screen recorder, whose start fails when the test asks: what it prepared must still be let go.
class ScreenRecorderFailingToStart : public XRSessionScreenRecorder
{
public:
    ScreenRecorderFailingToStart(std::unique_ptr<XRSessionScreenRecorder> real, platform::Error startError)
        : m_real(std::move(real)), m_startError(std::move(startError))
    {
    }
    void setCaptureSession(std::shared_ptr<XRCaptureSession> session) override { m_real->setCaptureSession(session); }
    void setRecordingClock(std::shared_ptr<XRRecordingClock> clock) override { m_real->setRecordingClock(clock); }
    void prepareToRecordWithOptions(std::shared_ptr<XRSessionOptions> options, PrepareCompletion completion) override
    {
        m_real->prepareToRecordWithOptions(std::move(options), std::move(completion));
    }
    bool startRecordingAtHostTime(std::uint64_t, platform::Error* error) override
    {
        return platform::fail(error, m_startError);
    }
    void pauseAtHostTime(std::uint64_t hostTime) override { m_real->pauseAtHostTime(hostTime); }
    void resumeAtHostTime(std::uint64_t hostTime) override { m_real->resumeAtHostTime(hostTime); }
    void stopRecording() override { m_real->stopRecording(); }
    void screenDidChange() override { m_real->screenDidChange(); }
    bool isRecording() const override { return m_real->isRecording(); }
    std::uint64_t numberOfBytesRecorded() const override { return m_real->numberOfBytesRecorded(); }
    std::uint64_t numberOfFramesRecorded() const override { return m_real->numberOfFramesRecorded(); }
    QByteArray colorProfileData() const override { return m_real->colorProfileData(); }
    bool cursorIsInFrames() const override { return m_real->cursorIsInFrames(); }

private:
    std::unique_ptr<XRSessionScreenRecorder> m_real;
    platform::Error m_startError;
};

// The controller with the real screen recorder and input feed on the private X server, fake audio and camera.
// Each recording stops by itself after `m_recordingSeconds`.
class ControllerOnPrivateXServer : public testing::Test
{
protected:
    void setUpRecordings(bool keysWanted)
    {
        if (!m_server.isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        application();
        ASSERT_TRUE(m_folder.isValid());
        platform::UserDefaultsStore& store = isolatedDefaults();
        for (const char* key : {"recordMicrophoneInput", "hideDesktop", "showFloatingRecordingControls",
                                "showCountdownBeforeRecording", "nameMoviesWithTimestamp",
                                "stopRecordingIfLowDiskSpaceAvailable", "showCameraBounds"})
            store.setValue(key, false);
        store.setValue("recordSystemAudio", true);
        store.setValue("recordCameraInput", true);
        store.setValue("chosenCameraDevice", QStringLiteral("fake-camera"));
        store.setValue("moviesFolderPath", moviesFolder());
        store.setValue("captureRate", kFramesPerSecond);
        store.setValue("cameraMode", 0);
        store.setValue("captureScale", 1.0);
        // Global coordinates, y up: on the 1920 × 1080 screen this is X11's (100, 500) to (740, 980).
        store.setValue("screenSelectionRect", QStringLiteral("{{100, 100}, {640, 480}}"));
        XRKeyboardOptions keyboard;
        keyboard.setShowKeyboardEvents(keysWanted);
        XRKeyboardOptions::saveAsUserDefaults(keyboard);

        XRRecordingSession::Services session = XRCaptureServices::sessionServices(
            [this](const platform::Error& error) { m_controller->stopRecordingDueToError(error); });
        session.makeScreenRecorder = [this, real = session.makeScreenRecorder](
                                         const QString& folder, XRRecordingSession::RecorderDelegate delegate)
            -> std::unique_ptr<XRSessionScreenRecorder> {
            std::unique_ptr<XRSessionScreenRecorder> recorder = real(folder, std::move(delegate));
            if (m_screenStartError)
                return std::make_unique<ScreenRecorderFailingToStart>(std::move(recorder), m_screenStartError);
            return recorder;
        };
        session.makeAudioRecorder = [this](const QString&, XRRecordingSession::RecorderDelegate delegate) {
            return std::make_unique<FakeAudioRecorder>(m_audio, std::move(delegate));
        };
        session.makeCameraRecorder = [this](const QString&, const QString&,
                                            XRRecordingSession::RecorderDelegate delegate) {
            return std::make_unique<FakeCameraRecorder>(m_camera, std::move(delegate));
        };
        XRRecordingSession::setServices(session);
        m_savedEventServices = XREventRecorder::services();
        XRCaptureServices::installInputFeed();

        XRRecordingController::Services services;
        // The area selection's part: the stored area, stopped by itself after the recording's time.
        services.interface = std::make_shared<testroles::ScreenSelection>(
            [this](std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> answer) {
                std::static_pointer_cast<XRSessionScreenOptions>(options)->recordingOptions()->setStopRecordingAfter(
                    m_recordingSeconds);
                answer(true);
            });
        services.shell = std::make_shared<testroles::ErrorPresenter>(
            [this](const platform::Error& error) { m_presented.push_back(error); });
        m_controller = std::make_unique<XRRecordingController>(services);
        m_observer = platform::NotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const platform::Notification& n) {
                if (n.name() == XRRecordingDidEndNotification)
                    m_ends.push_back(n.userInfo());
                else if (n.name() == XRDidFinishRecordingMovieNotification)
                    ++m_finishes;
            });
    }

    void TearDown() override
    {
        if (!m_controller)
            return;
        m_controller.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        XRRecordingSession::setServices({});
        XREventRecorder::setServices(m_savedEventServices);
        spinFor(20);
    }

    QString moviesFolder() const { return QDir(m_folder.path()).filePath("Movies"); }
    double recordingTimeNow() const
    {
        return m_controller->currentSession()->clock()->recordingTimeForHostTime(XRCurrentHostTime());
    }

    // Runs the recording and sends the input once the recorders have started.
    SentInput record()
    {
        SentInput sent;
        m_controller->startRecordingSkippingAreaSelection(false, QStringLiteral("End To End"));
        EXPECT_TRUE(spinUntil([&] { return m_controller->recordingHasCapturedMedia(); }, 15000));
        if (!m_controller->recordingHasCapturedMedia())
            return sent;
        spinFor(300);
        // X11 root coordinates inside the recorded area.
        m_server.moveTo(300, 600);
        m_server.sync();
        sent.clickTime = recordingTimeNow();
        m_server.press(1);
        m_server.release(1);
        m_server.sync();
        spinFor(400);
        sent.rightClickTime = recordingTimeNow();
        m_server.press(3);
        m_server.release(3);
        m_server.sync();
        spinFor(400);
        sent.keyTime = recordingTimeNow();
        m_server.tap(kX11KeyA);
        m_server.sync();
        EXPECT_TRUE(spinUntil([&] { return !m_ends.empty(); }, 20000));
        return sent;
    }

    PrivateXServer m_server;
    QTemporaryDir m_folder;
    double m_recordingSeconds = kRecordingSeconds;
    platform::Error m_screenStartError;
    std::vector<platform::Error> m_presented;
    RecorderScript m_audio;
    RecorderScript m_camera;
    XREventRecorder::Services m_savedEventServices;
    std::unique_ptr<XRRecordingController> m_controller;
    platform::ObserverToken m_observer;
    std::vector<QVariantMap> m_ends;
    int m_finishes = 0;
};

class RecordingEndToEnd : public ControllerOnPrivateXServer, public testing::WithParamInterface<bool>
{
protected:
    void SetUp() override { setUpRecordings(GetParam()); }
};

TEST_P(RecordingEndToEnd, ThreeSecondsThroughTheControllerMakeAPackageThatReadsBack)
{
    const bool keysWanted = GetParam();
    const SentInput sent = record();
    ASSERT_EQ(m_ends.size(), 1u);
    EXPECT_TRUE(m_ends[0].value("didRecordVideo").toBool());
    EXPECT_EQ(m_finishes, 1);

    // Listed by the library, in the movies folder, under the asked name.
    const QString package = QDir(moviesFolder()).filePath("End To End.plmovie");
    EXPECT_EQ(m_ends[0].value("movieFolderPath").toString(), package);
    const auto movie = m_ends[0].value("movie").value<std::shared_ptr<XRCapturedMovie>>();
    ASSERT_TRUE(movie);
    EXPECT_EQ(QDir::cleanPath(movie->movieFolderPath()), QDir::cleanPath(package));
    EXPECT_EQ(XRCapturedMovieManager::sharedInstance().capturedMovieWithUUID(movie->identifier()), movie);

    // The info file.
    const QVariantMap info = platform::readPropertyListFile(package + "/Info.plist", nullptr, nullptr).toMap();
    EXPECT_EQ(info.value(XRCapturedMovieUUIDKey).toString(), movie->identifier());
    EXPECT_EQ(info.value(XRCapturedMovieUUIDKey).toString().size(), 36);
    EXPECT_EQ(info.value(XRCapturedMovieCaptureRateKey).toDouble(), kFramesPerSecond);
    EXPECT_EQ(info.value(XRCapturedMovieScaleKey).toDouble(), 1.0);
    EXPECT_EQ(info.value(XRCapturedMovieWidthKey).toInt(), 640);
    EXPECT_EQ(info.value(XRCapturedMovieHeightKey).toInt(), 480);
    // Both sizes are reals in the file, as every reader of it expects.
    QFile infoFile(package + "/Info.plist");
    ASSERT_TRUE(infoFile.open(QIODevice::ReadOnly));
    const QString infoText = QString::fromUtf8(infoFile.readAll());
    EXPECT_TRUE(QRegularExpression(R"(<key>width</key>\s*<real>640(\.0*)?</real>)").match(infoText).hasMatch());
    EXPECT_TRUE(QRegularExpression(R"(<key>height</key>\s*<real>480(\.0*)?</real>)").match(infoText).hasMatch());
    // The end of the recording made the preview image and saved the options.
    EXPECT_TRUE(QFileInfo(package + "/QuickLook/Preview.jpg").size() > 0);
    EXPECT_TRUE(QFileInfo(package + "/Options").size() > 0);
    EXPECT_TRUE(info.value(XRCapturedMovieDateKey).toDateTime().isValid());
    EXPECT_FALSE(info.value(XRCapturedMoviePLVersionKey).toString().isEmpty());
    EXPECT_TRUE(info.value(XRCapturedMovieHasVideoKey).toBool());
    EXPECT_TRUE(info.value(XRCapturedMovieHasAudioKey).toBool());
    EXPECT_TRUE(info.value(XRCapturedMovieIsValidKey).toBool());
    EXPECT_TRUE(info.value(XRCapturedMovieHasMouseEventsKey).toBool());
    EXPECT_TRUE(info.value(XRCapturedMovieHasKeyboardEventsKey).toBool());
    EXPECT_FALSE(info.value(XRCapturedMovieFramesContainCursor).toBool());
    const double duration = info.value(XRCapturedMovieDurationKey).toDouble();
    EXPECT_GT(duration, kRecordingSeconds - 0.5);
    EXPECT_LT(duration, kRecordingSeconds + 0.5);
    const std::uint64_t frames = info.value(XRCapturedMovieNumberOfFramesKey).toULongLong();
    EXPECT_GE(frames, std::uint64_t(kRecordingSeconds * kFramesPerSecond * 0.6));
    EXPECT_LE(frames, std::uint64_t((kRecordingSeconds + 0.5) * kFramesPerSecond));

    // Every frame builds at the recorded size.
    platform::Error error;
    std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(movie, &error);
    ASSERT_TRUE(retriever) << error.description().toStdString();
    EXPECT_EQ(retriever->numberOfFrames(), frames);
    for (std::uint64_t index : {std::uint64_t(0), frames / 2, frames - 1}) {
        SCOPED_TRACE(index);
        const std::shared_ptr<XRRawVideoFrame> frame = retriever->frameAtIndex(index);
        ASSERT_TRUE(frame && frame->pixelBuffer());
        EXPECT_EQ(frame->pixelBuffer()->width(), 640);
        EXPECT_EQ(frame->pixelBuffer()->height(), 480);
        EXPECT_GE(frame->timestamp(), 0.0);
        EXPECT_LE(frame->timestamp(), duration + 1e-6);
    }

    // The fake audio and camera started with the screen, at the clock's start, and were stopped.
    EXPECT_NE(m_audio.startHostTime, 0u);
    EXPECT_EQ(m_audio.startHostTime, m_camera.startHostTime);
    EXPECT_TRUE(m_audio.called("stop"));
    EXPECT_TRUE(m_camera.called("stop"));

    // The events: the clicks and the key at about the times they were sent, where they were sent.
    auto reader = XREventStreamer::createForReading(movie->eventsPath(), package + "/Events.index", &error);
    ASSERT_TRUE(reader) << error.description().toStdString();
    std::vector<XREvent> events;
    while (std::optional<XREvent> event = reader->readEvent())
        events.push_back(*event);
    const auto find = [&](std::uint64_t type) -> const XREvent* {
        for (const XREvent& event : events)
            if (event.type == type)
                return &event;
        return nullptr;
    };
    struct Expected {
        std::uint64_t type;
        double sentAt;
    };
    for (const Expected& e : {Expected{1, sent.clickTime}, Expected{2, sent.clickTime}, Expected{3, sent.rightClickTime},
                              Expected{4, sent.rightClickTime}, Expected{10, sent.keyTime}, Expected{11, sent.keyTime}}) {
        SCOPED_TRACE(e.type);
        const XREvent* event = find(e.type);
        ASSERT_NE(event, nullptr);
        EXPECT_GE(event->timestamp, e.sentAt - 0.05);
        EXPECT_LE(event->timestamp, e.sentAt + 0.5);
        if (XREvent::isMouseEventType(e.type)) {
            EXPECT_EQ(event->absoluteLocation, QPointF(300, 480));
        }
    }
    for (std::size_t i = 1; i < events.size(); ++i)
        EXPECT_LE(events[i - 1].timestamp, events[i].timestamp);
    const XREvent* key = find(10);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->keyCode, platform::VirtualKey::A);
    EXPECT_EQ(key->characters, keysWanted ? QStringLiteral("a") : QString());
}

INSTANTIATE_TEST_SUITE_P(KeyCharacters, RecordingEndToEnd, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Shown") : std::string("NotShown");
                         });

// Each recorder's start made to fail in turn, and the input feed that cannot be installed.
enum class StartFailure { Audio, Camera, Screen, InputFeed };

class RecordingStartFailure : public ControllerOnPrivateXServer, public testing::WithParamInterface<StartFailure>
{
protected:
    void SetUp() override
    {
        m_recordingSeconds = 1.0;
        setUpRecordings(false);
    }

    std::shared_ptr<XRCapturedMovie> movieOfEnd(std::size_t index) const
    {
        return m_ends[index].value("movie").value<std::shared_ptr<XRCapturedMovie>>();
    }
};

// A start that fails ends the recording with one presented error and no package left behind; nothing of it
// runs on after (the pacer of a screen recorder that was prepared but never started reports its stop late), and
// the next recording works. An input feed that cannot be installed only costs the events.
TEST_P(RecordingStartFailure, EndsWithOneErrorAndNoPackageAndTheNextRecordingWorks)
{
    const platform::Error failure = testError(77, "the recorder could not start");
    const XREventRecorder::Services feed = XREventRecorder::services();
    switch (GetParam()) {
    case StartFailure::Audio:
        m_audio.startError = failure;
        break;
    case StartFailure::Camera:
        m_camera.startError = failure;
        break;
    case StartFailure::Screen:
        m_screenStartError = failure;
        break;
    case StartFailure::InputFeed: {
        XREventRecorder::Services refusing = feed;
        refusing.installMonitorHandler = [](platform::Error* error) {
            return platform::fail(error, testError(78, "no input feed"));
        };
        XREventRecorder::setServices(refusing);
        break;
    }
    }

    m_controller->startRecordingSkippingAreaSelection(false, QStringLiteral("First"));
    ASSERT_TRUE(spinUntil([&] { return !m_ends.empty(); }, 20000));
    const QString firstPackage = QDir(moviesFolder()).filePath("First.plmovie");
    if (GetParam() == StartFailure::InputFeed) {
        EXPECT_TRUE(m_ends[0].value("didRecordVideo").toBool());
        EXPECT_TRUE(m_presented.empty());
        const auto movie = movieOfEnd(0);
        ASSERT_TRUE(movie);
        EXPECT_GT(movie->numberOfFrames(), 0u);
        // The event files are there, valid and empty.
        platform::Error error;
        auto reader = XREventStreamer::createForReading(movie->eventsPath(), firstPackage + "/Events.index", &error);
        ASSERT_TRUE(reader) << error.description().toStdString();
        EXPECT_FALSE(reader->readEvent());
        XREventRecorder::setServices(feed);
    } else {
        EXPECT_FALSE(m_ends[0].value("didRecordVideo").toBool());
        ASSERT_EQ(m_presented.size(), 1u);
        EXPECT_EQ(m_presented[0].code(), 77);
        EXPECT_FALSE(QFileInfo::exists(firstPackage));
        EXPECT_EQ(m_finishes, 0);
    }
    // Whatever the failed recording left queued (the late stop of its pacer, the release of its recorders) runs
    // now, with nothing of that recording left to run on.
    spinFor(1000);
    EXPECT_FALSE(m_controller->currentSession());
    EXPECT_FALSE(m_controller->isPreparingToRecord());
    EXPECT_FALSE(m_audio.alive);
    EXPECT_FALSE(m_camera.alive);

    m_audio.startError = platform::Error();
    m_camera.startError = platform::Error();
    m_screenStartError = platform::Error();
    const std::size_t presentedBefore = m_presented.size();
    m_controller->startRecordingSkippingAreaSelection(false, QStringLiteral("Second"));
    ASSERT_TRUE(spinUntil([&] { return m_ends.size() == 2; }, 20000));
    EXPECT_TRUE(m_ends[1].value("didRecordVideo").toBool());
    EXPECT_EQ(m_presented.size(), presentedBefore);
    const auto movie = movieOfEnd(1);
    ASSERT_TRUE(movie);
    EXPECT_EQ(QDir::cleanPath(movie->movieFolderPath()), QDir::cleanPath(QDir(moviesFolder()).filePath("Second.plmovie")));
    EXPECT_GT(movie->numberOfFrames(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Recorders, RecordingStartFailure,
                         testing::Values(StartFailure::Audio, StartFailure::Camera, StartFailure::Screen,
                                         StartFailure::InputFeed),
                         [](const testing::TestParamInfo<StartFailure>& info) {
                             switch (info.param) {
                             case StartFailure::Audio:
                                 return std::string("Audio");
                             case StartFailure::Camera:
                                 return std::string("Camera");
                             case StartFailure::Screen:
                                 return std::string("Screen");
                             case StartFailure::InputFeed:
                                 return std::string("InputFeed");
                             }
                             return std::string("Unknown");
                         });

}  // namespace
