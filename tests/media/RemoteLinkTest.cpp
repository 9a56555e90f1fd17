// The phone link against fake phones that speak our transport over TCP on 127.0.0.1, with a clock moved by hand.

#include "RemoteTestSupport.h"

#include "app/capture/session/XRRecordingController.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QtEndian>

using remotetest::FakePhone;
using remotetest::LinkParts;
using mediatest::spinUntil;

namespace {

class RemoteLink : public testing::Test
{
protected:
    void SetUp() override { link = parts.makeLink(); }

    // A phone let in (allowed once through the question), connected and past its first update.
    std::unique_ptr<FakePhone> connectedPhone(const QString& name = QStringLiteral("Ada's iPhone"))
    {
        auto phone = std::make_unique<FakePhone>(name);
        parts.prompt->automaticAnswer = XRRemoteInvitationAnswer::AllowOnce;
        phone->connectTo(link->listeningPort());
        EXPECT_TRUE(spinUntil([&] { return statusOf(*phone) == PLRRemotePeer::Connected && phone->accepted; }));
        parts.prompt->automaticAnswer.reset();
        return phone;
    }

    std::optional<PLRRemotePeer::Status> statusOf(const FakePhone& phone) const
    {
        const auto peer = link->remotePeerWithPeerID(phone.peerID());
        return peer ? std::optional(peer->status()) : std::nullopt;
    }

    void rememberAlways(const FakePhone& phone)
    {
        std::vector<PLRPeerIDRef> known{phone.peerID()};
        parts.defaults->setValue(XRRemoteController::kKnownPeersKey, PLRPeerID::archivedSet(known));
        link = parts.makeLink();
    }

    LinkParts parts;
    std::unique_ptr<XRRemoteController> link;
};

}  // namespace

TEST_F(RemoteLink, AdvertisesOnlyWhileEnabled)
{
    link->setEnabled(false);
    EXPECT_EQ(parts.advertiser->stops, 1);
    link = parts.makeLink(false);
    EXPECT_FALSE(link->advertising());
    EXPECT_EQ(link->listeningPort(), 0);
    EXPECT_EQ(parts.advertiser->starts, 1);  // the fixture's first link, before it was switched off

    link->setEnabled(true);
    ASSERT_TRUE(link->advertising());
    ASSERT_NE(link->listeningPort(), 0);
    EXPECT_EQ(parts.advertiser->starts, 2);
    EXPECT_EQ(parts.advertiser->port, link->listeningPort());
    EXPECT_EQ(parts.advertiser->name, QStringLiteral("Test Computer"));
    const remotetest::RememberingAdvertiser::TxtRecord txt{{QStringLiteral("tessaroVersion"), QStringLiteral("4711")},
                                                           {QStringLiteral("modelIdentifier"), QStringLiteral("TestBoard 1.0")}};
    EXPECT_EQ(parts.advertiser->txt, txt);
    EXPECT_TRUE(parts.defaults->boolForKey(XRRemoteController::kEnabledKey));

    // A phone connected before the switch goes off stays; a new one cannot reach us.
    auto phone = connectedPhone();
    link->setEnabled(false);
    EXPECT_FALSE(link->advertising());
    EXPECT_EQ(link->listeningPort(), 0);
    parts.clock->advance(0.25);
    EXPECT_TRUE(spinUntil([&] { return !phone->states.empty(); }));
    EXPECT_EQ(statusOf(*phone), PLRRemotePeer::Connected);
}

