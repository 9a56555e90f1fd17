#include "RecordingUITestSupport.h"

#include "app/recording-ui/XRCameraSelectionController.h"
#include "app/recording-ui/XRDelayedStartIndicator.h"
#include "app/recording-ui/XRMovieBoundsView.h"
#include "app/recording-ui/XRMovieBoundsWindow.h"
#include "app/recording-ui/XRPauseIndicator.h"
#include "tests/common/EventLoop.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using recordingui::test::application;

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Delayed-start indicator

struct IndicatorTextCase {
    std::int64_t code;
    qint64 secondsAhead;
    const char* expected;  // null: no text for the reason
};

class IndicatorTexts : public testing::TestWithParam<IndicatorTextCase> {};

TEST_P(IndicatorTexts, NameTheReasonAndTheStartWithTheDateOnlyFromADayAhead)
{
    const IndicatorTextCase c = GetParam();
    const QDateTime now(QDate(2026, 3, 14), QTime(12, 0, 0));
    const std::optional<QString> text =
        XRDelayedStartIndicator::textForReason(c.code, now.addSecs(c.secondsAhead), now,
                                               QLocale(QLocale::English, QLocale::UnitedStates));
    if (!c.expected) {
        EXPECT_FALSE(text.has_value());
        return;
    }
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->toStdString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, IndicatorTexts,
    testing::Values(IndicatorTextCase{1, 0, "The screen recording will start after the screen resolution changes."},
                    IndicatorTextCase{2, 0, "The screen recording will start in a moment."},
                    IndicatorTextCase{3, 23 * 3600 + 59 * 60, "The screen recording will start at 11:59 AM"},
                    IndicatorTextCase{3, 86'399, "The screen recording will start at 11:59 AM"},
                    IndicatorTextCase{3, 86'400, "The screen recording will start 3/15/26 12:00 PM"},
                    IndicatorTextCase{3, 3 * 86'400 + 90, "The screen recording will start 3/17/26 12:01 PM"},
                    IndicatorTextCase{4, 0, "The screen recording will start when the Tessaro Remote app starts it."},
                    IndicatorTextCase{5, 0, nullptr}, IndicatorTextCase{-1, 0, nullptr}));

class DelayedStartIndicatorTest : public testing::Test
{
protected:
    void SetUp() override { application(); }
};

TEST_F(DelayedStartIndicatorTest, HidingBeforeShowingMakesNoWindowAndAShowAgainReplacesTheTextAndCentres)
{
    XRDelayedStartIndicator indicator;
    int cancels = 0;
    indicator.setCancelHandler([&] { ++cancels; });
    indicator.hideWindow();
    EXPECT_EQ(indicator.window(), nullptr);

    indicator.setWaitingFor(2);
    indicator.showWindow();
    ASSERT_NE(indicator.window(), nullptr);
    EXPECT_EQ(indicator.text(), QStringLiteral("The screen recording will start in a moment."));
    const QPoint centre = QGuiApplication::primaryScreen()->geometry().center();
    EXPECT_LE((indicator.window()->geometry().center() - centre).manhattanLength(), 2);
    EXPECT_TRUE(indicator.window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(indicator.window()->windowFlags() & Qt::WindowType_Mask, Qt::Dialog);

    indicator.window()->move(10, 10);
    indicator.setWaitingFor(4);
    indicator.showWindow();
    EXPECT_EQ(indicator.text(), QStringLiteral("The screen recording will start when the Tessaro Remote app starts it."));
    EXPECT_LE((indicator.window()->geometry().center() - centre).manhattanLength(), 2);
    // A reason it does not know leaves the text as it was.
    indicator.setWaitingFor(9);
    indicator.showWindow();
    EXPECT_EQ(indicator.text(), QStringLiteral("The screen recording will start when the Tessaro Remote app starts it."));

    indicator.cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    indicator.hideWindow();
    EXPECT_FALSE(indicator.window()->isVisible());
}

TEST_F(DelayedStartIndicatorTest, TheDistanceToTheStartIsMeasuredWhenShown)
{
    XRDelayedStartIndicator indicator;
    QDateTime now(QDate(2026, 3, 14), QTime(12, 0, 0));
    indicator.setClock([&] { return now; });
    indicator.setWaitingFor(3);
    indicator.setStartRecordingAt(now.addSecs(86'400 + 60));
    indicator.showWindow();
    EXPECT_FALSE(indicator.text().contains(QStringLiteral(" at ")));
    now = now.addSecs(120);
    EXPECT_FALSE(indicator.text().contains(QStringLiteral(" at "))) << "refreshed while open";
    indicator.showWindow();
    EXPECT_TRUE(indicator.text().contains(QStringLiteral(" at ")));
}

TEST_F(DelayedStartIndicatorTest, ShowingWithoutAReasonIsABrokenInvariant)
{
    EXPECT_DEATH(
        {
            XRDelayedStartIndicator indicator;
            indicator.showWindow();
        },
        "XRDelayedStartIndicator.*false");
}

// ---------------------------------------------------------------------------------------------------------------
// Movie bounds window

struct RingCase {
    double scale;
    int first, last;
};

class RingExtents : public testing::TestWithParam<RingCase> {};

TEST_P(RingExtents, LeaveAWholePixelClearBesideTheAreaAndStayTwoPointsWide)
{
    const RingCase c = GetParam();
    const XRMovieBoundsView::RingExtent ring = XRMovieBoundsView::ringExtent(c.scale);
    EXPECT_EQ(ring.first, c.first);
    EXPECT_EQ(ring.last, c.last);
}

INSTANTIATE_TEST_SUITE_P(Scales, RingExtents,
                         testing::Values(RingCase{1.0, 2, 3}, RingCase{1.25, 2, 4}, RingCase{1.5, 2, 4},
                                         RingCase{2.0, 2, 5}, RingCase{0.5, 2, 3}));

class MovieBoundsTest : public testing::Test
{
protected:
    void SetUp() override { application(); }
    void TearDown() override { delete m_window; }

    XRMovieBoundsWindow* window()
    {
        if (!m_window)
            m_window = XRMovieBoundsWindow::windowWithFrame(QRectF(0, 0, 1920, 1080));
        return m_window;
    }
    XRMovieBoundsWindow* m_window = nullptr;
};

TEST_F(MovieBoundsTest, TheSameRectangleDoesNothingAndAMoveOfTheSameSizeKeepsTheWindowsSize)
{
    XRMovieBoundsView* view = window()->boundsView();
    EXPECT_TRUE(window()->testAttribute(Qt::WA_TransparentForMouseEvents) || (window()->windowFlags() & Qt::WindowTransparentForInput));
    EXPECT_FALSE(window()->canBecomeKeyWindow());

    window()->setScreenSelectionRect(QRectF(100, 200, 640, 480));
    EXPECT_EQ(view->moveCount(), 1);
    EXPECT_EQ(view->resizeCount(), 1);
    const QSize size = window()->size();
    const QPoint origin = window()->pos();

    window()->setScreenSelectionRect(QRectF(100, 200, 640, 480));
    EXPECT_EQ(view->moveCount(), 1);

    // y up: 50 points higher is 50 pixels nearer the top.
    window()->setScreenSelectionRect(QRectF(130, 250, 640, 480));
    EXPECT_EQ(view->moveCount(), 2);
    EXPECT_EQ(view->resizeCount(), 1);
    EXPECT_EQ(window()->size(), size);
    EXPECT_EQ(window()->pos(), origin + QPoint(30, -50));

    window()->setScreenSelectionRect(QRectF(130, 250, 800, 600));
    EXPECT_EQ(view->resizeCount(), 2);
    EXPECT_EQ(window()->size(), size + QSize(160, 120));
    // The window holds the area and 20 points around it.
    EXPECT_TRUE(QRect(window()->pos(), window()->size()).contains(view->rootArea().adjusted(-20, -20, 20, 20)));
}

TEST_F(MovieBoundsTest, RectanglesFromAWorkerThreadBecomeOneQueuedMoveToTheLast)
{
    XRMovieBoundsView* view = window()->boundsView();
    window()->setScreenSelectionRect(QRectF(100, 200, 640, 480));
    const QRect first = view->rootArea();
    std::thread worker([&] {
        for (int step = 1; step <= 200; ++step)
            window()->setScreenSelectionRect(QRectF(100 + step, 200, 640, 480));
    });
    worker.join();
    EXPECT_EQ(view->moveCount(), 1) << "moved off the main thread";
    EXPECT_EQ(view->screenSelectionRect(), QRectF(300, 200, 640, 480));
    testsupport::spinFor(50);
    EXPECT_EQ(view->moveCount(), 2);
    EXPECT_EQ(view->resizeCount(), 1);
    EXPECT_EQ(view->rootArea(), first.translated(200, 0));
}

// ---------------------------------------------------------------------------------------------------------------
// Pause indicator

struct BezelCase {
    QRectF screen;
    double scale;
    QRectF expected;
};

class BezelFrames : public testing::TestWithParam<BezelCase> {};

TEST_P(BezelFrames, SitCentred140PointsAboveTheScreensBottom)
{
    const BezelCase c = GetParam();
    EXPECT_EQ(XRPauseIndicator::bezelFrame(c.screen, c.scale), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, BezelFrames,
    testing::Values(BezelCase{QRectF(0, 0, 1920, 1080), 1, QRectF(855, 140, 210, 210)},
                    BezelCase{QRectF(-1280, -120, 1280, 1024), 1, QRectF(-745, 20, 210, 210)},
                    BezelCase{QRectF(0, 0, 1921, 1080), 1, QRectF(855, 140, 210, 210)},
                    BezelCase{QRectF(0, 0, 1920, 1080), 2, QRectF(750, 280, 420, 420)},
                    BezelCase{QRectF(), 1, QRectF(-105, 140, 210, 210)}));

// ---------------------------------------------------------------------------------------------------------------
// Camera selection window

class Answers final : public XRCameraSelectionDelegate
{
public:
    std::vector<std::pair<std::int32_t, bool>> ended;
    void cameraSelectionDidEnd(XRCameraSelectionController* chooser) override
    {
        ended.emplace_back(chooser->cameraMode(), chooser->moveCursorToSuitCamera());
    }
};

TEST(CameraSelection, TheWindowIsCentredOnTheArea)
{
    // The centre (420, 340) less half the window's width and height.
    EXPECT_EQ(XRCameraSelectionController::windowOriginForCaptureRect(QRectF(100, 100, 640, 480), QSizeF(300, 200)),
              QPointF(270, 240));
}

TEST(CameraSelection, AnUntouchedChooserReportsModeZeroWithTheCursorOptionOnceAndAChosenModeAfterwards)
{
    application();
    Answers answers;
    {
        XRCameraSelectionController chooser;
        chooser.displayWindowWithDelegate(&answers, QRectF(100, 100, 640, 480));
        ASSERT_TRUE(chooser.window()->isVisible());
        chooser.okPushButton()->click();
        EXPECT_FALSE(chooser.window()->isVisible());
        chooser.okButton();  // the delegate is forgotten after the first answer
    }
    ASSERT_EQ(answers.ended.size(), 1u);
    EXPECT_EQ(answers.ended[0], std::make_pair(std::int32_t(0), true));

    XRCameraSelectionController chooser;
    chooser.displayWindowWithDelegate(&answers, QRectF(100, 100, 640, 480));
    const QList<QRadioButton*> modes = chooser.window()->findChildren<QRadioButton*>();
    ASSERT_EQ(modes.size(), 4);
    modes[2]->click();
    chooser.window()->findChild<QCheckBox*>()->click();
    chooser.okPushButton()->click();
    ASSERT_EQ(answers.ended.size(), 2u);
    EXPECT_EQ(answers.ended[1], std::make_pair(std::int32_t(3), false));
}

}  // namespace
