#include "appkit/WindowAdditions.h"
#include "controls/AppDelegate.h"
#include "controls/ControlsGeometry.h"
#include "controls/ControlsMenuModel.h"
#include "controls/XRRCAudioMeterView.h"
#include "controls/XRRCButtons.h"
#include "controls/XRRCTimerView.h"
#include "controls/XRRecordingControlsWindow.h"
#include "controls/XRRecordingControlsWindowController.h"
#include "foundation/ScreenAdditions.h"
#include "platform/KeyedArchiver.h"
#include "tests/common/PulseServer.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using controls::ControlsMenuEntry;
using Kind = ControlsMenuEntry::Kind;

struct PlacementCase
{
    const char* branch;
    QRectF capture;
    QRectF visible;
    QPointF origin;
};

class ControlsPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(ControlsPlacement, TakesTheFirstBranchThatFits)
{
    EXPECT_EQ(controls::controlsWindowOrigin(QSizeF(276, 36), GetParam().capture, GetParam().visible),
              GetParam().origin)
        << GetParam().branch;
}

struct UnitsCase
{
    const char* name;
    QRectF rect, pixelFrame, pointFrame, expected;
};

class ControlsCaptureInPoints : public testing::TestWithParam<UnitsCase> {};

TEST_P(ControlsCaptureInPoints, ScalesFromTheScreensPixelFrameToItsPointFrame)
{
    const UnitsCase& c = GetParam();
    EXPECT_EQ(controls::pointsFromPixels(c.rect, c.pixelFrame, c.pointFrame), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ControlsCaptureInPoints,
    testing::Values(UnitsCase{"unscaled", {100, 200, 400, 300}, {0, 0, 1600, 900}, {0, 0, 1600, 900}, {100, 200, 400, 300}},
                    // The whole screen at a scale of 2: the capture is the whole screen in points too.
                    UnitsCase{"scale 2", {0, 0, 2560, 1600}, {0, 0, 2560, 1600}, {0, 0, 1280, 800}, {0, 0, 1280, 800}},
                    // A screen right of the primary one keeps its native origin in both.
                    UnitsCase{"scale 2, second screen", {2000, 100, 400, 200}, {1600, 0, 2560, 1600},
                              {1600, 0, 1280, 800}, {1800, 50, 200, 100}},
                    UnitsCase{"no frame", {1, 2, 3, 4}, {}, {0, 0, 10, 10}, {1, 2, 3, 4}}));

INSTANTIATE_TEST_SUITE_P(
    Branches, ControlsPlacement,
    testing::Values(
        PlacementCase{"below", {400, 300, 800, 400}, {0, 0, 1600, 900}, {662, 252}},
        // The window lying on the visible frame's bottom edge still fits.
        PlacementCase{"below, touching the bottom", {400, 48, 800, 400}, {0, 0, 1600, 900}, {662, 0}},
        PlacementCase{"corner", {400, 47, 800, 400}, {0, 0, 1600, 900}, {1312, 864}},
        PlacementCase{"over", {0, 0, 1600, 900}, {0, 0, 1600, 900}, {662, 252}},
        PlacementCase{"over, held at the bottom", {1000, 0, 600, 380}, {0, 0, 1600, 400}, {1162, 0}},
        // A screen left of and above the primary one: negative x, y above the primary's height.
        PlacementCase{"below, other screen", {-1000, 1200, 600, 300}, {-1280, 900, 1280, 1024}, {-838, 1152}},
        PlacementCase{"corner, other screen", {-1280, 900, 600, 40}, {-1280, 900, 1280, 1024}, {-288, 1888}}));

struct FakeClock
{
    double now = 1000;
    XRRecordingControlsWindowController::Clock clock()
    {
        return [this] { return now; };
    }
};

XRRecordingStatus status(std::int64_t state, double time = 0)
{
    XRRecordingStatus s;
    s.setRecordingState(state);
    s.setRecordingTime(time);
    return s;
}

class ControlsWindow : public testing::Test
{
protected:
    ControlsWindow()
    {
        controller.setClock(clock.clock());
        controller.setPoster([this](const QString& suffix, const QVariantMap& info) { posts.append({suffix, info}); });
    }
    QStringList postedNames() const
    {
        QStringList names;
        for (const auto& post : posts)
            names << post.first;
        return names;
    }

    FakeClock clock;
    XRRecordingControlsWindowController controller;
    QList<QPair<QString, QVariantMap>> posts;
};

TEST_F(ControlsWindow, ButtonsRefreshOnAStateChangeOrAfterMoreThanASecondWhileTimeAndMetersAlwaysFollow)
{
    controller.setRecordingStatus(status(3, 1));  // the first status is more than 1 s after the epoch
    EXPECT_EQ(controller.startStopButton()->recordingState(), 3);
    EXPECT_EQ(controller.timeOfLastUpdate(), 1000);

    // A stale button shows whether a status refreshed it.
    controller.startStopButton()->setRecordingState(0);
    clock.now = 1000.9;
    XRRecordingStatus next = status(3, 2);
    next.setIsRecordingSystemAudio(true);
    next.setSystemAudioDecibels(-3);
    controller.setRecordingStatus(next);
    EXPECT_EQ(controller.startStopButton()->recordingState(), 0);
    EXPECT_EQ(controller.timerView()->recordingTime(), 2);
    EXPECT_EQ(controller.systemAudioMeter()->audioDecibels(), -3);
    EXPECT_EQ(controller.timeOfLastUpdate(), 1000);

    clock.now = 1001.0;  // exactly 1 s: not more
    controller.setRecordingStatus(status(3, 3));
    EXPECT_EQ(controller.startStopButton()->recordingState(), 0);

    clock.now = 1001.01;
    controller.setRecordingStatus(status(3, 4));
    EXPECT_EQ(controller.startStopButton()->recordingState(), 3);
    EXPECT_EQ(controller.timeOfLastUpdate(), 1001.01);

    // A new state refreshes at once, without moving the time of the last refresh.
    clock.now = 1001.2;
    controller.setRecordingStatus(status(4, 5));
    EXPECT_EQ(controller.pauseResumeButton()->imageName(), QStringLiteral("RecCntrlsWindow_Resume"));
    EXPECT_EQ(controller.timeOfLastUpdate(), 1001.01);
}

TEST_F(ControlsWindow, HidesTheMeterOfEachSourceNotRecorded)
{
    XRRecordingStatus s = status(3);
    s.setIsRecordingMicrophoneAudio(true);
    controller.setRecordingStatus(s);
    EXPECT_TRUE(controller.systemAudioMeter()->isHidden());
    EXPECT_FALSE(controller.microphoneAudioMeter()->isHidden());
    // Hidden meters keep their place, so the window does not change size with the sources.
    const QSize size = controller.window()->size();
    s.setIsRecordingSystemAudio(true);
    controller.setRecordingStatus(s);
    EXPECT_EQ(controller.window()->size(), size);
}

struct CommandCase
{
    std::int64_t state;
    const char* startStop;  // "" for nothing
    const char* pauseResume;
};

class ControlsCommands : public ControlsWindow, public testing::WithParamInterface<CommandCase> {};

TEST_P(ControlsCommands, FollowTheCurrentStatusAndChangeNothingLocally)
{
    controller.setRecordingStatus(status(GetParam().state));
    const QString record = controller.startStopButton()->imageName();
    controller.startStop();
    controller.pauseResume();
    QStringList expected;
    if (*GetParam().startStop)
        expected << QString::fromLatin1(GetParam().startStop);
    if (*GetParam().pauseResume)
        expected << QString::fromLatin1(GetParam().pauseResume);
    EXPECT_EQ(postedNames(), expected);
    for (const auto& post : posts)
        EXPECT_TRUE(post.second.isEmpty());
    EXPECT_EQ(controller.startStopButton()->imageName(), record);
}

INSTANTIATE_TEST_SUITE_P(States, ControlsCommands,
                         testing::Values(CommandCase{0, ".controls.start", ""},
                                         CommandCase{1, ".controls.stop", ""},
                                         CommandCase{2, ".controls.stop", ".controls.pause"},
                                         CommandCase{3, ".controls.stop", ".controls.pause"},
                                         CommandCase{4, ".controls.stop", ".controls.resume"},
                                         CommandCase{5, "", ""}, CommandCase{-1, "", ""}));

TEST_F(ControlsWindow, MenuAndDeviceActionsPostTheirNotifications)
{
    controller.volumeSlider(0.25f);
    controller.changeMonitorOutputDevice(QStringLiteral("speakers"));
    controller.showScreenMarkup();
    controller.showCameraPreview();
    ASSERT_EQ(postedNames(), (QStringList{".changeSystemAudioMonitorVolume", ".changeSystemAudioMonitorDevice",
                                          ".showScreenMarkup", ".showCameraPreview"}));
    EXPECT_EQ(posts[0].second.value("volume").metaType().id(), QMetaType::Float);
    EXPECT_FLOAT_EQ(posts[0].second.value("volume").toFloat(), 0.25f);
    EXPECT_EQ(posts[1].second.value("deviceUID").toString(), QStringLiteral("speakers"));
    EXPECT_TRUE(posts[2].second.isEmpty());
}

std::vector<Kind> kinds(const std::vector<ControlsMenuEntry>& entries)
{
    std::vector<Kind> list;
    for (const auto& entry : entries)
        list.push_back(entry.kind);
    return list;
}

TEST(ControlsMenuModel, OffersVolumeAndOutputsOnlyWhileRecordingWithAFoundMonitorDevice)
{
    const controls::MonitorDeviceInfo monitor{QStringLiteral("Speakers"), 0.5f};
    const std::vector<controls::OutputDeviceInfo> outputs{
        {QStringLiteral("speakers"), QStringLiteral("Speakers")},
        {QStringLiteral("org.tessaro.Tessaro.loopback"), QStringLiteral("Tessaro")},
        {QStringLiteral("SoundflowerEngine:0"), QStringLiteral("Soundflower")},
        {QStringLiteral("headphones"), QStringLiteral("Headphones")}};
    const std::vector<Kind> markupGroup{Kind::Separator, Kind::ShowScreenMarkup, Kind::ShowCameraPreview,
                                        Kind::Separator};

    const auto full = controls::controlsMenuEntries(3, true, QStringLiteral("speakers"), monitor, outputs);
    std::vector<Kind> expected = markupGroup;
    expected.insert(expected.end(), {Kind::Separator, Kind::VolumeTitle, Kind::VolumeSlider, Kind::OutputTitle,
                                     Kind::Device, Kind::Device});
    ASSERT_EQ(kinds(full), expected);
    EXPECT_EQ(full[5].title, QStringLiteral("Speakers Volume:"));
    EXPECT_FALSE(full[5].enabled);
    EXPECT_FLOAT_EQ(full[6].volume, 0.5f);
    EXPECT_FALSE(full[7].enabled);
    EXPECT_EQ(full[8].deviceUID, QStringLiteral("speakers"));
    EXPECT_TRUE(full[8].checked);
    EXPECT_EQ(full[9].title, QStringLiteral("Headphones"));
    EXPECT_FALSE(full[9].checked);
    EXPECT_TRUE(full[2].enabled);

    // Only our loopback and Soundflower as outputs: the volume stays, the output group goes.
    const auto loopbackOnly = controls::controlsMenuEntries(
        3, false, QStringLiteral("speakers"), monitor, {outputs[1], outputs[2]});
    expected = markupGroup;
    expected.insert(expected.end(), {Kind::Separator, Kind::VolumeTitle, Kind::VolumeSlider});
    EXPECT_EQ(kinds(loopbackOnly), expected);
    EXPECT_FALSE(loopbackOnly[2].enabled);

    // Recording, but the monitor device was not found: the second separator stands alone.
    expected = markupGroup;
    expected.push_back(Kind::Separator);
    EXPECT_EQ(kinds(controls::controlsMenuEntries(3, false, QStringLiteral("gone"), std::nullopt, outputs)), expected);

    // Paused or idle: markup and camera only.
    for (const std::int64_t state : {0, 4})
        EXPECT_EQ(kinds(controls::controlsMenuEntries(state, false, QStringLiteral("speakers"), monitor, outputs)),
                  markupGroup);
}

TEST_F(ControlsWindow, RebuiltMenuKeepsTwoSeparatorsInARowWhileRecording)
{
    XRRecordingStatus s = status(3);
    s.setIsRecordingCamera(false);
    controller.setRecordingStatus(s);
    QMenu* menu = controller.actionMenu()->menu();
    menu->addAction(QStringLiteral("left over from the last opening"));
    controller.menuNeedsUpdate(menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_TRUE(actions[0]->isSeparator());
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Show Screen Markup"));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Show Camera Preview"));
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[3]->isSeparator());
    EXPECT_TRUE(actions[4]->isSeparator());
    actions[1]->trigger();
    EXPECT_EQ(postedNames(), QStringList{".showScreenMarkup"});
}

