// The movies view as a person uses it: a real library of recordings written by the store's writers, the real
// window on an X server of the test's own, input through XTest and the picture read back from the server.

#include "tests/common/PrivateXdgFolders.h"
#include "MoviesFixtures.h"
#include "XTestInput.h"

#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/movies-ui/XRControlButton.h"
#include "app/movies-ui/XRCropOptionsViewController.h"
#include "app/movies-ui/XRCroppingGeometry.h"
#include "app/movies-ui/XRCroppingView.h"
#include "app/movies-ui/XRMovieListViewController.h"
#include "app/movies-ui/XRMovieOptionsAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewControlsViewController.h"
#include "app/movies-ui/XRMoviePreviewScrubberView.h"
#include "app/movies-ui/XRMoviePreviewTrimmingControlsViewController.h"
#include "app/movies-ui/XRMoviePreviewTrimmingScrubberView.h"
#include "app/movies-ui/XRMoviePreviewView.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/movies-ui/XRPixelBufferView.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "appkit/ActionRouter.h"
#include "appkit/MVNSSegmentedControl.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstring>
#include <memory>

namespace {

bool g_haveDisplay = false;

using FakeInput = xtestinput::Input;

constexpr std::uint32_t kSpace = 0x20, kBackSpace = 0xff08, kControl = 0xffe3, kRight = 0xff53, kLeft = 0xff51,
                        kAlt = 0xffe9, kShift = 0xffe1, kEscape = 0xff1b;

// The X server's pixels of a widget's area (a GetImage of the root window).
QImage serverPixels(const QWidget* widget)
{
    QScreen* screen = widget->screen();
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    return screen->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height()).toImage();
}

