#include "ControllerHarness.h"

#include "app/capture/session/XRRecordingController.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace sessiontest;

namespace {

double hostSeconds(std::uint64_t hostTime)
{
    return XRConvertHostTimeToSeconds(hostTime);
}

class XRRecordingControllerTest : public testing::Test
{
protected:
    void SetUp() override { h.create(); }

    XRRecordingController& controller() { return *h.controller; }

    // A start without area selection, through the background steps, up to the recorders' start.
    void startImmediately(const QString& name = {})
    {
        controller().startRecordingSkippingAreaSelection(true, name);
        h.clock.advance(0.25);
    }

    // Stops and lets the recorders report.
    void stopAndEnd()
    {
        controller().stopRecording();
        spinUntil([&] { return !controller().currentSession(); }, 2000);
        h.clock.settle();
    }

    ControllerHarness h;
};

TEST_F(XRRecordingControllerTest, ARecordingRunsFromRequestToFinishedPackage)
{
    controller().startRecordingSkippingAreaSelection(true, {});
    ASSERT_TRUE(controller().currentSession());
    const QString package = controller().currentSession()->movieFolderPath();
    EXPECT_EQ(QFileInfo(package).fileName(), "Tessaro Movie.plmovie");
    EXPECT_EQ(h.shell.heldAssertions.size(), 2u);
    EXPECT_TRUE(controller().isPreparingToRecord());

    // Preparation wrote the info file.
    const QVariantMap info = platform::readPropertyListFile(package + "/Info.plist", nullptr, nullptr).toMap();
    EXPECT_EQ(info.value("uuid").toString(), controller().currentSession()->recordingUUID());
    EXPECT_EQ(info.value("width").toInt(), 640);
    EXPECT_EQ(info.value("hasVideo"), QVariant(true));
    EXPECT_EQ(info.value("isValid"), QVariant(false));
    EXPECT_EQ(info.value("colorProfileData").toByteArray(), QByteArray("icc-profile"));

    h.clock.advance(0.25);  // hide, 0.1 s, 0.1 s, then the start time is chosen
    EXPECT_FALSE(controller().isPreparingToRecord());
    EXPECT_TRUE(controller().isRecording());
    EXPECT_NEAR(hostSeconds(h.recorders.screen.startHostTime) - hostSeconds(h.clock.hostTimeAt(0)), 2.2, 0.06)
        << "two seconds ahead without a camera";
    EXPECT_EQ(h.shell.notified(XRRecordingStartedNotification), 1);
    controller().updateRecordingStatus();
    EXPECT_EQ(controller().recordingStatus().recordingState(), XRRecordingStatus::BeforeStartTime);
    h.clock.advance(2.5);
    controller().updateRecordingStatus();
    EXPECT_EQ(controller().recordingStatus().recordingState(), XRRecordingStatus::Recording);

    controller().stopRecording();
    EXPECT_TRUE(controller().isStopping());
    EXPECT_TRUE(h.shell.heldAssertions.empty());
    EXPECT_EQ(h.shell.notified(XRRecordingStoppedNotification), 1);
    EXPECT_NE(std::find(h.shell.distributed.begin(), h.shell.distributed.end(),
                        platform::kApplicationBundleIdentifier + ".sleepScreenMarkup"),
              h.shell.distributed.end());
    ASSERT_TRUE(spinUntil([&] { return !controller().currentSession(); }));
    EXPECT_FALSE(controller().isStopping());
    EXPECT_EQ(h.shell.called("finishMovie"), 1);
    EXPECT_EQ(h.shell.notified(XRDidFinishRecordingMovieNotification), 1);
    ASSERT_EQ(h.endInfo.size(), 1u);
    EXPECT_EQ(h.endInfo[0].value("movie").toString(), "movie-model");
    EXPECT_TRUE(QFileInfo(package).isDir());
    EXPECT_EQ(h.shell.postedStates.front(), XRRecordingStatus::Preparing);
    EXPECT_EQ(h.shell.postedStates.back(), XRRecordingStatus::Idle);
}

// The statuses the floating controls were sent over the bus, from the `from`th post on.
std::vector<XRRecordingStatus> controlsStatuses(const ShellLog& log, std::size_t from = 0)
{
    const QString statusName = platform::kApplicationBundleIdentifier + ".recordingStatus";
    std::vector<XRRecordingStatus> statuses;
    for (std::size_t i = from; i < log.distributed.size(); ++i)
        if (log.distributed[i] == statusName)
            statuses.emplace_back(log.distributedInfo[i].value("recordingStatus").toMap());
    return statuses;
}

TEST_F(XRRecordingControllerTest, TheStatusItemHearsTenStatusesASecondAndTheControlsEverySecondOnTime)
{
    startImmediately();
    h.clock.advance(3);  // past the start time
    ASSERT_EQ(controller().recordingStatus().recordingState(), XRRecordingStatus::Recording);
    // Whatever the wall clock does: the host clock spaces the statuses.
    for (const double shift : {0.0, -3600.0, 3600.0}) {
        SCOPED_TRACE(shift);
        h.clock.wallClockShift = shift;
        const std::size_t itemBefore = h.shell.postedStates.size();
        const std::size_t postsBefore = h.shell.distributed.size();
        h.clock.advance(1.0);
        EXPECT_GE(h.shell.postedStates.size() - itemBefore, 7u);
        EXPECT_LE(h.shell.postedStates.size() - itemBefore, 10u);
        const std::size_t posts = controlsStatuses(h.shell, postsBefore).size();
        EXPECT_GE(posts, 1u);
        EXPECT_LE(posts, 2u);
    }
    // The controls' clock shows every second, each within a tenth of a second of its coming.
    const std::size_t postsBefore = h.shell.distributed.size();
    h.clock.advance(5.0);
    std::vector<double> shown;
    for (const XRRecordingStatus& status : controlsStatuses(h.shell, postsBefore)) {
        EXPECT_LT(status.recordingTime() - std::floor(status.recordingTime()), 0.1 + 1e-6) << status.recordingTime();
        if (shown.empty() || shown.back() != std::floor(status.recordingTime()))
            shown.push_back(std::floor(status.recordingTime()));
    }
    ASSERT_GE(shown.size(), 5u);
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_EQ(shown[i], shown[i - 1] + 1) << "no second skipped";
    stopAndEnd();
}

struct ShownChangeCase {
    const char* name;
    std::function<void(ControllerHarness&)> change;
    bool controlsHearAtOnce;
};

class XRRecordingControllerShownChange : public XRRecordingControllerTest,
                                         public testing::WithParamInterface<ShownChangeCase>
{
};

// Within the same second, the controls hear of what they show at the next status, and of nothing else.
TEST_P(XRRecordingControllerShownChange, TheControlsHearOfWhatTheyShowAtOnce)
{
    h.recorders.audio.decibels = -20;
    isolatedDefaults().setValue("recordSystemAudio", true);
    startImmediately();
    h.clock.advance(3);
    // Just after a new second's post: the next one is most of a second away.
    std::size_t posts = controlsStatuses(h.shell).size();
    for (int tick = 0; tick < 20 && controlsStatuses(h.shell).size() == posts; ++tick)
        h.clock.advance(0.1);
    posts = controlsStatuses(h.shell).size();
    GetParam().change(h);
    h.clock.advance(0.25);
    const std::vector<XRRecordingStatus> sent = controlsStatuses(h.shell);
    EXPECT_EQ(sent.size() > posts, GetParam().controlsHearAtOnce);
    if (GetParam().controlsHearAtOnce && sent.size() > posts) {
        EXPECT_TRUE(sent.back().showsSameAs(controller().recordingStatus()));
    }
    stopAndEnd();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, XRRecordingControllerShownChange,
    testing::Values(
        ShownChangeCase{"Level", [](ControllerHarness& h) { h.recorders.audio.decibels = -31.5; }, true},
        ShownChangeCase{"Pause", [](ControllerHarness& h) { h.controller->pauseRecording(); }, true},
        ShownChangeCase{"SizeOnly", [](ControllerHarness& h) { h.recorders.screen.bytes += 4096; }, false},
        ShownChangeCase{"Nothing", [](ControllerHarness&) {}, false}),
    [](const testing::TestParamInfo<ShownChangeCase>& info) { return std::string(info.param.name); });

// Controls started during a pause learn of it although nothing they show changes.
TEST_F(XRRecordingControllerTest, APausedRecordingStillReachesTheControlsEverySecond)
{
    startImmediately();
    h.clock.advance(3);
    controller().pauseRecording();
    h.clock.advance(1);
    const std::size_t postsBefore = h.shell.distributed.size();
    h.clock.advance(3);
    const std::vector<XRRecordingStatus> sent = controlsStatuses(h.shell, postsBefore);
    EXPECT_GE(sent.size(), 2u);
    EXPECT_LE(sent.size(), 4u);
    for (const XRRecordingStatus& status : sent)
        EXPECT_EQ(status.recordingState(), XRRecordingStatus::Paused);
    stopAndEnd();
}

struct TickCase {
    int cameraMode;
    bool showBounds;
    int pointerReadsPerSecond;
};

class XRRecordingControllerTicks : public XRRecordingControllerTest, public testing::WithParamInterface<TickCase>
{
};

// An area that follows the pointer moves 30 times a second (60 with its frame shown); a fixed one never asks.
TEST_P(XRRecordingControllerTicks, AFollowingAreaFollowsAtEveryTick)
{
    isolatedDefaults().setValue("cameraMode", GetParam().cameraMode);
    isolatedDefaults().setValue("showCameraBounds", GetParam().showBounds);
    startImmediately();
    h.clock.advance(3);
    ASSERT_TRUE(controller().isRecording());
    const int before = h.recorders.mouseQueries;
    h.clock.advance(1.0);
    EXPECT_NEAR(h.recorders.mouseQueries - before, GetParam().pointerReadsPerSecond, 1);
    stopAndEnd();
}

INSTANTIATE_TEST_SUITE_P(Modes, XRRecordingControllerTicks,
                         testing::Values(TickCase{4, false, 30}, TickCase{4, true, 60}, TickCase{0, false, 0},
                                         TickCase{0, true, 0}));

struct EndingCase {
    const char* name;
    std::uint64_t frames;
    bool libraryFinds;
    int finishNotifications;
    bool packageKept;
};

class XRRecordingControllerEnding : public XRRecordingControllerTest,
                                    public testing::WithParamInterface<EndingCase>
{
};

// The quit handling waits for the end notification: every ending must post it exactly once.
TEST_P(XRRecordingControllerEnding, EveryEndingIsAnnouncedOnce)
{
    h.recorders.screen.frames = GetParam().frames;
    if (!GetParam().libraryFinds)
        h.foundMovie.reset();
    startImmediately();
    const QString package = controller().currentSession()->movieFolderPath();
    h.clock.advance(3);
    stopAndEnd();
    EXPECT_EQ(h.shell.notified(XRDidFinishRecordingMovieNotification), GetParam().finishNotifications);
    ASSERT_EQ(h.endInfo.size(), 1u);
    EXPECT_EQ(h.endInfo[0].value("didRecordVideo").toBool(), GetParam().frames != 0);
    EXPECT_EQ(h.endInfo[0].value("movieFolderPath").toString(), package);
    EXPECT_EQ(QFileInfo(package).isDir(), GetParam().packageKept);
    EXPECT_EQ(h.shell.called(GetParam().frames ? "displayMovies" : "displayRecord"), 1);
}

INSTANTIATE_TEST_SUITE_P(Endings, XRRecordingControllerEnding,
                         testing::Values(EndingCase{"WithVideo", 30, true, 1, true},
                                         EndingCase{"WithoutVideo", 0, true, 0, false},
                                         EndingCase{"PackageNotFound", 30, false, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XRRecordingControllerTest, ASecondRequestBeepsWhilePreparingAndStopsARunningRecording)
{
    h.areaChosen = true;
    h.chooseArea = [&](FakeOptions& o) { o.delayOption = 30; };
    controller().startRecording();
    h.clock.settle();
    ASSERT_TRUE(controller().isAwaitingDelayedRecordingStart());
    h.clock.advance(1);
    // Held starts are still "preparing": a second request only beeps.
    const auto session = controller().currentSession();
    controller().startRecording();
    EXPECT_EQ(h.shell.beeps, 1);
    EXPECT_EQ(controller().currentSession(), session);
    controller().stopRecording();
    h.clock.settle();

    h.chooseArea = [](FakeOptions&) {};
    startImmediately();
    ASSERT_TRUE(controller().isRecording());
    controller().startRecording();
    EXPECT_TRUE(controller().isStopping()) << "a start request while recording stops the recording";
}

TEST_F(XRRecordingControllerTest, DecliningTheInputMonitoringAlertMakesNoSessionAndNoPackage)
{
    h.inputAlert = true;
    h.inputAlertAccepted = false;
    controller().startRecording();
    EXPECT_EQ(h.shell.beeps, 1);
    EXPECT_FALSE(controller().currentSession());
    EXPECT_TRUE(h.packages().isEmpty());
}

TEST_F(XRRecordingControllerTest, DateNamesLoseSlashesAndColonsAndRepeatedNamesGetANumber)
{
    isolatedDefaults().setValue("nameMoviesWithTimestamp", true);
    startImmediately();
    const QString first = QFileInfo(controller().currentSession()->movieFolderPath()).completeBaseName();
    EXPECT_FALSE(first.contains('/'));
    EXPECT_FALSE(first.contains(':'));
    EXPECT_FALSE(first.isEmpty());
    stopAndEnd();
    isolatedDefaults().setValue("nameMoviesWithTimestamp", false);
    startImmediately();
    stopAndEnd();
    startImmediately();
    EXPECT_EQ(QFileInfo(controller().currentSession()->movieFolderPath()).fileName(), "Tessaro Movie 2.plmovie");
}

struct NameCase {
    const char* name;
    const char* suggested;
    const char* package;  // nullptr: refused
};

class XRRecordingControllerNames : public XRRecordingControllerTest, public testing::WithParamInterface<NameCase>
{
};

TEST_P(XRRecordingControllerNames, NamesFromOutsideStayOneFolderInTheMoviesFolder)
{
    controller().startRecordingSkippingAreaSelection(true, QString::fromUtf8(GetParam().suggested));
    if (!GetParam().package) {
        // Refused as the other failures of a start are shown, and ended once for whoever waits for the end.
        EXPECT_EQ(h.shell.beeps, 0);
        ASSERT_EQ(h.shell.appModalErrors.size(), 1u);
        EXPECT_EQ(h.shell.appModalErrors[0].domain(), platform::kApplicationErrorDomain);
        EXPECT_EQ(h.shell.appModalErrors[0].code(), XRRecordingController::kErrorInvalidRecordingName);
        ASSERT_EQ(h.endInfo.size(), 1u);
        EXPECT_FALSE(h.endInfo[0].value("didRecordVideo").toBool());
        EXPECT_FALSE(controller().currentSession());
        EXPECT_FALSE(QFileInfo::exists(QDir(h.folder.path()).filePath("x.plmovie")));
        EXPECT_FALSE(QFileInfo::exists(h.moviesFolder()) && !h.packages().isEmpty());
        return;
    }
    ASSERT_TRUE(controller().currentSession());
    EXPECT_EQ(h.packages(), QStringList{GetParam().package});
}

INSTANTIATE_TEST_SUITE_P(
    Names, XRRecordingControllerNames,
    testing::Values(NameCase{"Plain", "Demo take", "Demo take.plmovie"},
                    NameCase{"ParentFolders", "../x", nullptr}, NameCase{"DeepParents", "../../x", nullptr},
                    NameCase{"Separator", "a/b", nullptr}, NameCase{"LeadingDot", ".hidden", nullptr},
                    NameCase{"DotDot", "..", nullptr}, NameCase{"Empty", "", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct SelectionCase {
    const char* name;
    const char* stored;
    QRectF expected;
};

class XRRecordingControllerSelection : public XRRecordingControllerTest,
                                       public testing::WithParamInterface<SelectionCase>
{
};

TEST_P(XRRecordingControllerSelection, TheStoredSelectionIsPulledOntoItsScreen)
{
    // A main screen and one to its right whose bottom is higher.
    h.screenList = {{1, QRectF(0, 0, 1440, 900)}, {2, QRectF(1440, 100, 1920, 1080)}};
    isolatedDefaults().setValue("screenSelectionRect", QString::fromUtf8(GetParam().stored));
    startImmediately();
    ASSERT_TRUE(h.lastOptions);
    EXPECT_EQ(h.lastOptions->globalCaptureRect(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rects, XRRecordingControllerSelection,
    testing::Values(SelectionCase{"Inside", "{{10, 20}, {300, 200}}", QRectF(10, 20, 300, 200)},
                    SelectionCase{"PastTheRightEdge", "{{1300, 800}, {400, 300}}", QRectF(1040, 600, 400, 300)},
                    SelectionCase{"LargerThanTheScreen", "{{1500, 150}, {4000, 2000}}", QRectF(1440, 100, 1920, 1080)},
                    SelectionCase{"OnNoScreen", "{{-500, -500}, {100, 100}}", QRectF(320, 150, 800, 600)},
                    SelectionCase{"Unparsable", "garbage", QRectF(0, 0, 0, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(XRRecordingControllerTest, LeadTimeDependsOnTheCameraAndTheCountdown)
{
    isolatedDefaults().setValue("recordCameraInput", true);
    startImmediately();
    EXPECT_NEAR(hostSeconds(h.recorders.screen.startHostTime) - hostSeconds(h.clock.hostTimeAt(0.2)), 4.0, 0.06)
        << "four seconds ahead with a prepared camera";
    stopAndEnd();

    isolatedDefaults().setValue("recordCameraInput", false);
    isolatedDefaults().setValue("showCountdownBeforeRecording", true);
    controller().startRecordingSkippingAreaSelection(true, {});
    h.clock.advance(0.25);
    ASSERT_EQ(h.shell.called("startCountdown"), 1);
    const double countdownStart = h.clock.seconds();
    EXPECT_NEAR(hostSeconds(h.recorders.screen.startHostTime),
                hostSeconds(h.clock.hostTimeAt(countdownStart)) + 3.2, 0.06);
    EXPECT_EQ(h.shell.notified(XRRecordingStartedNotification), 2) << "one per recording so far";
    controller().updateRecordingStatus();
    EXPECT_EQ(controller().recordingStatus().recordingState(), XRRecordingStatus::Preparing);
    h.shell.countdownFinished();
    EXPECT_EQ(h.shell.notified(XRRecordingStartedNotification), 3) << "again when the countdown ends";
}

TEST_F(XRRecordingControllerTest, ADelayPreparesFirstAndStartsWithoutCountdownOnce)
{
    isolatedDefaults().setValue("showCountdownBeforeRecording", true);
    h.chooseArea = [](FakeOptions& o) { o.delayOption = 15; };
    controller().startRecording();
    h.clock.settle();
    EXPECT_EQ(controller().startWaitingFor(), XRRecordingController::WaitingForDelay);
    EXPECT_TRUE(h.recorders.screen.called("prepare")) << "recorders are prepared before the wait";
    const QString package = controller().currentSession()->movieFolderPath();
    EXPECT_FALSE(QFileInfo::exists(package + "/Info.plist")) << "the info file is written after the wait";
    EXPECT_EQ(h.shell.notified(XRRecordingAwaitingDelayedStartNotification), 1);
    h.clock.advance(0.2);
    EXPECT_EQ(h.shell.called("showIndicator"), 1);
    controller().updateRecordingStatus();
    EXPECT_EQ(controller().recordingStatus().recordingState(), XRRecordingStatus::Preparing);

    h.clock.advance(14.7);
    EXPECT_FALSE(h.recorders.screen.called("start"));
    h.clock.advance(0.3);  // 15 s after arming, then the background steps
    EXPECT_TRUE(QFileInfo::exists(package + "/Info.plist"));
    EXPECT_EQ(h.shell.called("userActivity"), 1);
    EXPECT_TRUE(h.recorders.screen.called("start"));
    EXPECT_EQ(h.shell.called("startCountdown"), 0) << "a released hold skips the countdown";
    stopAndEnd();
    EXPECT_FALSE(controller().skipCountdownThisTime()) << "only for the recording whose start was held";

    h.chooseArea = [](FakeOptions&) {};
    startImmediately();
    EXPECT_EQ(h.shell.called("startCountdown"), 1);
}

TEST_F(XRRecordingControllerTest, AScheduledStartIsTakenAtTheFirstTickAfterItsDate)
{
    h.chooseArea = [&](FakeOptions& o) { o.startAt = h.clock.date().addSecs(12); };
    controller().startRecording();
    h.clock.settle();
    EXPECT_EQ(controller().startWaitingFor(), XRRecordingController::WaitingForScheduledDate);
    EXPECT_FALSE(h.recorders.screen.called("prepare")) << "a scheduled start prepares after its hold";
    h.clock.advance(10.5);
    EXPECT_FALSE(h.recorders.screen.called("prepare"));
    h.clock.advance(4.5);  // the third tick, 15 s after arming
    EXPECT_TRUE(h.recorders.screen.called("prepare"));
    EXPECT_FALSE(controller().isAwaitingDelayedRecordingStart());
    h.clock.advance(0.25);
    EXPECT_TRUE(h.recorders.screen.called("start"));
}

TEST_F(XRRecordingControllerTest, ThePhoneReleasingAScheduledStartPreparesEverything)
{
    h.chooseArea = [&](FakeOptions& o) { o.startAt = h.clock.date().addSecs(600); };
    controller().startRecording();
    h.clock.settle();
    controller().startRecordingByRemoteControl();
    h.clock.advance(0.25);
    EXPECT_TRUE(h.recorders.screen.called("prepare"));
    EXPECT_TRUE(QFileInfo::exists(controller().currentSession()->movieFolderPath() + "/Info.plist"));
    EXPECT_TRUE(h.recorders.screen.called("start"));
    h.clock.advance(700);  // past the scheduled date: its timer is gone and starts nothing more
    EXPECT_EQ(std::count(h.recorders.screen.calls.begin(), h.recorders.screen.calls.end(), "prepare"), 1);
    EXPECT_EQ(std::count(h.recorders.screen.calls.begin(), h.recorders.screen.calls.end(), "start"), 1);
}

TEST_F(XRRecordingControllerTest, ADelayedFullScreenStartWhoseDisplayWentStopsWithoutStarting)
{
    h.screenList = {{1, QRectF(0, 0, 1440, 900)}, {7, QRectF(1440, 0, 1920, 1080)}};
    h.chooseArea = [](FakeOptions& o) {
        o.delayOption = 1000;
        o.delayDisplay = 7;
    };
    controller().startRecording();
    h.clock.settle();
    ASSERT_EQ(controller().startWaitingFor(), XRRecordingController::WaitingForRemote);
    const QString package = controller().currentSession()->movieFolderPath();
    h.screenList.pop_back();
    controller().startRecordingByRemoteControl();
    h.clock.settle();
    EXPECT_FALSE(h.recorders.screen.called("start"));
    EXPECT_FALSE(controller().currentSession());
    ASSERT_EQ(h.shell.windowErrors.size(), 1u);
    EXPECT_EQ(h.shell.windowErrors[0].code(), 0);
    EXPECT_EQ(h.shell.windowErrors[0].userInfo().value("email"), QVariant(true));
    EXPECT_EQ(h.shell.beeps, 1);
    EXPECT_FALSE(QFileInfo::exists(package));
    EXPECT_TRUE(h.recorders.screen.called("stop")) << "the prepared screen recorder is released";
    EXPECT_TRUE(h.shell.heldAssertions.empty());
}

TEST_F(XRRecordingControllerTest, StoppingAHeldStartRemovesThePackageAndReturnsToTheRecordingView)
{
    isolatedDefaults().setValue("recordSystemAudio", true);
    h.chooseArea = [](FakeOptions& o) { o.delayOption = 30; };
    controller().startRecording();
    h.clock.advance(1);
    const QString package = controller().currentSession()->movieFolderPath();
    controller().stopRecording();
    h.clock.advance(40);
    EXPECT_FALSE(h.recorders.screen.called("start"));
    EXPECT_TRUE(h.recorders.audio.called("stop")) << "the system audio route is given back";
    EXPECT_GE(h.shell.called("hideIndicator"), 1);
    EXPECT_FALSE(QFileInfo::exists(package));
    EXPECT_EQ(h.shell.called("displayRecord"), 1);
    EXPECT_EQ(h.endInfo.size(), 1u);
    EXPECT_FALSE(controller().currentSession());
    EXPECT_EQ(h.shell.postedStates.back(), XRRecordingStatus::Idle);
}

struct RefusalCase {
    const char* name;
    bool camera;
    qint64 code;
    const char* domain;
    std::size_t presented;
};

class XRRecordingControllerRefusal : public XRRecordingControllerTest,
                                     public testing::WithParamInterface<RefusalCase>
{
};

TEST_P(XRRecordingControllerRefusal, ARefusedPermissionTearsDownAndPresentsOnlyNewErrors)
{
    isolatedDefaults().setValue("recordCameraInput", GetParam().camera);
    isolatedDefaults().setValue("recordMicrophoneInput", true);
    (GetParam().camera ? h.videoGrant : h.audioGrant) = false;
    h.refusal = platform::Error(QString::fromUtf8(GetParam().domain), GetParam().code);
    controller().startRecording();
    h.clock.settle();
    EXPECT_FALSE(controller().currentSession());
    EXPECT_EQ(h.shell.appModalErrors.size(), GetParam().presented);
    EXPECT_EQ(h.shell.called("showScreenSelection"), 0);
    EXPECT_TRUE(h.packages().isEmpty()) << "a package without its info file is removed";
    EXPECT_EQ(h.endInfo.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Refusals, XRRecordingControllerRefusal,
                         testing::Values(RefusalCase{"CameraCancelled", true, 3072, "NSCocoaErrorDomain", 0},
                                         RefusalCase{"CameraOther", true, 13, "NSPOSIXErrorDomain", 1},
                                         RefusalCase{"Microphone", false, 13, "NSPOSIXErrorDomain", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(XRRecordingControllerTest, PauseAndResumeHappenAheadOfTheRequests)
{
    startImmediately();
    controller().pauseRecording();
    EXPECT_EQ(h.shell.beeps, 1) << "no pause before the start time";
    EXPECT_FALSE(controller().isPaused());
    h.clock.advance(3);

    const double requested = hostSeconds(h.clock.hostTime());
    controller().pauseRecording();
    EXPECT_TRUE(controller().isPaused());
    EXPECT_NEAR(hostSeconds(h.recorders.screen.pauseHostTime) - requested, 0.5, 1e-3);
    controller().pauseRecording();  // already paused
    EXPECT_EQ(std::count(h.recorders.screen.calls.begin(), h.recorders.screen.calls.end(), "pause"), 1);
    EXPECT_EQ(h.shell.called("paused"), 0);
    h.clock.advance(0.5);
    EXPECT_EQ(h.shell.called("paused"), 1) << "shown when the recorders pause";
    controller().updateRecordingStatus();
    EXPECT_EQ(controller().recordingStatus().recordingState(), XRRecordingStatus::Paused);

    const double resumeRequested = hostSeconds(h.clock.hostTime());
    controller().resumeRecording();
    EXPECT_FALSE(controller().isPaused());
    EXPECT_NEAR(hostSeconds(h.recorders.screen.resumeHostTime) - resumeRequested, 1.0, 1e-3);
    EXPECT_EQ(h.shell.notified(XRRecordingPausedNotification), 1);
    EXPECT_EQ(h.shell.notified(XRRecordingResumedNotification), 1);
}

TEST_F(XRRecordingControllerTest, TheStopAfterTimeCountsRecordedTimeOnly)
{
    h.chooseArea = [](FakeOptions& o) { o.stopAfter = 60; };
    controller().startRecording();
    h.clock.advance(0.25);
    ASSERT_TRUE(controller().isRecording());
    const double start = hostSeconds(h.recorders.screen.startHostTime) - hostSeconds(h.clock.hostTimeAt(0));
    h.clock.advance(start - h.clock.seconds() + 10);
    controller().pauseRecording();
    h.clock.advance(20);
    controller().resumeRecording();
    // The pause took effect 0.5 s after its request and the resume 1 s after its own: 10.5 s recorded so far.
    h.clock.advance(50);  // 59.5 s recorded; the 20 s of pause do not count
    EXPECT_FALSE(controller().isStopping());
    h.clock.advance(1.2);
    EXPECT_TRUE(controller().isStopping() || !controller().currentSession());
}

class XRRecordingControllerStopAfter : public XRRecordingControllerTest, public testing::WithParamInterface<double>
{
};

// A fixed area ticks ten times a second, yet the recording stops within a few milliseconds of the chosen length.
TEST_P(XRRecordingControllerStopAfter, TheChosenLengthIsKeptBetweenTicks)
{
    const double length = GetParam();
    h.chooseArea = [length](FakeOptions& o) { o.stopAfter = length; };
    controller().startRecording();
    h.clock.advance(0.25);
    ASSERT_TRUE(controller().isRecording());
    const auto recorded = [&] {
        return controller().currentSession()->clock()->recordingTimeForHostTime(h.clock.hostTime());
    };
    h.clock.advance(2.5);
    h.clock.advance(length - 0.01 - recorded());
    EXPECT_FALSE(controller().isStopping()) << recorded();
    h.clock.advance(0.015);
    EXPECT_TRUE(controller().isStopping() || !controller().currentSession());
}

INSTANTIATE_TEST_SUITE_P(Lengths, XRRecordingControllerStopAfter, testing::Values(5.0, 5.03, 5.06, 5.09));

TEST_F(XRRecordingControllerTest, ErrorsFromTwoThreadsBeepAndShowOnce)
{
    startImmediately();
    h.clock.advance(3);
    std::thread first([&] { controller().stopRecordingDueToError(testError(1, "first")); });
    std::thread second([&] { controller().stopRecordingDueToError(testError(2, "second")); });
    first.join();
    second.join();
    ASSERT_TRUE(spinUntil([&] { return !controller().currentSession(); }));
    h.clock.settle();
    EXPECT_EQ(h.shell.beeps, 1);
    ASSERT_EQ(h.shell.windowErrors.size(), 1u);
    EXPECT_EQ(h.shell.windowErrors[0].userInfo().value("email"), QVariant(true));
    controller().stopRecordingDueToError(testError(3, "late"));
    EXPECT_EQ(h.shell.windowErrors.size(), 1u) << "nothing to stop after the end";
}

TEST_F(XRRecordingControllerTest, AScreenChangeRefreshesTheSameScreenAndStopsOnAnother)
{
    startImmediately();
    h.clock.advance(3);
    controller().applicationDidChangeScreenParameters();  // the recorded screen kept its frame
    EXPECT_TRUE(h.recorders.screen.called("screenDidChange"));
    EXPECT_FALSE(controller().isStopping());

    h.screenList = {{1, QRectF(0, 0, 1280, 800)}};
    controller().applicationDidChangeScreenParameters();
    EXPECT_TRUE(controller().isStopping());
    ASSERT_EQ(h.shell.windowErrors.size(), 1u);
    EXPECT_EQ(h.shell.windowErrors[0].code(), -2101);
    h.clock.advance(1.5);
    EXPECT_GE(h.shell.called("displayRecord"), 1);
    stopAndEnd();

    isolatedDefaults().setValue("showCountdownBeforeRecording", true);
    h.screenList = {{1, QRectF(0, 0, 1440, 900)}};
    startImmediately();
    ASSERT_TRUE(h.shell.countingDown);
    h.screenList = {{1, QRectF(0, 0, 1280, 800)}};
    controller().applicationDidChangeScreenParameters();
    EXPECT_FALSE(h.shell.countingDown);
    ASSERT_EQ(h.shell.windowErrors.size(), 2u);
    EXPECT_EQ(h.shell.windowErrors[1].code(), -2102);
}

TEST_F(XRRecordingControllerTest, ControlsAreObeyedOnlyFromTheProcessWeStarted)
{
    const QString start = platform::kApplicationBundleIdentifier + ".controls.start";
    controller().distantControlsAction(start, 999);
    EXPECT_FALSE(controller().currentSession());
    h.controlsPid = 0;
    controller().distantControlsAction(start, 0);
    EXPECT_FALSE(controller().currentSession()) << "no controls were started";
    h.controlsPid = 4242;
    controller().distantControlsAction(start, 4242);
    EXPECT_TRUE(controller().currentSession());
}

// The notes of ignored requests go into the recording's own log too: a flood must not fill it.
TEST_F(XRRecordingControllerTest, AFloodOfForeignControlRequestsLeavesOneNoteInTheLog)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString log = folder.filePath("Recording.log");
    ASSERT_TRUE(MVLogStartWritingToFile(log, kMVLogLevelInfo, kMVLogFileDurable));
    const QString stop = platform::kApplicationBundleIdentifier + ".controls.stop";
    for (int i = 0; i < 20000; ++i)
        controller().distantControlsAction(stop, 999);
    MVLogStopWritingToFile(log);

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_LT(text.size(), 4096);
    EXPECT_EQ(text.count("ignoring"), 1);
}

TEST_F(XRRecordingControllerTest, FailuresOfPreparationAndStartEndTheRecording)
{
    h.recorders.screen.prepareError = testError(5);
    controller().startRecordingSkippingAreaSelection(true, {});
    h.clock.settle();
    EXPECT_FALSE(controller().currentSession());
    ASSERT_EQ(h.shell.windowErrors.size(), 1u);
    EXPECT_EQ(h.shell.windowErrors[0].code(), 5);
    EXPECT_EQ(h.shell.windowErrors[0].userInfo().value("email"), QVariant(true));
    EXPECT_TRUE(h.packages().isEmpty());
    EXPECT_TRUE(h.shell.heldAssertions.empty());

    h.recorders.screen.prepareError = platform::Error();
    h.recorders.screen.startError = testError(6);
    startImmediately();
    ASSERT_TRUE(spinUntil([&] { return !controller().currentSession(); }));
    h.clock.settle();
    ASSERT_EQ(h.shell.windowErrors.size(), 2u);
    EXPECT_EQ(h.shell.windowErrors[1].code(), 6);
    EXPECT_EQ(h.endInfo.size(), 2u);
}

TEST_F(XRRecordingControllerTest, CancellingTheAreaSelectionLeavesNothingBehind)
{
    h.areaChosen = false;
    controller().startRecording();
    h.clock.settle();
    EXPECT_EQ(h.shell.called("hideMainWindow"), 1);
    EXPECT_FALSE(controller().currentSession());
    EXPECT_TRUE(h.packages().isEmpty());
    EXPECT_TRUE(h.shell.heldAssertions.empty());
    EXPECT_EQ(h.shell.postedStates.back(), XRRecordingStatus::Idle);
}

}  // namespace
