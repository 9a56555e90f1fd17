// The movies window's areas offscreen, on a real library written by the store's writers: the options area's
// segments, pasting settings and applying presets (checked on disk), renaming, the crop pane's fields, the
// presets pull-down and a save that fails.

#include "window/MoviesFixtures.h"

#include "app/movies-ui/XRCapturedMovieOptionsCopying.h"
#include "app/movies-ui/XRCropMovementProgressPanel.h"
#include "app/movies-ui/XRCropOptionsViewController.h"
#include "app/movies-ui/XRCroppingView.h"
#include "app/movies-ui/XRMovieListViewController.h"
#include "app/movies-ui/XRMovieOptionPanes.h"
#include "app/movies-ui/XRMovieOptionsAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewScrubberView.h"
#include "app/movies-ui/XRMoviePreviewTrimmingScrubberView.h"
#include "app/movies-ui/XRMoviePreviewAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewView.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/export/manager/XRExportState.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/options/XRCapturedMovieOptionsPreset.h"
#include "app/store/options/XRMouseOptions.h"
#include "app/store/options/XRPresets.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/PrivateXdgFolders.h"
#include "tests/common/EventLoop.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QPushButton>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QInputDialog>
#include <QMessageBox>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

class MoviesViews : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_library = new QTemporaryDir;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(moviesfixtures::writeNumberedRecording(s_library->filePath(QStringLiteral("Take %1.plmovie").arg(i + 1)),
                                                               20, 30, now.addSecs(-60 * i)));
        platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, s_library->path());
        XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
        ASSERT_TRUE(testsupport::spinUntil([] { return XRCapturedMovieManager::sharedInstance().capturedMovies().size() == 3; }));
    }
    static void TearDownTestSuite()
    {
        delete s_library;
        s_library = nullptr;
    }
    void SetUp() override
    {
        controller = std::make_unique<XRMoviesViewController>();
        controller->view()->resize(controller->desiredSize());
        controller->view()->show();
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w))
                w->close();
        controller.reset();
    }
    std::shared_ptr<XRCapturedMovie> reread(const std::shared_ptr<XRCapturedMovie>& movie)
    {
        platform::Error error;
        auto fresh = XRCapturedMovie::initWithMovieFolderPath(movie->movieFolderPath(), &error);
        EXPECT_TRUE(fresh) << qPrintable(error.description());
        return fresh;
    }
    template <typename T>
    static T* openDialog()
    {
        T* found = nullptr;
        testsupport::spinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* t = qobject_cast<T*>(w); t && t->isVisible())
                    found = t;
            return found != nullptr;
        }, 3000);
        return found;
    }

    static QTemporaryDir* s_library;
    std::unique_ptr<XRMoviesViewController> controller;
};

QTemporaryDir* MoviesViews::s_library = nullptr;

TEST_F(MoviesViews, TheOptionsAreaShowsSixSegmentsWithoutAudioOrCameraAndCollapsesOnTheShownOne)
{
    XRMovieOptionsAreaViewController* area = controller->movieOptionsAreaViewController();
    EXPECT_EQ(area->segmentIdentifiers(),
              (QStringList{"input", "emblem", "brightness", "crop", "time", "info"}));
    EXPECT_EQ(area->shownPaneIdentifier(), QStringLiteral("info"));
    area->switchChanged(2);
    EXPECT_EQ(area->shownPaneIdentifier(), QStringLiteral("brightness"));
    area->switchChanged(2);
    EXPECT_EQ(area->shownPaneIdentifier(), QString()) << "the shown pane's segment collapses the area";
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(area->segmentButton(i)->isChecked());
    // Another recording keeps the area collapsed; a click on any segment shows that pane.
    controller->selectMovie(controller->movieListViewController()->movieForRow(1));
    EXPECT_EQ(area->shownPaneIdentifier(), QString());
    area->switchChanged(4);
    EXPECT_EQ(area->shownPaneIdentifier(), QStringLiteral("time"));
}