TEST_F(ControlsWindow, CloseButtonShowsOnlyAfterThePointerRestedForFourTenths)
{
    XRRecordingControlsWindow* window = controller.window();
    auto* content = window->findChild<XRRecordingControlsWindowContentView*>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(controller.closeButton()->alpha(), 0.0);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);

    QCoreApplication::sendEvent(content, &enter);
    QTest::qWait(250);
    QCoreApplication::sendEvent(content, &leave);
    QTest::qWait(500);
    EXPECT_EQ(controller.closeButton()->alpha(), 0.0);

    QCoreApplication::sendEvent(content, &enter);
    QTest::qWait(300);
    EXPECT_EQ(controller.closeButton()->alpha(), 0.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.closeButton()->alpha() == 1.0; }, 2000));

    window->show();
    controller.closeButton()->click();
    EXPECT_FALSE(window->isVisible());
}

class ControlsApplication : public testing::Test
{
protected:
    static QVariantMap showInfo(const QRectF& screen, const QRectF& capture, const XRRecordingStatus& s)
    {
        return {{"screenFrame", platform::KeyedArchiver::stringFromRect(screen)},
                {"globalCaptureRect", platform::KeyedArchiver::stringFromRect(capture)},
                {"recordingStatus", s.dictionary()}};
    }
    controls::AppDelegate delegate;
};