TEST_F(RemoteLink, KeepsOneIdentityAcrossLaunches)
{
    const PLRPeerIDRef first = link->localPeerID();
    ASSERT_TRUE(first);
    link.reset();
    link = parts.makeLink();
    EXPECT_TRUE(samePeerID(link->localPeerID(), first));
    EXPECT_EQ(link->localPeerID()->displayName(), QStringLiteral("Test Computer"));
    // The secret stays out of the defaults, in a file only this user reads.
    const QFileInfo keyFile(parts.folder.filePath(QStringLiteral("identity")));
    EXPECT_EQ(keyFile.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    EXPECT_EQ(link->localPeerID()->publicKey().size(), 32);
}

TEST_F(RemoteLink, KnownPhoneIsAcceptedWithoutAQuestion)
{
    FakePhone phone(QStringLiteral("Ada's iPhone"));
    rememberAlways(phone);
    ASSERT_EQ(statusOf(phone), PLRRemotePeer::NotConnected);

    phone.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return statusOf(phone) == PLRRemotePeer::Connected && phone.accepted; }));
    EXPECT_TRUE(phone.accepted);
    EXPECT_TRUE(parts.prompt->questions.empty());
    EXPECT_EQ(link->remotePeerWithPeerID(phone.peerID())->modelIdentifier(), QStringLiteral("iPhone14,2"));

    // The first state comes a quarter of a second after the connection, not before.
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(phone.states.empty());
    parts.clock->advance(0.25);
    ASSERT_TRUE(spinUntil([&] { return phone.states.size() == 1; }));
    EXPECT_EQ(phone.states[0]->recordingState(), 0u);

    // Leaving keeps a known phone in the list, not connected.
    phone.channel()->close(QStringLiteral("test"));
    ASSERT_TRUE(spinUntil([&] { return statusOf(phone) == PLRRemotePeer::NotConnected; }));
}

TEST_F(RemoteLink, SameNameWithAnotherKeyIsAnUnknownPhone)
{
    FakePhone known(QStringLiteral("Ada's iPhone"));
    rememberAlways(known);
    FakePhone impostor(QStringLiteral("Ada's iPhone"));
    impostor.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return parts.prompt->isOpen(); }));
    EXPECT_EQ(statusOf(impostor), PLRRemotePeer::Requesting);
    EXPECT_FALSE(impostor.accepted);

    // Its commands are not obeyed while it waits.
    parts.recording->recording = true;
    impostor.sendCommand(PLRMessageCommand::Stop);
    spinUntil([] { return false; }, 200);
    EXPECT_TRUE(parts.recording->calls.empty());
}

namespace {

struct AnswerCase {
    const char* name;
    XRRemoteInvitationAnswer answer;
    bool accepted;
    bool remembered;
};

class RemoteLinkAnswers : public RemoteLink, public testing::WithParamInterface<AnswerCase>
{
};

}  // namespace

TEST_P(RemoteLinkAnswers, TheUsersAnswerDecides)
{
    FakePhone phone(QStringLiteral("Grace's iPad"));
    phone.connectTo(link->listeningPort(), FakePhone::modelContext(QStringLiteral("iPad8,1")));
    ASSERT_TRUE(spinUntil([&] { return parts.prompt->isOpen(); }));
    ASSERT_EQ(parts.prompt->questions.size(), 1u);
    const XRRemoteInvitationQuestion question = parts.prompt->questions[0];
    EXPECT_EQ(question.message,
              QStringLiteral("Tessaro Remote on Grace's iPad would like to connect to Tessaro on your computer."));
    EXPECT_EQ(question.pairingCode.size(), 6);
    EXPECT_EQ(question.pairingCode, phone.pairingCode());
    EXPECT_EQ(statusOf(phone), PLRRemotePeer::Requesting);
    EXPECT_EQ(link->remotePeerWithPeerID(phone.peerID())->modelIdentifier(), QStringLiteral("iPad8,1"));

    parts.prompt->answer(GetParam().answer);
    if (GetParam().answer == XRRemoteInvitationAnswer::Ignore) {
        // Nothing until the invitation expires; then it is declined.
        spinUntil([] { return false; }, 100);
        EXPECT_EQ(statusOf(phone), PLRRemotePeer::Requesting);
        parts.clock->advance(9.9);
        EXPECT_EQ(statusOf(phone), PLRRemotePeer::Requesting);
        parts.clock->advance(0.2);
    }
    if (GetParam().accepted) {
        ASSERT_TRUE(spinUntil([&] { return statusOf(phone) == PLRRemotePeer::Connected && phone.accepted; }));
        EXPECT_TRUE(phone.accepted);
    } else {
        ASSERT_TRUE(spinUntil([&] { return phone.closed; }));
        EXPECT_TRUE(phone.declined);
        EXPECT_FALSE(statusOf(phone));
    }
    const bool known = std::any_of(link->knownPeerIDs().begin(), link->knownPeerIDs().end(),
                                   [&](const PLRPeerIDRef& id) { return samePeerID(id, phone.peerID()); });
    EXPECT_EQ(known, GetParam().remembered);
    // What is remembered is what the next launch knows.
    link.reset();
    link = parts.makeLink();
    EXPECT_EQ(bool(statusOf(phone)), GetParam().remembered);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RemoteLinkAnswers,
    testing::Values(AnswerCase{"Deny", XRRemoteInvitationAnswer::Deny, false, false},
                    AnswerCase{"AllowOnce", XRRemoteInvitationAnswer::AllowOnce, true, false},
                    AnswerCase{"AllowAlways", XRRemoteInvitationAnswer::AllowAlways, true, true},
                    AnswerCase{"IgnoreThenExpiry", XRRemoteInvitationAnswer::Ignore, false, false}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(RemoteLink, ExpiryClosesTheOpenQuestionAsDeclined)
{
    FakePhone phone(QStringLiteral("Grace's iPad"));
    phone.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return parts.prompt->isOpen(); }));
    parts.clock->advance(10.5);
    EXPECT_FALSE(parts.prompt->isOpen());
    EXPECT_EQ(parts.prompt->closes, 1);
    ASSERT_TRUE(spinUntil([&] { return phone.closed; }));
    EXPECT_TRUE(phone.declined);
    EXPECT_FALSE(statusOf(phone));
}