TEST_F(MoviesViews, PastingSettingsOntoTwoRecordingsSavesEachOptionsFile)
{
    XRMovieListViewController* list = controller->movieListViewController();
    const auto source = list->movieForRow(0);
    controller->selectMovie(source);
    auto* brightness = controller->movieOptionsAreaViewController()->pane<XRBrightnessOptionsViewController>();
    brightness->brightnessSliderChanged(150);
    source->options()->audioOptions()->setSystemAudioDelay(0.5);
    source->options()->setCrop(XRCapturedMovieCrop::cropToRect({10, 10, 100, 100}));
    ASSERT_TRUE(controller->flushPendingSaves());

    list->copySettings();
    auto* sheet = openDialog<XRCapturedMovieOptionsCopyingPanel>();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->checkBox("copyCropping")->isChecked()) << "every group but cropping starts on";
    sheet->done(1);
    ASSERT_TRUE(list->copying());

    // The clicked row is in the selection: both selected recordings take the settings.
    QListWidget* table = list->tableView();
    table->clearSelection();
    table->item(1)->setSelected(true);
    table->item(2)->setSelected(true);
    list->pasteSettingsOntoClickedRecordings(2);
    for (int row : {1, 2}) {
        const auto target = reread(list->movieForRow(row));
        ASSERT_TRUE(target);
        EXPECT_DOUBLE_EQ(target->options()->videoOptions()->userGammaValue(), 0.75) << row;
        EXPECT_EQ(target->options()->audioOptions()->systemAudioDelay(), 0.0) << "delays are not copied";
        EXPECT_NE(target->options()->crop() ? target->options()->crop()->mode() : 0, XRMovieCropModeFixed);
    }
}

TEST_F(MoviesViews, ApplyingAMovieSettingsPresetSavesTheRecordingsOptions)
{
    auto preset = std::make_shared<XRCapturedMovieOptionsPreset>();
    preset->videoOptions = std::make_shared<XRMovieVideoOptions>();
    preset->videoOptions->setUserGammaValue(1.5);
    platform::Error error;
    ASSERT_TRUE(XRPresets::saveOptions(preset, XRCapturedMovieOptionsPresetType, QStringLiteral("Darker"), &error));
    const auto movie = controller->movieListViewController()->movieForRow(2);
    controller->selectMovie(movie);
    controller->applyMovieSettingsPresetToSelectedMovie(QStringLiteral("Darker"));
    EXPECT_EQ(controller->selectedMovie(), movie) << "the recording is selected again";
    EXPECT_DOUBLE_EQ(reread(movie)->options()->videoOptions()->userGammaValue(), 1.5);
    // The movie-settings menu keeps its first four items and lists the presets after them.
    QMenu menu;
    for (int i = 0; i < 5; ++i)
        menu.addAction(QStringLiteral("fixed %1").arg(i));
    controller->menuNeedsUpdate(menu);
    ASSERT_EQ(menu.actions().size(), 5);
    EXPECT_EQ(menu.actions().at(4)->text().trimmed(), QStringLiteral("Darker"));
}

TEST_F(MoviesViews, RenamingToANameWithASlashShowsTheLibrarysErrorAndEscapeRestores)
{
    XRMovieListViewController* list = controller->movieListViewController();
    const auto movie = list->movieForRow(0);
    controller->selectMovie(movie);
    const QString before = movie->name();
    list->rename(0);
    auto* editor = list->tableView()->findChild<QLineEdit*>(QStringLiteral("XRMovieListTextField"));
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("a/b"));
    QTest::keyClick(editor, Qt::Key_Return);
    auto* alert = openDialog<QMessageBox>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("The movie name cannot contain the forward slash '/' character."));
    alert->close();
    EXPECT_EQ(movie->name(), before);
    // Escape while editing leaves the name as it was.
    list->rename(0);
    editor = list->tableView()->findChild<QLineEdit*>(QStringLiteral("XRMovieListTextField"));
    ASSERT_TRUE(editor);
    editor->setText(QStringLiteral("Something else"));
    QTest::keyClick(editor, Qt::Key_Escape);
    testsupport::spinUntil([] { return false; }, 50);
    EXPECT_EQ(movie->name(), before);
    EXPECT_TRUE(QDir(movie->movieFolderPath()).exists());
}

