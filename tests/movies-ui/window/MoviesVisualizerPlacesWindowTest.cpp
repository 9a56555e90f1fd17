// The key caption, the camera picture and the emblem on the preview as the X server shows it, light and dark: an
// emblem dropped on the video appears at the top left, the camera at the top right, the caption of Ctrl+S in the
// lower part once the key was pressed (not before); turned off through their panes with clicks, none of them is
// left and the choices reach the options file.

#include "VisualizerFixtures.h"

#include "app/movies-ui/XRMovieOptionPanes.h"
#include "app/movies-ui/XRMovieOptionsAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewView.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/movies-ui/XRPixelBufferView.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/options/XRCameraOptions.h"
#include "app/store/options/XREmblemOptions.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "platform/UserDefaultsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using moviesinput::ServerInput;
using visualizerfixtures::Found;
using visualizerfixtures::Hue;

// A window beside the movies window that drags the given file away when pressed.
class DragSource : public QLabel
{
public:
    explicit DragSource(QUrl url) : QLabel(QStringLiteral("emblem")), m_url(std::move(url)) { setMinimumSize(120, 80); }

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls({m_url});
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    QUrl m_url;
};

// Pixels that differ by more than 40 in a channel, outside the rectangles given.
struct Changes {
    int count = 0;
    QRect bounds;
};
Changes changesOutside(const QImage& a, const QImage& b, const std::vector<QRect>& skipped)
{
    Changes c;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (std::any_of(skipped.begin(), skipped.end(), [&](const QRect& r) { return r.contains(x, y); }))
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 40 || std::abs(qGreen(p) - qGreen(q)) > 40 || std::abs(qBlue(p) - qBlue(q)) > 40) {
                ++c.count;
                c.bounds |= QRect(x, y, 1, 1);
            }
        }
    return c;
}

struct Appearance {
    bool dark;
    const char* name;
};

void PrintTo(const Appearance& appearance, std::ostream* os) { *os << appearance.name; }

class MoviesVisualizerPlaces : public testing::TestWithParam<Appearance>
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server";
        m_palette = QApplication::palette();
        if (GetParam().dark)
            QApplication::setPalette(xrmovies::darkPalette());
    }
    void TearDown() override { QApplication::setPalette(m_palette); }

    QPalette m_palette;
};

