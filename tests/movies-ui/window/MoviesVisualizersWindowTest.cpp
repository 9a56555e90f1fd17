// The visualizers on the preview as the X server shows it: with clicks shown, the frame at a click's time has the
// ring drawn around the click's place (its changed pixels centred on it within 3 pixels) and nothing elsewhere;
// turned off in its popover, the same frame is the recording's own again, and the choice reaches the options file.

#include "MoviesFixtures.h"
#include "MoviesInput.h"

#include "app/movies-ui/XRMovieOptionPanes.h"
#include "app/movies-ui/XRMovieOptionsAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewView.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/movies-ui/XRPixelBufferView.h"
#include "app/store/events/XREventStreamer.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "platform/UserDefaultsStore.h"

#include <QCheckBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// Where the pixels of two pictures of one size differ by more than `threshold` in a channel: their bounding box
// and the mean of their positions.
struct Changes {
    int count = 0;
    QRect bounds;
    QPointF centre;
};

Changes changes(const QImage& a, const QImage& b, int threshold = 40)
{
    Changes c;
    double sx = 0, sy = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > threshold || std::abs(qGreen(p) - qGreen(q)) > threshold ||
                std::abs(qBlue(p) - qBlue(q)) > threshold) {
                ++c.count;
                sx += x;
                sy += y;
                c.bounds |= QRect(x, y, 1, 1);
            }
        }
    if (c.count)
        c.centre = QPointF(sx / c.count, sy / c.count);
    return c;
}

TEST(MoviesVisualizers, AClickShowsItsRingOnTheClickAndNoneOnceTurnedOff)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    QTemporaryDir library;
    const QString package = library.filePath(QStringLiteral("Clicked.plmovie"));
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(package, 90, 30, QDateTime::currentDateTimeUtc(),
                                                       {{XRCapturedMovieHasMouseEventsKey, true}}));
    // One click at 1 s, at (400, 100) of the recorded screen counted from its bottom left: picture (400, 260).
    const QPointF click(400, 100);
    {
        platform::Error error;
        auto writer = XREventStreamer::createForWriting(QDir(package).filePath(QStringLiteral("Events")),
                                                        QDir(package).filePath(QStringLiteral("Events.index")), true,
                                                        true, &error);
        ASSERT_TRUE(writer) << qPrintable(error.description());
        for (const auto& [type, time] : {std::pair{XREventTypeLeftMouseDown, 1.0}, std::pair{XREventTypeLeftMouseUp, 1.1}}) {
            XREvent event;
            event.type = type;
            event.timestamp = time;
            event.absoluteLocation = click;
            event.buttonNumber = 1;
            writer->writeEvent(event);
        }
        ASSERT_TRUE(writer->finish(&error)) << qPrintable(error.description());
        auto movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
        ASSERT_TRUE(movie) << qPrintable(error.description());
        movie->options()->mouseOptions()->setShowMouseClicks(true);
        movie->options()->mouseOptions()->setShowMouseCursor(false);
        ASSERT_TRUE(movie->options()->save(&error)) << qPrintable(error.description());
    }
    platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library.path());
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();

    XRMoviesViewController controller;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller.view());
    window.resize(controller.desiredSize().boundedTo(QGuiApplication::primaryScreen()->size()));
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(testsupport::spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return controller.selectedMovie() != nullptr; }));
    const auto movie = controller.selectedMovie();
    ASSERT_TRUE(movie->options()->mouseOptions()->showMouseClicks());
    XRMoviePreviewView* preview = controller.moviePreviewAreaViewController()->moviePreviewView();
    XRPixelBufferView* video = preview->videoView();

    // The frame just after the press, with the ring; the same frame number without the visualizers.
    const auto shownAt = [&](double time) {
        preview->seekToTime(time);
        const int expected = int(std::lround(time * 30));
        testsupport::spinUntil([&] {
            const QImage pixels = moviesinput::serverPixels(video);
            return moviesfixtures::readNumber(pixels, QRectF(0, 0, pixels.width(), pixels.height()), false) == expected;
        });
        moviesinput::ServerInput::pump(300);
        return moviesinput::serverPixels(video).convertToFormat(QImage::Format_RGB32);
    };
    const QImage withRing = shownAt(1.1);
    auto* pane = controller.movieOptionsAreaViewController()->pane<XRMouseKeyboardOptionsViewController>();
    QWidget* popover = pane->showMousePopover();
    ASSERT_TRUE(popover);
    // The pop-up is a window of its own and takes no palette from the dark pane unless given it: it was light.
    ASSERT_TRUE(testsupport::spinUntil([&] { return popover->windowHandle() && popover->windowHandle()->isExposed(); }));
    moviesinput::ServerInput::pump(300);
    const QImage popoverPixels = moviesinput::serverPixels(popover);
    ASSERT_FALSE(popoverPixels.isNull());
    const int paneGrey = qGray(pane->palette().color(QPalette::Window).rgb());
    EXPECT_LT(paneGrey, 100) << "the movies view is dark";
    EXPECT_NEAR(qGray(popoverPixels.pixel(popoverPixels.width() - 6, popoverPixels.height() / 2)), paneGrey, 24);
    auto* box = popover->findChild<QCheckBox*>(QStringLiteral("showMouseClicks"));
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->isChecked());
    box->click();
    popover->close();
    moviesinput::ServerInput::pump(300);
    const QImage without = shownAt(1.1);
    ASSERT_EQ(withRing.size(), without.size());

    // The click's place in the picture on screen: x across, y down from the top.
    const double scale = withRing.width() / double(moviesfixtures::kWidth);
    const QPointF expected(click.x() * scale, (moviesfixtures::kHeight - click.y()) * scale);
    const Changes ring = changes(withRing, without);
    ASSERT_GT(ring.count, 20) << "the ring was drawn";
    EXPECT_NEAR(ring.centre.x(), expected.x(), 3);
    EXPECT_NEAR(ring.centre.y(), expected.y(), 3);
    EXPECT_TRUE(ring.bounds.contains(expected.toPoint()));
    EXPECT_LT(ring.bounds.width(), withRing.width() / 3) << "and nothing far from the click";
    if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        withRing.save(QString::fromLocal8Bit(folder) + QStringLiteral("/visualizer-ring.png"));
        without.save(QString::fromLocal8Bit(folder) + QStringLiteral("/visualizer-off.png"));
    }

    // The choice reaches the options file.
    ASSERT_TRUE(controller.flushPendingSaves());
    platform::Error error;
    auto reread = XRCapturedMovie::initWithMovieFolderPath(package, &error);
    ASSERT_TRUE(reread);
    EXPECT_FALSE(reread->options()->mouseOptions()->showMouseClicks());
}

}  // namespace