TEST_F(RemoteLink, ASecondInvitationDeclinesTheFirstAndAsksAgain)
{
    const PLRIdentityKey key = PLRIdentityKey::generate();
    FakePhone first(QStringLiteral("Ada's iPhone"), key);
    first.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return parts.prompt->isOpen(); }));

    FakePhone second(QStringLiteral("Ada's iPhone"), key);
    second.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return first.closed && parts.prompt->questions.size() == 2; }));
    EXPECT_TRUE(first.declined) << qPrintable(first.closeReason);
    EXPECT_EQ(parts.prompt->closes, 1);
    EXPECT_EQ(parts.prompt->questions[1].pairingCode, second.pairingCode());
    ASSERT_TRUE(parts.prompt->isOpen());
    EXPECT_EQ(statusOf(second), PLRRemotePeer::Requesting);

    parts.prompt->answer(XRRemoteInvitationAnswer::AllowOnce);
    ASSERT_TRUE(spinUntil([&] { return statusOf(second) == PLRRemotePeer::Connected && second.accepted; }));
    EXPECT_TRUE(second.accepted);
    // The older invitation's expiry no longer counts.
    parts.clock->advance(11);
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(statusOf(second), PLRRemotePeer::Connected);
    EXPECT_FALSE(second.closed);
}

TEST_F(RemoteLink, QuestionsForTwoPhonesComeOneAfterTheOther)
{
    FakePhone ada(QStringLiteral("Ada's iPhone"));
    FakePhone grace(QStringLiteral("Grace's iPad"));
    ada.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return parts.prompt->isOpen(); }));
    grace.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return statusOf(grace) == PLRRemotePeer::Requesting; }));
    EXPECT_EQ(parts.prompt->questions.size(), 1u);

    parts.prompt->answer(XRRemoteInvitationAnswer::Deny);
    ASSERT_TRUE(spinUntil([&] { return parts.prompt->questions.size() == 2 && parts.prompt->isOpen(); }));
    EXPECT_EQ(parts.prompt->questions[1].peerName, QStringLiteral("Grace's iPad"));
    parts.prompt->answer(XRRemoteInvitationAnswer::AllowOnce);
    ASSERT_TRUE(spinUntil([&] { return statusOf(grace) == PLRRemotePeer::Connected && ada.closed; }));
}