TEST_F(MoviesViews, TheCropPanesFieldsEditTheCroppingViewNotTheRecording)
{
    const auto movie = controller->selectedMovie();
    ASSERT_TRUE(movie);
    auto* pane = controller->movieOptionsAreaViewController()->cropOptionsViewController();
    XRMoviePreviewAreaViewController* area = controller->moviePreviewAreaViewController();
    movie->options()->setCrop(XRCapturedMovieCrop::noCrop());
    area->croppingView()->setCrop(XRCapturedMovieCrop::noCrop());
    pane->updateCropRectUI();
    // With no crop, typing changes nothing.
    pane->field('w')->setValue(99);
    EXPECT_EQ(area->croppingView()->crop()->mode(), XRMovieCropModeNone);
    pane->changeCropMode(1);
    ASSERT_EQ(area->mode(), XRMoviePreviewAreaViewController::Cropping);
    EXPECT_TRUE(pane->commitButton()->isVisibleTo(pane));
    EXPECT_FALSE(pane->changeButton()->isVisibleTo(pane));
    pane->field('x')->setValue(100);
    pane->field('w')->setValue(5000);
    EXPECT_EQ(area->croppingView()->crop()->cropRect().width, 540) << "cut to the recording's bounds";
    EXPECT_EQ(movie->options()->crop()->mode(), XRMovieCropModeNone) << "the recording shows the whole picture meanwhile";
    // Choosing another pane cancels the edit: the crop held before it comes back.
    controller->movieOptionsAreaViewController()->switchChanged(0);
    EXPECT_EQ(area->mode(), XRMoviePreviewAreaViewController::Viewing);
    EXPECT_EQ(movie->options()->crop()->cropRect(), (XRCropRect{160, 90, 320, 180}));
    // "No crop" while editing commits first, then stores no crop.
    controller->movieOptionsAreaViewController()->switchToCropOptions();
    pane->changeCropMode(1);
    pane->changeCropMode(0);
    EXPECT_EQ(area->mode(), XRMoviePreviewAreaViewController::Viewing);
    EXPECT_EQ(movie->options()->crop()->mode(), XRMovieCropModeNone);
    ASSERT_TRUE(controller->flushPendingSaves());
}

TEST_F(MoviesViews, APresetThatCannotBeWrittenIsShownAndChangesNothing)
{
    auto* camera = new XRCameraOptionsViewController;
    auto* emblem = controller->movieOptionsAreaViewController()->emblemOptionsViewController();
    delete camera;
    auto* button = emblem->findChild<QToolButton*>(QStringLiteral("EmblemPresetPopup"));
    ASSERT_TRUE(button);
    // No presets: a disabled "None" under the header.
    const auto actions = button->menu()->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.last()->text(), QStringLiteral("None"));
    EXPECT_FALSE(actions.last()->isEnabled());

    // The presets folder is a file: the write fails.
    const QString folder = XRPresets::folderForPresetType(XREmblemOptionsPresetType, false);
    QDir().mkpath(QFileInfo(folder).path());
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto movie = controller->selectedMovie();
    const auto before = movie->options()->emblemOptions();
    actions.first()->trigger();  // "Save as Preset…"
    auto* input = openDialog<QInputDialog>();
    ASSERT_TRUE(input);
    input->setTextValue(QStringLiteral("Mine"));
    input->done(QDialog::Accepted);
    auto* alert = openDialog<QMessageBox>();
    EXPECT_TRUE(alert) << "the failure is shown";
    if (alert)
        alert->close();
    EXPECT_EQ(movie->options()->emblemOptions(), before) << "the recording keeps its emblem options";
    QFile::remove(folder);
}