class MoviesWindow : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!g_haveDisplay)
            return;
        s_library = new QTemporaryDir;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // "Newer" has 90 frames at 30 fps (3 s), "Older" 60.
        ASSERT_TRUE(moviesfixtures::writeNumberedRecording(s_library->filePath(QStringLiteral("Newer.plmovie")), 90, 30, now));
        ASSERT_TRUE(moviesfixtures::writeNumberedRecording(s_library->filePath(QStringLiteral("Older.plmovie")), 60, 30,
                                                           now.addSecs(-3600)));
        platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, s_library->path());
        XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
        ASSERT_TRUE(testsupport::spinUntil([] { return XRCapturedMovieManager::sharedInstance().capturedMovies().size() == 2; }));
    }
    static void TearDownTestSuite()
    {
        delete s_library;
        s_library = nullptr;
    }

    void SetUp() override
    {
        if (!g_haveDisplay)
            GTEST_SKIP() << "no X server";
        controller = std::make_unique<XRMoviesViewController>();
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Tessaro"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller->view());
        // At scale 2 the desired size does not fit the test server's screen; the minimum does.
        const QSize screen = QGuiApplication::primaryScreen()->size();
        window->resize(controller->desiredSize().boundedTo(screen));
        window->move(0, 0);
        window->show();
        ASSERT_TRUE(testsupport::spinUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        FakeInput::pump(300);
    }
    void TearDown() override
    {
        if (controller)
            controller->moviePreviewAreaViewController()->returnToViewingMode();
        window.reset();
        controller.reset();
    }

    XRMoviePreviewView* preview() const { return controller->moviePreviewAreaViewController()->moviePreviewView(); }
    // The frame number the server shows in the video rectangle; -1 when it cannot be read.
    int shownFrame() const
    {
        XRPixelBufferView* video = preview()->videoView();
        const QImage pixels = serverPixels(video);
        return moviesfixtures::readNumber(pixels, QRectF(0, 0, pixels.width(), pixels.height()));
    }
    // XTest counts the server's pixels; Qt's coordinates are points.
    QPoint global(QWidget* widget, QPointF local) const
    {
        return (QPointF(widget->mapToGlobal(local.toPoint())) * widget->devicePixelRatioF()).toPoint();
    }
    void saveScreenshot(const QString& name) const
    {
        const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        serverPixels(window.get()).save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    static QTemporaryDir* s_library;
    std::unique_ptr<XRMoviesViewController> controller;
    std::unique_ptr<QWidget> window;
    FakeInput input;
};

QTemporaryDir* MoviesWindow::s_library = nullptr;

TEST_F(MoviesWindow, ListsTheLibraryNewestFirstAndPlaysRisingFramesWithSpace)
{
    XRMovieListViewController* list = controller->movieListViewController();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(list->movieForRow(0)->name(), QStringLiteral("Newer"));
    ASSERT_TRUE(controller->selectedMovie());
    EXPECT_EQ(controller->selectedMovie()->name(), QStringLiteral("Newer"));
    EXPECT_TRUE(controller->saveButton()->isEnabled());
    EXPECT_TRUE(controller->deleteButton()->isEnabled());
    EXPECT_FALSE(controller->progressIndicator()->isVisible());
    ASSERT_TRUE(testsupport::spinUntil([&] { return shownFrame() == 0; })) << "the still of time 0";
    saveScreenshot(QStringLiteral("movies-still"));

    // Clicking the other row selects it and shows its first frame.
    const QRect older = list->tableView()->visualItemRect(list->tableView()->item(1));
    input.click(global(list->tableView()->viewport(), older.center()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return controller->selectedMovie() && controller->selectedMovie()->name() == QStringLiteral("Older"); }));
    input.click(global(list->tableView()->viewport(), list->tableView()->visualItemRect(list->tableView()->item(0)).center()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return controller->selectedMovie()->name() == QStringLiteral("Newer"); }));

    // Space plays: the numbers on screen rise; Space again stops where it was.
    preview()->setFocus();
    FakeInput::pump();
    input.key(kSpace);
    ASSERT_TRUE(testsupport::spinUntil([&] { return preview()->isPlaying(); }));
    std::vector<int> seen;
    testsupport::spinUntil([&] {
        const int n = shownFrame();
        if (n >= 0 && (seen.empty() || n != seen.back()))
            seen.push_back(n);
        return seen.size() >= 6;
    }, 8000);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "frames rise while playing";
    saveScreenshot(QStringLiteral("movies-playing"));
    input.key(kSpace);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !preview()->isPlaying(); }));
    const double stoppedAt = preview()->currentTime();
    EXPECT_GT(stoppedAt, 0.0);
    EXPECT_DOUBLE_EQ(controller->moviePreviewAreaViewController()->controls()->currentTime(), stoppedAt)
        << "the playhead follows the stopped time";

    // Stopped, the arrows step a second; Alt with them goes to either end.
    input.key(kLeft);
    ASSERT_TRUE(testsupport::spinUntil([&] { return std::abs(preview()->currentTime() - std::max(0.0, stoppedAt - 1)) < 1e-6; }));
    input.keyDown(kAlt);
    input.key(kRight);
    input.keyUp(kAlt);
    ASSERT_TRUE(testsupport::spinUntil([&] { return preview()->currentTime() == preview()->compositedMovie()->duration(); }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return shownFrame() == 89; })) << "the last frame";
}

// The title area's switch leads back to the record view; the movies view's segment stays the shown one.
TEST_F(MoviesWindow, TheTitleSwitchsRecordSegmentAsksForTheRecordView)
{
    struct Delegate : QObject, appkit::ActionResponder {
        QStringList actions;
        bool respondsToAction(const QByteArray& action) const override { return action == "displayRecord"; }
        void performAction(const QByteArray& action, QObject*) override { actions << QString::fromLatin1(action); }
    } delegate;
    appkit::ActionRouter::setApplicationDelegate(&delegate);
    appkit::MVNSSegmentedControl* control = controller->recordExportSwitch();
    ASSERT_TRUE(control && control->isVisible());
    EXPECT_EQ(control->selectedSegment(), 1);
    input.click(control->buttonForSegment(1));
    FakeInput::pump(200);
    EXPECT_TRUE(delegate.actions.isEmpty()) << "the shown view's segment does nothing";
    input.click(control->buttonForSegment(0));
    EXPECT_TRUE(testsupport::spinUntil([&] { return !delegate.actions.isEmpty(); }));
    EXPECT_EQ(delegate.actions, QStringList{QStringLiteral("displayRecord")});
    EXPECT_EQ(control->selectedSegment(), 1);
    appkit::ActionRouter::setApplicationDelegate(nullptr);
}