TEST_F(ControlsApplication, PlacesOnTheScreenWithThatExactFrameElseCentres)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRectF frame = appkit::screenFrame(screen);
    XRRecordingControlsWindow* window = delegate.controlsWindowController().window();
    const QSizeF size = window->size();
    const QRectF capture(frame.x() + 100, frame.y() + 200, 400, 300);

    delegate.showControls(showInfo(frame, capture, status(1)));
    const QPointF origin = controls::controlsWindowOrigin(size, capture, appkit::visibleFrame(screen));
    EXPECT_EQ(appkit::windowFrame(window).topLeft(), QPointF(std::floor(origin.x()), std::floor(origin.y())));
    EXPECT_EQ(delegate.controlsWindowController().recordingStatus().recordingState(), 1);

    // Shown again while visible: neither a new place nor a new status.
    const QRectF placed = appkit::windowFrame(window);
    delegate.showControls(showInfo(frame, capture.translated(50, 50), status(3)));
    EXPECT_EQ(appkit::windowFrame(window), placed);
    EXPECT_EQ(delegate.controlsWindowController().recordingStatus().recordingState(), 1);

    const QRectF middle = controls::centeredIn(QRectF(QPointF(), size), appkit::visibleFrame(screen));
    const QRectF centred(std::floor(middle.x()), std::floor(middle.y()), size.width(), size.height());
    const QVariantMap centredCases[] = {
        {},
        showInfo(frame.adjusted(0, 0, 1, 0), capture, status(1)),  // no screen has that frame any more
        {{"screenFrame", 7}, {"globalCaptureRect", platform::KeyedArchiver::stringFromRect(capture)}},
    };
    for (const QVariantMap& info : centredCases) {
        delegate.hideControls({});
        delegate.showControls(info);
        EXPECT_EQ(appkit::windowFrame(window), centred);
    }
}