TEST_F(MoviesViews, CancellingAFollowCursorCalculationKeepsTheCropTheRecordingHad)
{
    const auto movie = controller->selectedMovie();
    ASSERT_TRUE(movie);
    QFile::remove(XRCropMovement::filePathInPackage(movie->movieFolderPath()));
    XRMoviePreviewAreaViewController* area = controller->moviePreviewAreaViewController();
    area->directlySetCrop(XRCapturedMovieCrop::cropToRect({20, 20, 200, 100}));
    area->enterFollowCursorCroppingMode();
    XRCropMovementProgressPanel* sheet = area->cropMovementPanel();
    ASSERT_TRUE(sheet && sheet->isVisible()) << "the movement is calculated under the sheet, never on this thread";
    // Cancel before the calculation's answer can arrive (it comes through this thread's queue).
    sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_FALSE(sheet->isVisible());
    testsupport::spinUntil([] { return false; }, 300);
    // Editing goes on over the crop the recording had (an area crop is edited over the whole picture).
    EXPECT_EQ(area->croppingView()->crop()->cropRect(), (XRCropRect{20, 20, 200, 100}));
    area->cancelCropping();
    EXPECT_EQ(movie->options()->crop()->mode(), XRMovieCropModeFixed);
    EXPECT_EQ(area->mode(), XRMoviePreviewAreaViewController::Viewing);
    EXPECT_EQ(movie->options()->crop()->cropRect(), (XRCropRect{20, 20, 200, 100}));
    // Let it finish: the follow-cursor crop and its movement file arrive together.
    area->enterFollowCursorCroppingMode();
    ASSERT_TRUE(testsupport::spinUntil([&] { return area->mode() == XRMoviePreviewAreaViewController::Cropping; }));
    EXPECT_EQ(movie->options()->crop()->mode(), XRMovieCropModeFollowCursor);
    EXPECT_EQ(movie->options()->crop()->cropRect().width, 320);
    EXPECT_TRUE(QFile::exists(XRCropMovement::filePathInPackage(movie->movieFolderPath())));
    area->cancelCropping();
    area->directlySetCrop(XRCapturedMovieCrop::noCrop());
    ASSERT_TRUE(controller->flushPendingSaves());
}

TEST_F(MoviesViews, AFullDiskPresentsTheSaveErrorAndKeepsTheEdit)
{
    const auto movie = controller->selectedMovie();
    ASSERT_TRUE(movie);
    auto* brightness = controller->movieOptionsAreaViewController()->pane<XRBrightnessOptionsViewController>();
    // No file of this process may grow past a few bytes: the options file cannot be written.
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = before;
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    brightness->brightnessSliderChanged(0);
    const bool saved = controller->flushPendingSaves();
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(saved);
    auto* alert = openDialog<QMessageBox>();
    EXPECT_TRUE(alert) << "the save error is shown";
    if (alert)
        alert->close();
    EXPECT_DOUBLE_EQ(movie->options()->videoOptions()->userGammaValue(), 2.0) << "the edit stays in memory";
    EXPECT_NE(reread(movie)->options()->videoOptions()->userGammaValue(), 2.0);
    // With room again the next change is written, whole.
    brightness->brightnessSliderChanged(100);
    ASSERT_TRUE(controller->flushPendingSaves());
    EXPECT_DOUBLE_EQ(reread(movie)->options()->videoOptions()->userGammaValue(), 1.0);
}

