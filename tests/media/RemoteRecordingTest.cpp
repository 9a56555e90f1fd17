// A phone beside a real recording: the real screen recorder on a private X server, the recording controller,
// and the link on 127.0.0.1. The phone pairs, sees the recording's state and pictures of its screen, and
// pauses, resumes and stops it.

#include "RemoteTestSupport.h"
#include "tests/common/ScreenRecordingHarness.h"
#include "tests/capture/SessionFakes.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/capture/recorder/XRSessionScreenOptions.h"

#include <QDir>

#include <gtest/gtest.h>

using mediatest::spinUntil;

namespace {

class RemoteRecording : public testing::Test
{
protected:
    void SetUp() override
    {
        mediatest::application();
        testsupport::ScreenRecordingHarness::Options options;
        options.screenSelectionRect = QStringLiteral("{{100, 100}, {960, 540}}");
        // The default area selection records the stored area.
        if (!m_recording.setUp(options))
            GTEST_SKIP() << "Xvfb could not be started";

        XRRemoteController::Services link;
        link.recording = XRRemoteRecordingControl::recordingController(&m_recording.controller());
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
        m_link.reset();
        m_recording.tearDown();
    }

    remotetest::LinkParts m_parts;
    testsupport::ScreenRecordingHarness m_recording;
    std::unique_ptr<XRRemoteController> m_link;
};

}  // namespace

TEST_F(RemoteRecording, APairedPhoneWatchesPausesResumesAndStopsARealRecording)
{
    remotetest::FakePhone phone(QStringLiteral("Ada's iPhone"));
    m_parts.prompt->automaticAnswer = XRRemoteInvitationAnswer::AllowAlways;
    phone.connectTo(m_link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return phone.accepted && !phone.states.empty(); }));
    EXPECT_EQ(phone.states.back()->recordingState(), 0u);

    m_recording.controller().startRecordingSkippingAreaSelection(false, QStringLiteral("Watched"));
    ASSERT_TRUE(spinUntil([&] { return m_recording.controller().recordingHasCapturedMedia(); }, 15000));
    ASSERT_TRUE(spinUntil([&] { return !phone.states.empty() && phone.states.back()->recordingState() == 2; }));
    ASSERT_TRUE(spinUntil([&] { return !phone.thumbnails.empty(); }, 15000));
    EXPECT_EQ(remotetest::jpegSize(phone.thumbnails.front()), QSize(480, 270));

    phone.sendCommand(PLRMessageCommand::Pause);
    ASSERT_TRUE(spinUntil([&] { return m_recording.controller().isPaused() && phone.states.back()->recordingState() == 3; }, 15000));
    phone.sendCommand(PLRMessageCommand::Resume);
    ASSERT_TRUE(spinUntil([&] { return !m_recording.controller().isPaused() && phone.states.back()->recordingState() == 2; }, 15000));
    // The timed state carries the recording's clock.
    ASSERT_TRUE(spinUntil([&] { return phone.states.back()->recordingTimestamp() > 0.5; }, 15000));
    EXPECT_GT(phone.states.back()->recordingByteSize(), 0u);

    phone.sendCommand(PLRMessageCommand::Stop);
    ASSERT_TRUE(spinUntil([&] { return m_recording.ends().size() == 1; }, 30000));
    ASSERT_TRUE(spinUntil([&] { return phone.states.back()->recordingState() == 0; }));
    EXPECT_TRUE(m_link->lastThumbnailData().isEmpty());
    EXPECT_FALSE(m_recording.controller().isRecording());
}