TEST_F(MoviesWindow, DraggingTheScrubberReportsStartTimesAndStopInOrderAndTheFrameFollows)
{
    auto* controls = controller->moviePreviewAreaViewController()->controls();
    XRMoviePreviewScrubberView* scrubber = controls->scrubberView();
    QStringList events;
    QObject::connect(controls, &XRMoviePreviewControlsViewController::controlsDidStartScrubbing, [&] { events << QStringLiteral("start"); });
    QObject::connect(controls, &XRMoviePreviewControlsViewController::controlsDidScrubToTime, [&](double) {
        if (events.isEmpty() || events.back() != QStringLiteral("time"))
            events << QStringLiteral("time");
    });
    QObject::connect(controls, &XRMoviePreviewControlsViewController::controlsDidStopScrubbing, [&] { events << QStringLiteral("stop"); });
    const QRectF track = scrubber->trackRect();
    const QPoint from = global(scrubber, QPointF(track.x() + 1, track.center().y()));
    const QPoint to = global(scrubber, QPointF(track.x() + track.width() / 2, track.center().y()));
    QStringList timecodes;
    input.drag(from, to, 10, [&](int) { timecodes << controls->timecodeField()->text(); });
    EXPECT_EQ(events, (QStringList{QStringLiteral("start"), QStringLiteral("time"), QStringLiteral("stop")}));
    EXPECT_NE(timecodes.first(), timecodes.last()) << "the timecode follows each new time";
    const double duration = preview()->compositedMovie()->duration();
    EXPECT_NEAR(preview()->currentTime(), duration / 2, duration / 20);
    const int expected = int(std::round(preview()->currentTime() * 30));
    ASSERT_TRUE(testsupport::spinUntil([&] { return std::abs(shownFrame() - expected) <= 1; }))
        << "shown " << shownFrame() << ", expected " << expected;
    EXPECT_FALSE(preview()->isPlaying()) << "scrubbing while paused stays paused";
}

TEST_F(MoviesWindow, TrimmingByTheHandlesIsCommittedToTheOptionsFile)
{
    XRMoviePreviewAreaViewController* area = controller->moviePreviewAreaViewController();
    const auto movie = controller->selectedMovie();
    area->enterTrimmingMode();
    ASSERT_EQ(area->mode(), XRMoviePreviewAreaViewController::Trimming);
    XRMoviePreviewTrimmingScrubberView* bar = area->trimmingControls()->scrubberView();
    FakeInput::pump(200);
    saveScreenshot(QStringLiteral("movies-trimming"));
    const double duration = movie->duration();
    EXPECT_EQ(bar->trimStartTime(), 0.0);
    EXPECT_EQ(bar->trimEndTime(), duration);

    // A click left of the kept part grabs the start handle without a jump; drag it a quarter in.
    const XRTrimmingGeometry g = bar->geometry();
    const QPointF grabAt(g.startHandleRect().x() + 2, bar->height() / 2.0);
    const QPoint grab = global(bar, grabAt);
    const QPoint quarter = global(bar, grabAt + QPointF(g.innerTrimBarMaxWidth() / 4, 0));
    input.drag(grab, quarter);
    EXPECT_NEAR(bar->trimStartTime(), duration / 4, duration / 40);
    // The end handle, dragged left by a quarter with Shift held halfway: the second half moves a tenth as far.
    const XRTrimmingGeometry g2 = bar->geometry();
    const QPointF endAt(g2.endHandleRect().x() + 4, bar->height() / 2.0);
    input.drag(global(bar, endAt), global(bar, endAt - QPointF(g2.innerTrimBarMaxWidth() / 4, 0)), 8, [&](int step) {
        if (step == 4) {
            input.keyDown(kShift);
            FakeInput::pump();
        }
    });
    input.keyUp(kShift);
    const double expectedEnd = duration - (duration / 8 + duration / 80);
    EXPECT_NEAR(bar->trimEndTime(), expectedEnd, duration / 40);
    const double start = bar->trimStartTime(), endTime = bar->trimEndTime();
    input.click(global(area->trimmingControls()->commitButton(), area->trimmingControls()->commitButton()->rect().center()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return area->mode() == XRMoviePreviewAreaViewController::Viewing; }));
    ASSERT_TRUE(controller->flushPendingSaves());
    // The file on disk, read by a fresh model of the package.
    platform::Error error;
    auto reread = XRCapturedMovie::initWithMovieFolderPath(movie->movieFolderPath(), &error);
    ASSERT_TRUE(reread) << qPrintable(error.description());
    EXPECT_DOUBLE_EQ(reread->options()->trimStartTime(), start);
    EXPECT_DOUBLE_EQ(reread->options()->trimEndTime(), endTime);
    EXPECT_NEAR(area->controls()->duration(), endTime - start, 1e-9);

    // The whole length again is stored as 0 and 0.
    area->enterTrimmingMode();
    area->trimmingControls()->setTrimStartTime(0);
    area->trimmingControls()->setTrimEndTime(duration);
    input.click(global(area->trimmingControls()->commitButton(), area->trimmingControls()->commitButton()->rect().center()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return area->mode() == XRMoviePreviewAreaViewController::Viewing; }));
    ASSERT_TRUE(controller->flushPendingSaves());
    reread = XRCapturedMovie::initWithMovieFolderPath(movie->movieFolderPath(), &error);
    EXPECT_EQ(reread->options()->trimStartTime(), 0.0);
    EXPECT_EQ(reread->options()->trimEndTime(), 0.0);

    // Cancel, or choosing another recording, changes nothing.
    area->enterTrimmingMode();
    area->trimmingControls()->setTrimStartTime(1.0);
    input.click(global(area->trimmingControls()->cancelButton(), area->trimmingControls()->cancelButton()->rect().center()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return area->mode() == XRMoviePreviewAreaViewController::Viewing; }));
    EXPECT_EQ(movie->options()->trimStartTime(), 0.0);
    area->enterTrimmingMode();
    area->trimmingControls()->setTrimStartTime(1.0);
    controller->selectMovie(controller->movieListViewController()->movieForRow(1));
    EXPECT_EQ(area->mode(), XRMoviePreviewAreaViewController::Viewing);
    EXPECT_EQ(movie->options()->trimStartTime(), 0.0);
}

