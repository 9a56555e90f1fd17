// A phone beside a real recording: the real screen recorder on a private X server, the recording controller,
// and the link on 127.0.0.1. The phone pairs, sees the recording's state and pictures of its screen, and
// pauses, resumes and stops it.

#include "RemoteTestSupport.h"
#include "tests/common/PrivateXServer.h"
#include "tests/capture/SessionFakes.h"

#include "app/capture/session/XRCaptureServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "app/store/events/XREventRecorder.h"

#include <QDir>

#include <gtest/gtest.h>

using mediatest::spinUntil;

namespace {

class RemoteRecording : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_xserver.isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        mediatest::application();
        ASSERT_TRUE(m_folder.isValid());
        platform::UserDefaultsStore& store = sessiontest::isolatedDefaults();
        for (const char* key : {"hideDesktop", "showFloatingRecordingControls", "showCountdownBeforeRecording",
                                "nameMoviesWithTimestamp", "stopRecordingIfLowDiskSpaceAvailable", "showCameraBounds",
                                "recordCameraInput", "recordSystemAudio", "recordMicrophoneInput"})
            store.setValue(key, false);
        store.setValue("moviesFolderPath", QDir(m_folder.path()).filePath("Movies"));
        store.setValue("captureRate", 10);
        store.setValue("cameraMode", 0);
        store.setValue("captureScale", 1.0);
        store.setValue("screenSelectionRect", QStringLiteral("{{100, 100}, {960, 540}}"));

        XRRecordingSession::setServices(XRCaptureServices::sessionServices(
            [this](const platform::Error& error) { m_controller->stopRecordingDueToError(error); }));
        m_savedEventServices = XREventRecorder::services();
        XRCaptureServices::installInputFeed();
        // The default area selection records the stored area.
        m_controller = std::make_unique<XRRecordingController>(XRRecordingController::Services());
        m_observer = platform::NotificationCenter::defaultCenter().addObserver(
            XRRecordingDidEndNotification, nullptr, [this](const platform::Notification&) { ++m_ends; });

        XRRemoteController::Services link;
        link.recording = XRRemoteRecordingControl::recordingController(m_controller.get());
        link.defaults = m_parts.defaults.get();
        link.makeAdvertiser = [] { return std::make_unique<remotetest::RememberingAdvertiser>(
                                       std::make_shared<remotetest::RememberingAdvertiser::Log>()); };
        link.listenAddress = QHostAddress::LocalHost;
        link.identityKeyPath = m_parts.folder.filePath(QStringLiteral("identity"));
        link.hostName = QStringLiteral("Recording Computer");
        m_link = std::make_unique<XRRemoteController>(link);
        m_link->setInvitationPrompt(m_parts.prompt);
        m_link->installThumbnailHook();
        m_link->setEnabled(true);
    }

    void TearDown() override
    {
        if (!m_controller)
            return;
        m_link.reset();
        m_controller.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        XRRecordingSession::setServices({});
        XREventRecorder::setServices(m_savedEventServices);
        sessiontest::spinFor(20);
    }

    PrivateXServer m_xserver;
    QTemporaryDir m_folder;
    remotetest::LinkParts m_parts;
    XREventRecorder::Services m_savedEventServices;
    std::unique_ptr<XRRecordingController> m_controller;
    std::unique_ptr<XRRemoteController> m_link;
    platform::ObserverToken m_observer;
    int m_ends = 0;
};

}  // namespace

TEST_F(RemoteRecording, APairedPhoneWatchesPausesResumesAndStopsARealRecording)
{
    remotetest::FakePhone phone(QStringLiteral("Ada's iPhone"));
    m_parts.prompt->automaticAnswer = XRRemoteInvitationAnswer::AllowAlways;
    phone.connectTo(m_link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return phone.accepted && !phone.states.empty(); }));
    EXPECT_EQ(phone.states.back()->recordingState(), 0u);

    m_controller->startRecordingSkippingAreaSelection(false, QStringLiteral("Watched"));
    ASSERT_TRUE(spinUntil([&] { return m_controller->recordingHasCapturedMedia(); }, 15000));
    ASSERT_TRUE(spinUntil([&] { return !phone.states.empty() && phone.states.back()->recordingState() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return !phone.thumbnails.empty(); }, 15000));
    EXPECT_EQ(remotetest::jpegSize(phone.thumbnails.front()), QSize(480, 270));

    phone.sendCommand(PLRMessageCommand::Pause);
    ASSERT_TRUE(spinUntil([&] { return m_controller->isPaused() && phone.states.back()->recordingState() == 3; }, 15000));
    phone.sendCommand(PLRMessageCommand::Resume);
    ASSERT_TRUE(spinUntil([&] { return !m_controller->isPaused() && phone.states.back()->recordingState() == 2; }, 15000));
    // The timed state carries the recording's clock.
    ASSERT_TRUE(spinUntil([&] { return phone.states.back()->recordingTimestamp() > 0.5; }, 15000));
    EXPECT_GT(phone.states.back()->recordingByteSize(), 0u);

    phone.sendCommand(PLRMessageCommand::Stop);
    ASSERT_TRUE(spinUntil([&] { return m_ends == 1; }, 30000));
    ASSERT_TRUE(spinUntil([&] { return phone.states.back()->recordingState() == 0; }));
    EXPECT_TRUE(m_link->lastThumbnailData().isEmpty());
    EXPECT_FALSE(m_controller->isRecording());
}
