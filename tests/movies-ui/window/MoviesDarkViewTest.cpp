// The movies view is dark throughout: every field, button and pop-up of every option pane and of the bottom bar,
// as the X server shows them, whatever palette the rest of the application has.

#include "MoviesFixtures.h"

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

// The mean of 0.299 R + 0.587 G + 0.114 B over the widget's pixels as the X server holds them, 0 to 255.
double serverLuma(const QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    const QImage image = widget->screen()
                             ->grabWindow(0, origin.x(), origin.y(), widget->width(), widget->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum += 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
        }
    return image.isNull() ? -1 : sum / (image.width() * image.height());
}

TEST(MoviesDarkView, EveryControlOfEveryPaneAndTheBottomBarDrawsDarkUnderALightApplication)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    QTemporaryDir library;
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(library.filePath(QStringLiteral("Dark.plmovie")), 30, 30,
                                                       QDateTime::currentDateTimeUtc()));
    platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library.path());
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
    ASSERT_TRUE(testsupport::spinUntil([] { return XRCapturedMovieManager::sharedInstance().capturedMovies().size() == 1; }));

    // The rest of the application keeps the light palette of the platform.
    XRMoviesViewController controller;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller.view());
    window.resize(controller.desiredSize().boundedTo(QGuiApplication::primaryScreen()->size()));
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(testsupport::spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    ASSERT_GT(QApplication::palette().color(QPalette::Base).lightness(), 200) << "the test needs a light application";
    ASSERT_TRUE(testsupport::spinUntil([&] { return controller.selectedMovie() != nullptr; }));

    XRMovieOptionsAreaViewController* options = controller.movieOptionsAreaViewController();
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
            window.screen()->grabWindow(0, 0, 0, window.width(), window.height()).save(
                QString::fromLocal8Bit(folder) + QStringLiteral("/movies-dark-") + segments[i] + QStringLiteral(".png"));
        QList<QWidget*> controls;
        for (auto* w : controller.view()->findChildren<QWidget*>())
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