TEST_F(MoviesWindow, CropToAreaProposesTheMiddleHalfAndTheDragsReachTheCropPane)
{
    XRMoviePreviewAreaViewController* area = controller->moviePreviewAreaViewController();
    const auto movie = controller->selectedMovie();
    area->enterAreaCroppingMode();
    ASSERT_EQ(area->mode(), XRMoviePreviewAreaViewController::Cropping);
    EXPECT_EQ(controller->movieOptionsAreaViewController()->shownPaneIdentifier(), QStringLiteral("crop"));
    XRCroppingView* crop = area->croppingView();
    EXPECT_EQ(crop->crop()->cropRect(), (XRCropRect{160, 90, 320, 180}));
    FakeInput::pump(200);
    saveScreenshot(QStringLiteral("movies-cropping"));
    auto* pane = controller->movieOptionsAreaViewController()->cropOptionsViewController();
    EXPECT_EQ(pane->field('w')->value(), 320);

    // A wobble inside the rectangle does not move it; a move past 20 points does, and the pane follows.
    const QRectF c = crop->cropRectInView();
    const QPointF centre(c.center().x(), crop->height() - c.center().y());
    input.drag(global(crop, centre), global(crop, centre + QPointF(10, 10)), 4);
    EXPECT_EQ(crop->crop()->cropRect(), (XRCropRect{160, 90, 320, 180}));
    input.drag(global(crop, centre), global(crop, centre + QPointF(60, 0)), 6);
    const XRCropRect moved = crop->crop()->cropRect();
    EXPECT_GT(moved.x, 160);
    EXPECT_EQ(moved.width, 320);
    EXPECT_EQ(pane->field('x')->value(), moved.x);
    // The right handle widens it.
    const QRectF handle = xrcropping::handleRect(2, crop->cropRectInView());
    const QPointF handleCentre(handle.center().x(), crop->height() - handle.center().y());
    input.drag(global(crop, handleCentre), global(crop, handleCentre - QPointF(40, 0)), 6);
    EXPECT_LT(crop->crop()->cropRect().width, 320);
    EXPECT_EQ(pane->field('w')->value(), crop->crop()->cropRect().width);

    // Commit stores the rectangle in pixels from the lower left; the preview shows that part.
    const XRCropRect committed = crop->crop()->cropRect();
    area->commitCropping();
    ASSERT_TRUE(controller->flushPendingSaves());
    platform::Error error;
    auto reread = XRCapturedMovie::initWithMovieFolderPath(movie->movieFolderPath(), &error);
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->options()->crop()->mode(), XRMovieCropModeFixed);
    EXPECT_EQ(reread->options()->crop()->cropRect(), committed);
    const auto dims = preview()->compositedMovie()->dimensions();
    EXPECT_EQ(dims.width, committed.width);
    EXPECT_EQ(dims.height, committed.height);

    // A double-click resets to the whole frame: stored as no crop.
    area->enterCroppingMode();
    FakeInput::pump(100);
    const QPoint anywhere = global(crop, QPointF(crop->width() / 2.0, crop->height() / 2.0));
    input.click(anywhere);
    input.click(anywhere);
    ASSERT_TRUE(testsupport::spinUntil([&] { return crop->crop()->mode() == XRMovieCropModeNone; }));
    area->commitCropping();
    EXPECT_EQ(movie->options()->crop()->mode(), XRMovieCropModeNone);
    ASSERT_TRUE(controller->flushPendingSaves());
}