TEST_F(MoviesViews, ADamagedPackagePresentsItsErrorAndTheOthersStillPlay)
{
    const QString damaged = s_library->filePath(QStringLiteral("Damaged.plmovie"));
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(damaged, 20, 30, QDateTime::currentDateTimeUtc().addSecs(30)));
    // The frames are overwritten with noise of the same length: the package opens, its pictures do not.
    QFile video(damaged + QStringLiteral("/Video"));
    ASSERT_TRUE(video.open(QIODevice::ReadWrite));
    const qint64 size = video.size();
    video.seek(size / 4);
    video.write(QByteArray(size / 2, '\x5a'));
    video.close();
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
    std::shared_ptr<XRCapturedMovie> movie;
    testsupport::spinUntil([&] {
        controller->updateCapturedMovies();
        for (const auto& m : controller->capturedMovies())
            if (m->name() == QStringLiteral("Damaged"))
                movie = m;
        return movie != nullptr || !controller->pathsOfMoviesNeedingReindexing().isEmpty();
    });
    if (movie) {
        controller->selectMovie(movie);
        controller->moviePreviewAreaViewController()->play();
        // The producer's failure ends the playback at once and is shown with e-mail support.
        EXPECT_TRUE(testsupport::spinUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() &&
                    box->text() == QStringLiteral("The recording could not be played because of an error."))
                    return true;
            return false;
        }));
        EXPECT_TRUE(testsupport::spinUntil([&] { return !controller->moviePreviewAreaViewController()->moviePreviewView()->isPlaying(); }));
    }
    // Whatever the damage shows as, another recording still plays.
    const auto other = controller->movieListViewController()->movieForRow(
        controller->movieListViewController()->rowCount() - 1);
    ASSERT_TRUE(other);
    ASSERT_NE(other->name(), QStringLiteral("Damaged"));
    controller->selectMovie(other);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w))
            w->close();
    controller->moviePreviewAreaViewController()->play();
    EXPECT_TRUE(testsupport::spinUntil([&] { return controller->moviePreviewAreaViewController()->moviePreviewView()->isPlaying(); }));
    controller->moviePreviewAreaViewController()->stop();
    QDir(damaged).removeRecursively();
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
}

TEST_F(MoviesViews, AFollowCursorCropWithoutItsMovementRendersUncroppedAndNeverCalculatesHere)
{
    XRMovieOptionsAreaViewController area;
    const auto movie = controller->movieListViewController()->movieForRow(0);
    QFile::remove(XRCropMovement::filePathInPackage(movie->movieFolderPath()));
    const auto previous = movie->options()->crop();
    movie->options()->setCrop(XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeSmoothFollowCursor, 320, 180));
    area.setSelectedMovie(movie);
    int asked = 0;
    area.setMovementNeededHandler([&](std::shared_ptr<XRCapturedMovie> m, std::shared_ptr<XRCapturedMovieCrop> crop) {
        EXPECT_EQ(m, movie);
        EXPECT_EQ(crop->mode(), XRMovieCropModeFollowCursor);
        ++asked;
    });
    const auto options = area.compositorOptions();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->crop()->mode(), XRMovieCropModeNone) << "uncropped for now";
    EXPECT_FALSE(options->cropMovement());
    EXPECT_EQ(asked, 1) << "the calculation is asked for, under the sheet";
    EXPECT_FALSE(QFile::exists(XRCropMovement::filePathInPackage(movie->movieFolderPath())));
    movie->options()->setCrop(previous);
}

TEST_F(MoviesViews, AVisualizerChangeInItsPopoverReachesTheOptionsFileAndTheDefaultsForNewRecordings)
{
    const auto movie = controller->selectedMovie();
    ASSERT_TRUE(movie);
    auto* pane = controller->movieOptionsAreaViewController()->pane<XRMouseKeyboardOptionsViewController>();
    const bool clicks = movie->options()->mouseOptions()->showMouseClicks();
    QWidget* popover = pane->showMousePopover();
    ASSERT_TRUE(popover);
    auto* box = popover->findChild<QCheckBox*>(QStringLiteral("showMouseClicks"));
    ASSERT_TRUE(box);
    box->click();
    popover->close();
    ASSERT_TRUE(controller->flushPendingSaves());
    EXPECT_EQ(reread(movie)->options()->mouseOptions()->showMouseClicks(), !clicks);
    EXPECT_EQ(XRMouseOptions::optionsFromUserDefaults()->showMouseClicks(), !clicks);
    EXPECT_EQ(pane->mousePopup()->text().contains(QStringLiteral("Clicks")), !clicks) << "the summary follows";
}