TEST_F(ControlsApplication, StatusUpdatesNeedADictionary)
{
    delegate.updateRecordingStatus({{"recordingStatus", status(3, 12).dictionary()}});
    EXPECT_EQ(delegate.controlsWindowController().recordingStatus().recordingTime(), 12);
    delegate.updateRecordingStatus({{"recordingStatus", QStringLiteral("3")}});
    delegate.updateRecordingStatus({});
    EXPECT_EQ(delegate.controlsWindowController().recordingStatus().recordingTime(), 12);
}

}  // namespace

namespace {

TEST_F(ControlsWindow, TheVolumeSliderStartsAtTheMonitorsVolumeAndPostsEachChange)
{
    PulseServer pulse({QStringLiteral("module-null-sink sink_name=speakers"),
                       QStringLiteral("module-null-sink sink_name=org.tessaro.Tessaro.loopback")});
    pulse.pactl({QStringLiteral("set-sink-volume"), QStringLiteral("speakers"), QStringLiteral("25%")});
    PulseClientEnvironment environment(pulse.serverAddress(), pulse.cookie());
    XRRecordingStatus s = status(3);
    s.setSystemAudioMonitorDeviceUID(QStringLiteral("speakers"));
    controller.setRecordingStatus(s);
    QMenu* menu = controller.actionMenu()->menu();
    controller.menuNeedsUpdate(menu);
    auto* slider = menu->findChild<QSlider*>(QStringLiteral("volumeSlider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_NEAR(slider->value() / 1000.0, 0.25, 0.01);
    // The outputs: the monitored device, checked, and not our loopback.
    const QList<QAction*> actions = menu->actions();
    ASSERT_GE(actions.size(), 2);
    EXPECT_EQ(actions[actions.size() - 2]->text(), QStringLiteral("Output Device:"));
    EXPECT_EQ(actions.back()->data().toString(), QStringLiteral("speakers"));
    EXPECT_TRUE(actions.back()->isChecked());

    for (const int value : {300, 600, 1000, 1000})
        slider->setValue(value);
    QList<float> volumes;
    for (const auto& post : posts)
        if (post.first == QStringLiteral(".changeSystemAudioMonitorVolume"))
            volumes << post.second.value("volume").toFloat();
    EXPECT_EQ(volumes, (QList<float>{0.3f, 0.6f, 1.0f}));
}

}  // namespace