TEST_F(RemoteLink, DenyForARememberedPhoneNotConnectedForgetsIt)
{
    FakePhone phone(QStringLiteral("Ada's iPhone"));
    rememberAlways(phone);
    const auto peer = link->remotePeerWithPeerID(phone.peerID());
    ASSERT_TRUE(peer);
    link->denyPeer(peer);
    EXPECT_FALSE(statusOf(phone));
    EXPECT_TRUE(link->knownPeerIDs().empty());
    link.reset();
    link = parts.makeLink();
    EXPECT_FALSE(statusOf(phone));

    // Asked again next time.
    phone.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return parts.prompt->isOpen(); }));
}

TEST_F(RemoteLink, DenyDoesNothingToAConnectedPhone)
{
    auto phone = connectedPhone();
    link->denyPeer(link->remotePeerWithPeerID(phone->peerID()));
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(statusOf(*phone), PLRRemotePeer::Connected);
    EXPECT_FALSE(phone->closed);
}

namespace {

struct CommandCase {
    const char* name;
    bool recording, paused, countingDown, awaiting;
    std::uint64_t command;
    const char* expected;  // empty: nothing happens
};

class RemoteLinkCommands : public RemoteLink, public testing::WithParamInterface<CommandCase>
{
};

}  // namespace

TEST_P(RemoteLinkCommands, FollowTheCommandTable)
{
    auto phone = connectedPhone();
    const CommandCase& c = GetParam();
    auto& recording = *parts.recording;
    recording.recording = c.recording;
    recording.paused = c.paused;
    recording.countingDown = c.countingDown;
    recording.awaiting = c.awaiting;
    phone->sendCommand(c.command);
    // A marker command after it: once it is through, the first has been handled.
    recording.calls.clear();
    phone->sendCommand(PLRMessageCommand::Stop);
    const bool markerActs = c.recording || c.countingDown;
    if (markerActs) {
        ASSERT_TRUE(spinUntil([&] { return !recording.calls.empty() && recording.calls.back() == "stop"; }));
        recording.calls.pop_back();
    } else {
        spinUntil([] { return false; }, 200);
    }
    const std::vector<std::string> expected = *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{};
    EXPECT_EQ(recording.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RemoteLinkCommands,
    testing::Values(CommandCase{"StartReleasesAWaitingStart", false, false, false, true, 1, "start"},
                    CommandCase{"StartWithoutAWaitingStart", false, false, false, false, 1, ""},
                    CommandCase{"StartWhileRecording", true, false, false, true, 1, ""},
                    CommandCase{"StopWhileRecording", true, false, false, false, 2, "stop"},
                    CommandCase{"StopDuringTheCountdown", true, false, true, false, 2, "stop"},
                    CommandCase{"StopWhileIdle", false, false, false, false, 2, ""},
                    CommandCase{"PauseWhileRecording", true, false, false, false, 3, "pause"},
                    CommandCase{"PauseWhilePaused", true, true, false, false, 3, ""},
                    CommandCase{"ResumeWhilePaused", true, true, false, false, 4, "resume"},
                    CommandCase{"ResumeWhileRecording", true, false, false, false, 4, ""},
                    CommandCase{"UnknownCommand", true, true, false, true, 7, ""}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(RemoteLink, CommandsFromAPhoneNeverAllowedAreIgnored)
{
    FakePhone phone(QStringLiteral("Mallory's iPhone"));
    phone.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return parts.prompt->isOpen(); }));
    parts.recording->recording = true;
    for (std::uint64_t id : {2, 3})
        phone.sendCommand(id);
    parts.prompt->answer(XRRemoteInvitationAnswer::Deny);
    ASSERT_TRUE(spinUntil([&] { return phone.closed; }));
    EXPECT_TRUE(parts.recording->calls.empty());
}