TEST_F(MoviesWindow, FullScreenLendsTheAreaAWindowOfItsOwnAndEscapeGivesItBack)
{
    XRMoviePreviewAreaViewController* area = controller->moviePreviewAreaViewController();
    QWidget* container = area->parentWidget();
    const QSize before = area->size();
    input.click(global(area->controls()->fullscreenButton(), area->controls()->fullscreenButton()->rect().center()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return area->isFullScreen() && area->window() != window.get(); }));
    EXPECT_EQ(area->window()->objectName(), QStringLiteral("XRMoviePreviewFullscreenWindow"));
    EXPECT_TRUE(preview()->isFullscreen());
    EXPECT_TRUE(container->findChild<QWidget*>(QStringLiteral("exitFullscreenView")));
    const bool pictureShown = testsupport::spinUntil([&] { return area->window()->isVisible() && shownFrame() >= 0; });
    if (!qEnvironmentVariableIsEmpty("TESSARO_SCREENSHOT_DIR"))
        serverPixels(area->window()).save(qEnvironmentVariable("TESSARO_SCREENSHOT_DIR") + QStringLiteral("/movies-fullscreen.png"));
    ASSERT_TRUE(pictureShown) << "the picture shows in the full-screen window " << area->window()->width() << " x "
                              << area->window()->height() << ", video " << preview()->videoView()->width();
    preview()->activateWindow();
    preview()->setFocus();
    FakeInput::pump(100);
    input.key(kEscape);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !area->isFullScreen(); }));
    EXPECT_EQ(area->parentWidget(), container);
    EXPECT_FALSE(container->findChild<QWidget*>(QStringLiteral("exitFullscreenView")));
    ASSERT_TRUE(testsupport::spinUntil([&] { return area->size() == before; })) << "back at the container's size";
    EXPECT_FALSE(preview()->isFullscreen());
}

TEST_F(MoviesWindow, DeletingWithControlHeldMovesThePackageAwayWithoutAsking)
{
    const QString doomed = s_library->filePath(QStringLiteral("Doomed.plmovie"));
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(doomed, 10, 30, QDateTime::currentDateTimeUtc().addSecs(60)));
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
    XRMovieListViewController* list = controller->movieListViewController();
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->rowCount() == 3; }));
    input.click(global(list->tableView()->viewport(), list->tableView()->visualItemRect(list->tableView()->item(0)).center()));
    ASSERT_TRUE(testsupport::spinUntil([&] { return controller->selectedMovie() && controller->selectedMovie()->name() == QStringLiteral("Doomed"); }));
    // Held down, the key deletes once.
    input.keyDown(kControl);
    input.keyDown(kBackSpace);
    FakeInput::pump(100);
    input.keyUp(kBackSpace);
    input.keyUp(kControl);
    ASSERT_TRUE(testsupport::spinUntil([&] { return list->rowCount() == 2; }));
    EXPECT_FALSE(QDir(doomed).exists());
    FakeInput::pump(300);
    EXPECT_EQ(list->rowCount(), 2) << "one package only";
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const testcommon::PrivateXdgFolders folders;
    g_haveDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!g_haveDisplay)
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