TEST_P(MoviesVisualizerPlaces, CaptionCameraAndEmblemShowWhereAndWhenTheyShouldAndLeaveOnceOff)
{
    QTemporaryDir library, elsewhere;
    const QString package = library.filePath(QStringLiteral("Dressed.plmovie"));
    ASSERT_TRUE(visualizerfixtures::writeRecording(package));
    {
        platform::Error error;
        auto movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
        ASSERT_TRUE(movie) << qPrintable(error.description());
        const auto options = movie->options();
        options->mouseOptions()->setShowMouseClicks(false);
        options->mouseOptions()->setShowMouseCursor(false);
        options->keyboardOptions()->setShowKeyboardEvents(true);
        options->keyboardOptions()->setShowCommands(true);
        options->cameraOptions()->setShowsCamera(true);
        options->cameraOptions()->setPosition(6);  // top right
        options->cameraOptions()->setSize(0.0);
        options->cameraOptions()->setEdgePadding(0.0);
        options->emblemOptions()->setEmblemPosition(5);  // top left
        options->emblemOptions()->setEmblemEdgePadding(10);
        ASSERT_TRUE(options->save(&error)) << qPrintable(error.description());
    }
    platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library.path());
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();

    visualizerfixtures::Window w;
    ASSERT_TRUE(w.open());
    XRMoviePreviewView* preview = w.controller.moviePreviewAreaViewController()->moviePreviewView();
    XRPixelBufferView* video = preview->videoView();
    ServerInput input;

    // The emblem, dragged from another window onto the video.
    const QString emblemFile = elsewhere.filePath(QStringLiteral("emblem.png"));
    ASSERT_TRUE(visualizerfixtures::writeEmblemFile(emblemFile));
    {
        DragSource source(QUrl::fromLocalFile(emblemFile));
        // Over the list, at the bottom left of the screen: on the screen at any scale, away from the video.
        source.move(10, w.window.screen()->geometry().height() - 100);
        source.show();
        ASSERT_TRUE(testsupport::spinUntil([&] { return source.windowHandle() && source.windowHandle()->isExposed(); }));
        ServerInput::pump(200);
        const QPoint from = ServerInput::global(&source, source.rect().center());
        const QPoint to = ServerInput::global(video, video->rect().center());
        std::vector<std::function<void()>> steps{[&] { input.moveTo(from); }, [&] { input.press(); }};
        for (int i = 1; i <= 12; ++i)
            steps.push_back([&, i] { input.moveTo(from + (to - from) * i / 12); });
        steps.push_back([] {});
        steps.push_back([&] { input.release(); });
        ASSERT_TRUE(ServerInput::runSteps(std::move(steps), 50));
        ServerInput::pump(300);
    }
    ASSERT_TRUE(testsupport::spinUntil([&] { return w.controller.selectedMovie()->options()->emblemOptions()->emblemImage() != nullptr; }))
        << "the dropped picture became the emblem";

    // The frame of `time` as the server shows it, once the frame's number can be read there.
    const auto shownAt = [&](double time) {
        preview->seekToTime(time);
        const int expected = int(std::lround(time * visualizerfixtures::kFps));
        EXPECT_TRUE(testsupport::spinUntil([&] {
            const QImage pixels = moviesinput::serverPixels(video);
            return moviesfixtures::readNumber(pixels, QRectF(0, 0, pixels.width(), pixels.height()), false) == expected;
        })) << "frame " << expected << " shown";
        ServerInput::pump(300);
        return moviesinput::serverPixels(video).convertToFormat(QImage::Format_RGB32);
    };
    const double beforeKey = visualizerfixtures::kKeyTime - 0.5, afterKey = visualizerfixtures::kKeyTime + 0.2;
    const QImage dressedBefore = shownAt(beforeKey);
    const QImage dressedAfter = shownAt(afterKey);
    const int width = dressedAfter.width(), height = dressedAfter.height();
    ASSERT_GT(width, 200);

    for (const QImage* shown : {&dressedBefore, &dressedAfter}) {
        const Found emblem = visualizerfixtures::find(*shown, Hue::Red);
        EXPECT_GT(emblem.count, 100) << "the emblem shows";
        EXPECT_LT(emblem.bounds.right(), width / 4) << "at the left";
        EXPECT_LT(emblem.bounds.bottom(), height / 4) << "at the top";
        const Found camera = visualizerfixtures::find(*shown, Hue::Green);
        EXPECT_GT(camera.count, 100) << "the camera shows";
        EXPECT_GT(camera.bounds.left(), width * 3 / 4) << "at the right";
        EXPECT_LT(camera.bounds.bottom(), height / 3) << "at the top";
        EXPECT_GE(camera.bounds.right(), width - 3) << "against the edge: no padding";
    }

    // Each turned off the way a person turns it off.
    XRMovieOptionsAreaViewController* area = w.controller.movieOptionsAreaViewController();
    const auto showPane = [&](const QString& identifier) {
        const int index = area->segmentIdentifiers().indexOf(identifier);
        ASSERT_GE(index, 0) << qPrintable(identifier) << " in " << qPrintable(area->segmentIdentifiers().join(QLatin1Char(',')));
        if (area->shownPaneIdentifier() != identifier)
            input.click(area->segmentButton(index));
        ASSERT_TRUE(testsupport::spinUntil([&] { return area->shownPaneIdentifier() == identifier; })) << qPrintable(identifier);
        ServerInput::pump(150);
    };
    auto* keys = area->pane<XRMouseKeyboardOptionsViewController>();
    auto* camera = area->pane<XRCameraOptionsViewController>();
    auto* emblem = area->emblemOptionsViewController();
    ASSERT_TRUE(keys && camera && emblem);
    showPane(QStringLiteral("camera"));
    ASSERT_TRUE(camera->showCameraCheckbox()->isChecked());
    input.click(camera->showCameraCheckbox(), QPoint(8, camera->showCameraCheckbox()->height() / 2));
    ASSERT_TRUE(testsupport::spinUntil([&] { return !camera->showCameraCheckbox()->isChecked(); }));

    showPane(QStringLiteral("emblem"));
    ASSERT_TRUE(emblem->removeButton()->isEnabled());
    input.click(emblem->removeButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !emblem->removeButton()->isEnabled(); }));

    showPane(QStringLiteral("input"));
    QCheckBox* box = nullptr;
    ASSERT_TRUE(ServerInput::runSteps({[&] { input.click(keys->keyboardPopup()); },
                                       [] {},
                                       [&] {
                                           if (QWidget* popup = QApplication::activePopupWidget())
                                               box = popup->findChild<QCheckBox*>(QStringLiteral("showKeyboardEvents"));
                                           if (box)
                                               input.click(box, QPoint(8, box->height() / 2));
                                       },
                                       [] {}},
                                      200));
    ASSERT_TRUE(box) << "the keyboard popover has its Key Presses box";
    ASSERT_TRUE(testsupport::spinUntil([&] { return !box->isChecked(); }));
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    ServerInput::pump(300);
    const auto options = w.controller.selectedMovie()->options();
    EXPECT_FALSE(options->keyboardOptions()->showKeyboardEvents());
    EXPECT_FALSE(options->cameraOptions()->showsCamera());
    EXPECT_FALSE(options->emblemOptions()->emblemImage());

    const QImage plainBefore = shownAt(beforeKey);
    const QImage plainAfter = shownAt(afterKey);
    for (const QImage* shown : {&plainBefore, &plainAfter}) {
        EXPECT_LT(visualizerfixtures::find(*shown, Hue::Red).count, 5) << "no emblem once removed";
        EXPECT_LT(visualizerfixtures::find(*shown, Hue::Green).count, 5) << "no camera once off";
    }
    // The caption: only after the key, in the lower part; the corners that held the emblem and camera aside.
    const std::vector<QRect> corners{QRect(0, 0, width / 4, height / 4), QRect(width * 3 / 4, 0, width / 4, height / 3)};
    EXPECT_LT(changesOutside(dressedBefore, plainBefore, corners).count, 20) << "no caption before the key";
    const Changes caption = changesOutside(dressedAfter, plainAfter, corners);
    EXPECT_GT(caption.count, 300) << "the caption of Ctrl+S after it";
    EXPECT_GT(caption.bounds.top(), height / 2) << "in the lower half";
    if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty()) {
        const QString prefix = QString::fromLocal8Bit(folder) + QStringLiteral("/visualizers-") + QLatin1String(GetParam().name);
        dressedAfter.save(prefix + QStringLiteral("-on.png"));
        plainAfter.save(prefix + QStringLiteral("-off.png"));
        w.window.screen()->grabWindow(0, 0, 0, w.window.width(), w.window.height()).save(prefix + QStringLiteral("-window.png"));
    }

    // The choices are on disk.
    ASSERT_TRUE(w.controller.flushPendingSaves());
    platform::Error error;
    auto reread = XRCapturedMovie::initWithMovieFolderPath(package, &error);
    ASSERT_TRUE(reread) << qPrintable(error.description());
    EXPECT_FALSE(reread->options()->keyboardOptions()->showKeyboardEvents());
    EXPECT_FALSE(reread->options()->cameraOptions()->showsCamera());
    EXPECT_FALSE(reread->options()->emblemOptions()->emblemImage());
    EXPECT_EQ(reread->options()->emblemOptions()->emblemPosition(), 5);
}

INSTANTIATE_TEST_SUITE_P(Appearances, MoviesVisualizerPlaces,
                         testing::Values(Appearance{false, "light"}, Appearance{true, "dark"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