TEST_F(RemoteLink, StateGoesOutAtEachChangeAndEveryThreeSecondsWhileRecording)
{
    auto phone = connectedPhone();
    parts.clock->advance(0.25);
    ASSERT_TRUE(spinUntil([&] { return phone->states.size() == 1; }));

    parts.clock->advance(3.0);  // not recording: no timed update
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(phone->states.size(), 1u);

    parts.recording->recording = true;
    platform::NotificationCenter::defaultCenter().post(XRRecordingStartedNotification);
    ASSERT_TRUE(spinUntil([&] { return phone->states.size() == 2; }));
    EXPECT_EQ(phone->states[1]->recordingState(), 2u);
    EXPECT_DOUBLE_EQ(phone->states[1]->recordingTimestamp(), 30.0);
    EXPECT_DOUBLE_EQ(phone->states[1]->recordingTimestampRelativeTo(), parts.clock->now() - 30.0);
    EXPECT_EQ(phone->states[1]->recordingByteSize(), 1'000'000u);

    parts.clock->advance(3.0);
    ASSERT_TRUE(spinUntil([&] { return phone->states.size() == 3; }));
    parts.recording->paused = true;
    platform::NotificationCenter::defaultCenter().post(XRRecordingPausedNotification);
    ASSERT_TRUE(spinUntil([&] { return phone->states.size() == 4; }));
    EXPECT_EQ(phone->states[3]->recordingState(), 3u);
}

namespace {

struct SizeCase {
    int width, height;
    int expectedWidth, expectedHeight;
};

class RemoteThumbnailSize : public testing::TestWithParam<SizeCase>
{
};

}  // namespace

TEST_P(RemoteThumbnailSize, FitsIn480By300)
{
    const SizeCase& c = GetParam();
    EXPECT_EQ(XRRemoteThumbnailer::thumbnailSize(c.width, c.height), QSize(c.expectedWidth, c.expectedHeight));
    XRRemoteThumbnailer thumbnailer;
    const QByteArray jpeg = thumbnailer.makeThumbnail(remotetest::frame(c.width, c.height));
    EXPECT_EQ(remotetest::jpegSize(jpeg), QSize(c.expectedWidth, c.expectedHeight));
}