// The popover is a window of the pane's colour over the pane: only its edge tells where it ends.
TEST_F(MoviesViews, AVisualizerPopoverHasAnEdgeOnTheDarkView)
{
    auto* pane = controller->movieOptionsAreaViewController()->pane<XRMouseKeyboardOptionsViewController>();
    QWidget* popover = pane->showMousePopover();
    ASSERT_TRUE(popover);
    const QImage image = popover->grab().toImage();
    const int window = popover->palette().color(QPalette::Window).lightness();
    for (const QPoint p : {QPoint(0, image.height() / 2), QPoint(image.width() / 2, 0),
                           QPoint(image.width() - 1, image.height() / 2)})
        EXPECT_GE(std::abs(image.pixelColor(p).lightness() - window), 30) << p.x() << "," << p.y();
    popover->close();
}

TEST(MoviesAccessibility, TheScrubberAndTheTrimmingHandlesAreSlidersOfSeconds)
{
    XRMoviePreviewScrubberView scrubber;
    scrubber.setDuration(60);
    scrubber.setCurrentTime(5);
    double reported = -1;
    QObject::connect(&scrubber, &XRMoviePreviewScrubberView::didSetCurrentTime, [&](double t) { reported = t; });
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(&scrubber);
    ASSERT_TRUE(slider && slider->valueInterface());
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    EXPECT_DOUBLE_EQ(slider->valueInterface()->currentValue().toDouble(), 5);
    slider->valueInterface()->setCurrentValue(90);
    EXPECT_DOUBLE_EQ(reported, 60) << "clamped to the duration";
    scrubber.accessibilityDecrement();
    EXPECT_DOUBLE_EQ(scrubber.currentTime(), 50);

    XRMoviePreviewTrimmingScrubberView bar;
    bar.resize(418, 24);
    bar.setDuration(60);
    bar.setTrimStartTime(4);
    bar.setTrimEndTime(57);
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&bar);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->childCount(), 2);
    QAccessibleInterface* start = group->child(0);
    QAccessibleInterface* end = group->child(1);
    EXPECT_EQ(start->text(QAccessible::Name), QStringLiteral("Trimming Start Time"));
    // A decrement of the start at 4 s gives 0; an increment of the end 3 s before the end gives the duration.
    start->valueInterface()->setCurrentValue(4.0 - 10);
    EXPECT_DOUBLE_EQ(bar.trimStartTime(), 0);
    end->valueInterface()->setCurrentValue(57.0 + 10);
    EXPECT_DOUBLE_EQ(bar.trimEndTime(), 60);
    // The start never passes the end.
    start->valueInterface()->setCurrentValue(100.0);
    EXPECT_DOUBLE_EQ(bar.trimStartTime(), 60);
    EXPECT_DOUBLE_EQ(bar.currentMovieTime(), 60);
}

