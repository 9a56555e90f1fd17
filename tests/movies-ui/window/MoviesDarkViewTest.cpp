// The movies view is dark throughout: every field, button and pop-up of every option pane and of the bottom bar,
// as the X server shows them, whatever palette the rest of the application has.

#include "MoviesFixtures.h"
#include "MoviesViewWindow.h"

#include "app/movies-ui/XRMovieOptionsAreaViewController.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// The mean colour of the widget's pixels as the X server holds them.
QColor serverMean(const QWidget* widget)
{
    const QImage image = moviesfixtures::serverPicture(widget);
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p);
        }
    const double n = std::max(1, image.width() * image.height());
    return QColor(int(std::lround(r / n)), int(std::lround(g / n)), int(std::lround(b / n)));
}

int channelDistance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The mean of 0.299 R + 0.587 G + 0.114 B over the widget's pixels as the X server holds them, 0 to 255.
double serverLuma(const QWidget* widget)
{
    const QColor mean = serverMean(widget);
    return 0.299 * mean.red() + 0.587 * mean.green() + 0.114 * mean.blue();
}

// The movies view of one recording in a window of its own; the rest of the application keeps the light palette
// of the platform.
class MoviesDarkView : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server";
        ASSERT_TRUE(moviesfixtures::writeNumberedRecording(library.filePath(QStringLiteral("Dark.plmovie")), 30, 30,
                                                           QDateTime::currentDateTimeUtc()));
        platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library.path());
        XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
        ASSERT_TRUE(testsupport::spinUntil([] { return XRCapturedMovieManager::sharedInstance().capturedMovies().size() == 1; }));
        ASSERT_TRUE(view.show());
        ASSERT_GT(QApplication::palette().color(QPalette::Base).lightness(), 200) << "the test needs a light application";
        ASSERT_TRUE(testsupport::spinUntil([&] { return view.controller().selectedMovie() != nullptr; }));
    }

    QTemporaryDir library;
    moviesfixtures::MoviesViewWindow view;
};

TEST_F(MoviesDarkView, EveryControlOfEveryPaneAndTheBottomBarDrawsDarkUnderALightApplication)
{
    XRMovieOptionsAreaViewController* options = view.controller().movieOptionsAreaViewController();
    const QStringList segments = options->segmentIdentifiers();
    ASSERT_GE(segments.size(), 5);
    int checked = 0;
    for (int i = 0; i < segments.size(); ++i) {
        if (options->shownPaneIdentifier() != segments[i]) {
            // What is looked at is the pane, not the switch: the segments' clicks are tested with the window.
            options->switchChanged(i);
            ASSERT_TRUE(testsupport::spinUntil([&] { return options->shownPaneIdentifier() == segments[i]; }))
                << qPrintable(segments[i]) << " shown " << qPrintable(options->shownPaneIdentifier()) << " segments "
                << qPrintable(options->segmentIdentifiers().join(QLatin1Char(',')));
        }
        testsupport::spinUntil([] { return false; }, 150);
        if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty())
            view.window().screen()->grabWindow(0, 0, 0, view.window().width(), view.window().height()).save(
                QString::fromLocal8Bit(folder) + QStringLiteral("/movies-dark-") + segments[i] + QStringLiteral(".png"));
        QList<QWidget*> controls;
        for (auto* w : view.controller().view()->findChildren<QWidget*>())
            if (w->isVisible() && (qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w) ||
                                   qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w)))
                controls << w;
        for (QWidget* w : controls) {
            // A checked segment or a default button may light up in the accent colour; no control turns pale.
            const double luma = serverLuma(w);
            EXPECT_LT(luma, 120) << qPrintable(segments[i]) << ": " << w->metaObject()->className() << " "
                                 << qPrintable(w->objectName()) << " "
                                 << qPrintable(w->property("text").toString());
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
}

}  // namespace

// Whichever pane is shown, its segment of the options switch stands out from the others, which look alike; a
// click that collapses the area leaves none standing out.
TEST_F(MoviesDarkView, TheShownPanesSegmentStandsOutOfTheOptionsSwitch)
{
    XRMovieOptionsAreaViewController* options = view.controller().movieOptionsAreaViewController();
    const QStringList segments = options->segmentIdentifiers();
    ASSERT_GE(segments.size(), 5);
    const auto segmentButton = [&](const QString& id) {
        return options->findChild<QToolButton*>(QStringLiteral("segment-") + id);
    };
    for (const QString& shown : {segments.first(), segments[2], segments.last()}) {
        if (options->shownPaneIdentifier() != shown)
            options->switchChanged(int(segments.indexOf(shown)));
        ASSERT_TRUE(testsupport::spinUntil([&] { return options->shownPaneIdentifier() == shown; }));
        testsupport::spinUntil([] { return false; }, 150);
        ASSERT_TRUE(segmentButton(shown)) << qPrintable(shown);
        const QColor chosen = serverMean(segmentButton(shown));
        for (const QString& other : segments) {
            if (other == shown)
                continue;
            ASSERT_TRUE(segmentButton(other)) << qPrintable(other);
            EXPECT_GE(channelDistance(serverMean(segmentButton(other)), chosen), 60)
                << qPrintable(other) << " looks like the shown " << qPrintable(shown);
        }
    }
    options->switchChanged(int(segments.indexOf(options->shownPaneIdentifier())));
    testsupport::spinUntil([] { return false; }, 150);
    const QColor first = serverMean(segmentButton(segments.first()));
    for (const QString& other : segments)
        EXPECT_LT(channelDistance(serverMean(segmentButton(other)), first), 30) << qPrintable(other) << " stands out";
}