INSTANTIATE_TEST_SUITE_P(Sizes, RemoteThumbnailSize,
                         testing::Values(SizeCase{1920, 1080, 480, 270}, SizeCase{1080, 1920, 168, 300},
                                         SizeCase{2560, 1600, 480, 300}, SizeCase{400, 200, 400, 200},
                                         SizeCase{480, 300, 480, 300}, SizeCase{3000, 100, 480, 16}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

TEST_F(RemoteLink, ThumbnailsGoToConnectedPhonesAtMostEveryThreeSeconds)
{
    // Without a phone the frame is not even looked at.
    parts.recording->recording = true;
    link->updateRemoteThumbnailWithPixelBuffer(remotetest::frame(1920, 1080), 0.0);
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(link->lastThumbnailData().isEmpty());

    auto phone = connectedPhone();
    parts.clock->advance(0.25);
    ASSERT_TRUE(spinUntil([&] { return phone->states.size() == 1; }));
    link->updateRemoteThumbnailWithPixelBuffer(remotetest::frame(1920, 1080), 1.0);
    ASSERT_TRUE(spinUntil([&] { return phone->thumbnails.size() == 1; }));
    EXPECT_EQ(remotetest::jpegSize(phone->thumbnails[0]), QSize(480, 270));

    parts.clock->advance(2.9);
    link->updateRemoteThumbnailWithPixelBuffer(remotetest::frame(1080, 1920), 2.0);
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(phone->thumbnails.size(), 1u);
    parts.clock->advance(0.1);
    link->updateRemoteThumbnailWithPixelBuffer(remotetest::frame(1080, 1920), 3.0);
    ASSERT_TRUE(spinUntil([&] { return phone->thumbnails.size() == 2; }));
    EXPECT_EQ(remotetest::jpegSize(phone->thumbnails[1]), QSize(168, 300));

    // A phone that connects during the recording gets the last picture with its first state.
    auto late = connectedPhone(QStringLiteral("Grace's iPad"));
    parts.clock->advance(0.25);
    ASSERT_TRUE(spinUntil([&] { return late->states.size() == 1 && late->thumbnails.size() == 1; }));
    EXPECT_EQ(late->thumbnails[0], phone->thumbnails[1]);
}

TEST_F(RemoteLink, NoPictureOfAStoppedRecording)
{
    auto phone = connectedPhone();
    parts.recording->recording = true;
    link->updateRemoteThumbnailWithPixelBuffer(remotetest::frame(1920, 1080), 1.0);
    ASSERT_TRUE(spinUntil([&] { return phone->thumbnails.size() == 1; }));

    parts.recording->recording = false;
    platform::NotificationCenter::defaultCenter().post(XRRecordingStoppedNotification);
    ASSERT_TRUE(spinUntil([&] { return link->lastThumbnailData().isEmpty(); }));

    // A frame offered as the recording stops is thrown away, even when it is finished after the stop.
    parts.clock->advance(3.0);
    link->updateRemoteThumbnailWithPixelBuffer(remotetest::frame(1920, 1080), 2.0);
    platform::NotificationCenter::defaultCenter().post(XRRecordingStoppedNotification);
    spinUntil([] { return false; }, 300);
    EXPECT_EQ(phone->thumbnails.size(), 1u);
    EXPECT_TRUE(link->lastThumbnailData().isEmpty());

    // And a phone that connects afterwards gets the state, no picture.
    auto late = connectedPhone(QStringLiteral("Grace's iPad"));
    parts.clock->advance(0.25);
    ASSERT_TRUE(spinUntil([&] { return late->states.size() == 1; }));
    spinUntil([] { return false; }, 100);
    EXPECT_TRUE(late->thumbnails.empty());
}

namespace {

// Writes one raw frame (length and body) to a socket.
void writeRaw(QTcpSocket& socket, quint32 length, const QByteArray& body)
{
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(length, frame.data());
    socket.write(frame + body);
    socket.flush();
}

}  // namespace

TEST_F(RemoteLink, ABrokenPeerIsDisconnected)
{
    // An oversized hello.
    {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, link->listeningPort());
        ASSERT_TRUE(raw.waitForConnected(5000));
        writeRaw(raw, 100'000, QByteArray(16, 'x'));
        ASSERT_TRUE(spinUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
    }
    // Something that is not a hello.
    {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, link->listeningPort());
        ASSERT_TRUE(raw.waitForConnected(5000));
        writeRaw(raw, 80, QByteArray(80, 'x'));
        ASSERT_TRUE(spinUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
    }
    // A peer that presents someone's identity key without holding it: its signature does not verify.
    {
        const QByteArray victimKey = PLRIdentityKey::generate().publicKey();
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, link->listeningPort());
        ASSERT_TRUE(raw.waitForConnected(5000));
        const QByteArray name("Ada's iPhone");
        const QByteArray hello = QByteArray("TSRM") + char(1) + QByteArray(32, '\x42') + victimKey + char(name.size()) + name;
        writeRaw(raw, quint32(hello.size()), hello);
        const QByteArray auth = PLRIdentityKey::generate().sign(QByteArray("anything")) + QByteArray(24, '\0');
        writeRaw(raw, quint32(auth.size()), auth);
        ASSERT_TRUE(spinUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }));
    }
    // A connected phone whose frame was tampered with on the way.
    {
        auto phone = connectedPhone();
        QByteArray forged(64, '\x5a');
        writeRaw(*phone->socket(), quint32(forged.size()), forged);
        ASSERT_TRUE(spinUntil([&] { return phone->closed && !statusOf(*phone); }));
    }
    // A connected phone announcing a frame past the size limit.
    {
        auto phone = connectedPhone();
        writeRaw(*phone->socket(), quint32(PLRSecureChannel::kMaxFrameBytes + 1), QByteArray(16, 'x'));
        ASSERT_TRUE(spinUntil([&] { return phone->closed && !statusOf(*phone); }));
    }
    // A phone that does not begin with an invitation.
    {
        FakePhone phone(QStringLiteral("Eve's iPhone"));
        phone.inviteOnConnect = false;
        phone.connectTo(link->listeningPort());
        ASSERT_TRUE(spinUntil([&] { return phone.established; }));
        phone.sendCommand(PLRMessageCommand::Stop);
        ASSERT_TRUE(spinUntil([&] { return phone.closed; }));
    }
    // An oversized invitation context.
    {
        FakePhone phone(QStringLiteral("Eve's iPhone"));
        phone.connectTo(link->listeningPort(), QByteArray(PLRRemotePeer::kMaxContextBytes + 1, 'x'));
        ASSERT_TRUE(spinUntil([&] { return phone.closed; }));
        EXPECT_FALSE(statusOf(phone));
    }
    for (const auto& question : parts.prompt->questions)
        EXPECT_NE(question.peerName, QStringLiteral("Eve's iPhone"));
}