TEST(CapturedMovieCropMovement, AProgressHandlerThatAnswersNoCancelsAndWritesNothing)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Long.plmovie"));
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(folder, 250, 30, QDateTime::currentDateTimeUtc()));
    platform::Error error;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(folder, &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    const auto crop = XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeSmoothFollowCursor, 320, 180);
    int asked = 0;
    EXPECT_FALSE(movie->calculateMovementForCrop(*crop, &error, [&](std::uint64_t, std::uint64_t total) {
        ++asked;
        EXPECT_EQ(total, 250u);
        return false;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(error.isNull());
    EXPECT_FALSE(QFile::exists(XRCropMovement::filePathInPackage(folder)));
    const auto movement = movie->calculateMovementForCrop(*crop, &error);
    ASSERT_TRUE(movement) << qPrintable(error.description());
    EXPECT_EQ(movement->numberOfFrames(), 250u);
    EXPECT_TRUE(movie->movementForCrop(*crop));
}

TEST(MovieListDetailText, AlternatesBetweenTheSizeAndTheTimeEveryThreeSeconds)
{
    struct Case {
        double now;
        std::uint64_t size;
        double remaining;
        const char* text;
    };
    for (const Case c : {Case{3.0, 12u << 20, 30, "Estimating 12 MB"}, Case{5.9, 12u << 20, 30, "Estimating 12 MB"},
                         Case{6.0, 12u << 20, 30, "Less than 1 minute remaining…"},
                         Case{1.0, 0, 0, "Exporting…"}, Case{4.0, 0, 30, "Exporting…"}}) {
        const XRExportState state(QStringLiteral("m"), QStringLiteral("e"), 0.5, QString(), c.size, c.remaining);
        EXPECT_EQ(XRMovieListExportDetailText(state, c.now), QString::fromUtf8(c.text)) << c.now;
    }
    const XRExportState slow(QStringLiteral("m"), QStringLiteral("e"), 0.5, QString(), 0, 125);
    EXPECT_TRUE(XRMovieListExportDetailText(slow, 0.0).endsWith(QStringLiteral(" remaining…")));
}

TEST(MovieListDetailLine, TheDateShowsTheDayAndTheTimeWithoutSeconds)
{
    const QDateTime date(QDate(2026, 12, 19), QTime(16, 38, 11));
    EXPECT_EQ(XRMovieListDateText(date, QLocale::c()), QStringLiteral("19 Dec 2026 16:38"));
    const QString american = XRMovieListDateText(date, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(american.endsWith(QStringLiteral("4:38 PM")) || american.endsWith(QStringLiteral("4:38\u202fPM")))
        << qPrintable(american);
    EXPECT_FALSE(american.contains(QStringLiteral(":11")));
}

// The row is about 200 pixels wide and durations run to "1 hour, 10 minutes, 5 seconds": the duration takes its
// short form rather than be drawn over the date, and the two never overlap.
TEST(MovieListDetailLine, TheDurationTakesTheFormThatFitsBesideTheDateAndTheTwoNeverOverlap)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const QString date = QStringLiteral("19 Dec 2026 16:27");
    const int dateWidth = metrics.horizontalAdvance(date);
    struct Case {
        QStringList forms;
        int width;
        QString right;  // null: elided, checked by the widths alone
    };
    const QStringList minute{QStringLiteral("1 minute, 10 seconds"), QStringLiteral("1m 10s")};
    const QStringList hour{QStringLiteral("1 hour, 10 minutes"), QStringLiteral("1h 10m")};
    for (const Case& c : {Case{minute, dateWidth + 300, minute[0]}, Case{minute, dateWidth + 60, minute[1]},
                          Case{hour, dateWidth + 60, hour[1]}, Case{minute, dateWidth, QString()},
                          Case{minute, 60, QString()}, Case{{QString()}, 40, QStringLiteral("")}}) {
        const XRMovieListDetailLine line = XRMovieListLayOutDetailLine(metrics, c.width, date, c.forms);
        const int leftWidth = metrics.horizontalAdvance(line.left);
        const int rightWidth = metrics.horizontalAdvance(line.right);
        EXPECT_LT(leftWidth, c.width - rightWidth + (line.right.isEmpty() ? 1 : 0)) << c.width;
        if (!c.right.isNull()) {
            EXPECT_EQ(line.right, c.right) << c.width;
            if (!c.right.isEmpty())
                EXPECT_EQ(line.left, date) << c.width;
        } else {
            EXPECT_LE(rightWidth, c.width / 2) << c.width;
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const testcommon::PrivateXdgFolders folders;
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