TEST_F(RemoteLink, InvitationsAreRateLimitedPerPhone)
{
    const PLRIdentityKey key = PLRIdentityKey::generate();
    std::vector<std::unique_ptr<FakePhone>> attempts;
    for (int i = 0; i < XRRemoteController::kMaxInvitationsPerPeer + 2; ++i) {
        attempts.push_back(std::make_unique<FakePhone>(QStringLiteral("Eve's iPhone"), key));
        attempts.back()->connectTo(link->listeningPort());
        ASSERT_TRUE(spinUntil([&] { return attempts.back()->closed || parts.prompt->isOpen(); }));
        if (i + 1 < int(attempts.size()))
            spinUntil([&] { return parts.prompt->questions.size() >= std::size_t(std::min(i + 1, XRRemoteController::kMaxInvitationsPerPeer)); });
    }
    ASSERT_TRUE(spinUntil([&] { return attempts.back()->closed; }));
    EXPECT_EQ(parts.prompt->questions.size(), std::size_t(XRRemoteController::kMaxInvitationsPerPeer));

    // A minute later the phone may ask again.
    parts.clock->advance(XRRemoteController::kRateWindow + 1);
    FakePhone again(QStringLiteral("Eve's iPhone"), key);
    again.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return parts.prompt->questions.size() == std::size_t(XRRemoteController::kMaxInvitationsPerPeer + 1); }));
}

TEST_F(RemoteLink, ConnectionsAreRateLimitedPerAddress)
{
    // Connections that come and go at once, each a new device as far as keys go: the address is what repeats.
    for (int i = 0; i < XRRemoteController::kMaxConnectionsPerAddress; ++i) {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, link->listeningPort());
        ASSERT_TRUE(raw.waitForConnected(5000));
        raw.abort();
    }
    FakePhone refused(QStringLiteral("Eve's iPhone"));
    refused.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return refused.closed; }));
    EXPECT_FALSE(refused.established);
    EXPECT_TRUE(parts.prompt->questions.empty());

    // A minute later the address may connect again.
    parts.clock->advance(XRRemoteController::kRateWindow + 1);
    FakePhone later(QStringLiteral("Eve's iPhone"));
    later.connectTo(link->listeningPort());
    ASSERT_TRUE(spinUntil([&] { return parts.prompt->isOpen(); }));
    EXPECT_TRUE(later.established);
}

TEST_F(RemoteLink, SilentConnectionsCannotCrowdOutPhones)
{
    // Connections that never say a word hold their places only so long, and only so many are held.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < XRRemoteController::kMaxPendingConnections; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(QHostAddress::LocalHost, link->listeningPort());
        ASSERT_TRUE(silent.back()->waitForConnected(5000));
    }
    spinUntil([] { return false; }, 200);
    QTcpSocket oneTooMany;
    oneTooMany.connectToHost(QHostAddress::LocalHost, link->listeningPort());
    ASSERT_TRUE(oneTooMany.waitForConnected(5000));
    ASSERT_TRUE(spinUntil([&] { return oneTooMany.state() == QAbstractSocket::UnconnectedState; }));
    for (const auto& socket : silent)
        EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);

    // Their handshake runs out; then a phone gets in again.
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::all_of(silent.begin(), silent.end(), [](const std::unique_ptr<QTcpSocket>& socket) {
                return socket->state() == QAbstractSocket::UnconnectedState;
            });
        },
        PLRSecureChannel::kHandshakeTimeoutMs + 10'000));
    auto phone = connectedPhone();
    EXPECT_TRUE(phone->accepted);
}
