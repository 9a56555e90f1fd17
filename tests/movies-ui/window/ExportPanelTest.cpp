// The export panel as a person uses it: the movies window's export button, the panel's list, preset buttons,
// name prompt, quick test and default button clicked through XTest on the test's own X server; exports run by
// plexporter and read back by ffprobe and giflib; the quick test's sound heard on a PulseAudio null sink's monitor.

#include "ExportFixtures.h"
#include "XTestInput.h"

#include "app/movies-ui/XRControlButton.h"
#include "app/movies-ui/XRMovieExportPanel.h"
#include "app/movies-ui/XRMoviesUISupport.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/movies-ui/XRPixelBufferView.h"
#include "app/movies-ui/XRQuickTestExportView.h"
#include "app/movies-ui/export/XRExporterViewController.h"
#include "app/movies-ui/quicktest/XRQuickTestViewController.h"
#include "app/store/options/XRPresets.h"
#include "appkit/MVInputPanel.h"
#include "tests/common/PulseMonitor.h"
#include "tests/store/RecordedVideo.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUuid>
#include <QVBoxLayout>
#include <QWindow>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <set>

namespace {

using exportfixtures::movieNamed;
using xtestinput::Input;

// An H.264 recording, as a launch argument makes the recorder write them: its samples can be copied, so its panel
// has a ninth page.
bool writeCopyableRecording(const QString& folder)
{
    constexpr int kWidth = 96, kHeight = 64, kFrames = 30;
    QDir().mkpath(folder);
    const QVariantMap info{{XRCapturedMovieUUIDKey, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                           {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
                           {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc().addDays(-1)},
                           {XRCapturedMovieCaptureRateKey, 30.0},
                           {XRCapturedMovieHasVideoKey, true},
                           {XRCapturedMovieHasAudioKey, false},
                           {XRCapturedMovieIsValidKey, true},
                           {XRCapturedMovieWidthKey, kWidth},
                           {XRCapturedMovieHeightKey, kHeight},
                           {XRCapturedMovieDurationKey, (kFrames - 1) / 30.0},
                           {XRCapturedMovieColorProfileData, ICCProfileForRec709()}};
    // The samples first: the library lists a package once its info file is there.
    storetest::RecordedVideo video;
    storetest::writeVersion4(folder + QLatin1Char('/') + XRCapturedMovie::kVideoFileName, &video, kWidth, kHeight, kFrames,
                             30.0, -1);
    platform::Error error;
    return !testing::Test::HasFatalFailure() &&
           XRCapturedMovieInfo::writeInfoFile(folder + QStringLiteral("/Info.plist"), info, &error);
}

// A numbered recording whose system sound is a 440 Hz tone for its fifteen seconds, all of which the quick test keeps.
bool writeLoudRecording(const QString& folder)
{
    if (!moviesfixtures::writeNumberedRecording(folder, 450, 30, QDateTime::currentDateTimeUtc().addDays(-2),
                                                {{XRCapturedMovieHasAudioKey, true}}))
        return false;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=15:sample_rate=48000"),
                  QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                  QDir(folder).filePath(XRCapturedMovie::kSystemAudioFileName)});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

const QStringList kEightPages = {QStringLiteral("Web and Devices"), QStringLiteral("YouTube"), QStringLiteral("Vimeo"),
                                 QStringLiteral("ProRes"),          QStringLiteral("WebM"),    QStringLiteral("GIF"),
                                 QStringLiteral("Audio Only"),      QStringLiteral("Camera Only")};

class ExportPanel : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return;
        s_library = new QTemporaryDir;
        // "Clip" is 3 s; "Long" a minute, so a quick test of it is cut at 15 s; "Copyable" holds H.264 samples;
        // "Loud" has sound.
        ASSERT_TRUE(exportfixtures::makeLibrary(s_library->path(), {{QStringLiteral("Clip"), 90}, {QStringLiteral("Long"), 1800}}));
        ASSERT_TRUE(writeCopyableRecording(s_library->filePath(QStringLiteral("Copyable.plmovie"))));
        ASSERT_TRUE(writeLoudRecording(s_library->filePath(QStringLiteral("Loud.plmovie"))));
        XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
        ASSERT_TRUE(testsupport::spinUntil([] { return XRCapturedMovieManager::sharedInstance().capturedMovies().size() == 4; }));
    }
    static void TearDownTestSuite()
    {
        delete s_library;
        s_library = nullptr;
    }
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server";
        exportfixtures::useRealExportProcess();
        controller = std::make_unique<XRMoviesViewController>();
        QObject::connect(controller.get(), &XRMoviesViewController::sheetOpened, [this](QWidget* sheet) { sheets.push_back(sheet); });
        window = std::make_unique<QWidget>();
        window->setWindowTitle(QStringLiteral("Tessaro"));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller->view());
        window->resize(controller->desiredSize().boundedTo(QGuiApplication::primaryScreen()->size()));
        window->move(0, 0);
        window->show();
        ASSERT_TRUE(testsupport::spinUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        Input::pump(200);
    }
    void TearDown() override
    {
        for (const auto& record : XRExportManager::sharedInstance()->allExports())
            XRExportManager::sharedInstance()->cancelExport(record);
        testsupport::spinUntil([] { return XRExportManager::sharedInstance()->numberOfMoviesBeingExported() == 0; });
        for (const QString& name : XRPresets::presetsOfType(XRVideoAudioOptionsPresetType).keys())
            XRPresets::removePreset(name, XRVideoAudioOptionsPresetType);
        // Each test starts from the starting settings.
        auto& defaults = platform::UserDefaultsStore::standard();
        for (const char* key : {"exportDefaultSettings", "exportToWebAndDevicesSettings", "exportToGIFSettings",
                                "selectedVideoAudioOptionsPresetName"})
            defaults.removeValue(QString::fromLatin1(key));
        window.reset();
        controller.reset();
    }

    // Selects the recording and clicks Export; the panel once it shows.
    XRMovieExportPanel* openPanel(const QString& name = QStringLiteral("Clip"))
    {
        EXPECT_TRUE(controller->selectMovie(movieNamed(name)));
        Input::pump(100);
        sheets.clear();
        input.click(controller->saveButton());
        if (!testsupport::spinUntil([&] { return panel() && panel()->isVisible() && panel()->windowHandle()->isExposed(); }))
            return nullptr;
        Input::pump(200);
        QObject::connect(panel(), &XRMovieExportPanel::sheetOpened, [this](QWidget* sheet) { sheets.push_back(sheet); });
        QObject::connect(panel(), &XRMovieExportPanel::beeped, [this] { ++beeps; });
        return panel();
    }
    XRMovieExportPanel* panel() const
    {
        for (QWidget* sheet : sheets)
            if (auto* p = qobject_cast<XRMovieExportPanel*>(sheet))
                return p;
        return nullptr;
    }
    template <typename T>
    T* newestSheet() const
    {
        for (auto it = sheets.rbegin(); it != sheets.rend(); ++it)
            if (auto* sheet = qobject_cast<T*>(it->data()); sheet && sheet->isVisible())
                return sheet;
        return nullptr;
    }
    QStringList rowTitles() const
    {
        QStringList titles;
        for (int i = 0; i < panel()->exportersTableView()->count(); ++i)
            titles << panel()->exportersTableView()->item(i)->text();
        return titles;
    }
    // Clicks a row; once a row that can be chosen is the current one, the click has been handled.
    void clickRow(int row)
    {
        QListWidget* table = panel()->exportersTableView();
        input.click(Input::global(table->viewport(), table->visualItemRect(table->item(row)).center()));
        if (table->item(row)->flags() & Qt::ItemIsSelectable)
            EXPECT_TRUE(testsupport::spinUntil([&] { return table->currentRow() == row; })) << "the click on row " << row;
        else
            Input::pump(100);
    }
    // Types a name into the prompt that is open and presses Return.
    void answerPrompt(const QString& text)
    {
        appkit::MVInputPanel* prompt = nullptr;
        ASSERT_TRUE(testsupport::spinUntil([&] { return (prompt = newestSheet<appkit::MVInputPanel>()) && prompt->windowHandle()->isExposed(); }));
        Input::pump(150);
        prompt->activateWindow();
        prompt->inputField()->setFocus();
        // Keys go where the server's focus is: typed before the prompt has it, they land on the panel.
        ASSERT_TRUE(testsupport::spinUntil([&] { return prompt->isActiveWindow() && prompt->inputField()->hasFocus(); }));
        Input::pump(50);
        input.type(text);
        input.key(xtestinput::kReturn);
        ASSERT_TRUE(testsupport::spinUntil([&] { return !prompt->isVisible(); }));
        Input::pump(100);
    }
    QString offeredFolder;  // where the last save dialog opened
    // Answers the save dialog with a path, through its Save button.
    void saveTo(const QString& path)
    {
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(testsupport::spinUntil([&] { return (dialog = newestSheet<QFileDialog>()) && dialog->windowHandle()->isExposed(); }));
        Input::pump(150);
        offeredFolder = dialog->directory().absolutePath();
        dialog->setDirectory(QFileInfo(path).absolutePath());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        Input::pump(100);
        name->setText(QFileInfo(path).fileName());
        QPushButton* save = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
        ASSERT_TRUE(save);
        input.click(save);
        ASSERT_TRUE(testsupport::spinUntil([&] { return !dialog->isVisible(); }));
    }
    std::shared_ptr<XRExport> awaitExport()
    {
        std::shared_ptr<XRExport> record;
        testsupport::spinUntil([&] {
            const auto all = XRExportManager::sharedInstance()->allExports();
            if (!all.empty())
                record = all.front();
            return record != nullptr;
        });
        if (record)
            testsupport::spinUntil([&] { return record->status() == XRExport::StatusDone; }, 120000);
        return record;
    }
    // The frame number the quick test shows on the X server.
    int shownQuickTestFrame() const
    {
        XRPixelBufferView* video = panel()->quickTestView()->movieView();
        if (!video->isVisible())
            return -1;
        const QPoint origin = video->mapToGlobal(QPoint(0, 0));
        const QImage pixels = video->screen()->grabWindow(0, origin.x(), origin.y(), video->width(), video->height()).toImage();
        return moviesfixtures::readNumber(pixels, QRectF(0, 0, pixels.width(), pixels.height()));
    }
    void saveScreenshot(const QString& name) const
    {
        const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR");
        if (folder.isEmpty() || !panel())
            return;
        const QRect frame = panel()->frameGeometry();
        panel()->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name + QStringLiteral(".png"));
    }

    static QTemporaryDir* s_library;
    std::unique_ptr<XRMoviesViewController> controller;
    std::unique_ptr<QWidget> window;
    std::vector<QPointer<QWidget>> sheets;
    int beeps = 0;
    QTemporaryDir scratch;
    Input input;
};

QTemporaryDir* ExportPanel::s_library = nullptr;

TEST_F(ExportPanel, PresetsComeWithTheFirstAndGoWithTheLastAfterAnEmptyOrRefusedNameIsAskedAgain)
{
    ASSERT_TRUE(openPanel());
    EXPECT_EQ(rowTitles(), kEightPages) << "a recording whose video cannot be copied has no Passthrough page";
    EXPECT_TRUE(panel()->presetNames().isEmpty());
    saveScreenshot(QStringLiteral("export-panel"));

    input.click(panel()->addPresetButton());
    answerPrompt(QString());
    EXPECT_EQ(beeps, 1) << "an empty name beeps";
    // Asked again: a name the store cannot make a file of is presented and asked again.
    answerPrompt(QStringLiteral(".."));
    EXPECT_EQ(beeps, 2);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(testsupport::spinUntil([&] { return (alert = newestSheet<QMessageBox>()) != nullptr; }));
    EXPECT_FALSE(alert->text().isEmpty());
    EXPECT_EQ(rowTitles().size(), 8) << "nothing saved";
    QAbstractButton* ok = nullptr;
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == QStringLiteral("OK"))
            ok = button;
    ASSERT_TRUE(ok);
    Input::pump(100);
    input.click(ok);
    answerPrompt(QStringLiteral("mine"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return panel()->presetNames() == QStringList{QStringLiteral("mine")}; }));
    EXPECT_EQ(rowTitles(), kEightPages + QStringList({QStringLiteral("Presets"), QStringLiteral("mine")}));
    EXPECT_FALSE(panel()->exportersTableView()->item(8)->flags() & Qt::ItemIsSelectable) << "the group row";
    EXPECT_EQ(panel()->exportersTableView()->currentRow(), 0) << "the new preset is not selected";
    saveScreenshot(QStringLiteral("export-panel-preset"));

    // Renamed in place: the preset's row edits its name.
    QListWidget* table = panel()->exportersTableView();
    clickRow(9);
    saveScreenshot(QStringLiteral("export-panel-preset-selected"));
    EXPECT_EQ(table->currentRow(), 9);
    EXPECT_TRUE(panel()->deletePresetButton()->isEnabled());
    input.key(0xffbf);  // F2: edit the row
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(testsupport::spinUntil([&] { return (editor = table->findChild<QLineEdit*>()) && editor->isVisible(); }));
    editor->selectAll();
    input.type(QStringLiteral("ours"));
    input.key(xtestinput::kReturn);
    ASSERT_TRUE(testsupport::spinUntil([&] { return panel()->presetNames() == QStringList{QStringLiteral("ours")}; }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return table->currentRow() == 9; }));
    EXPECT_TRUE(XRPresets::presetsOfType(XRVideoAudioOptionsPresetType).contains(QStringLiteral("ours")));

    const QString chosen = platform::UserDefaultsStore::standard().stringForKey(QStringLiteral("selectedVideoAudioOptionsPresetName"));
    EXPECT_EQ(chosen, QStringLiteral("ours"));
    EXPECT_FALSE(panel()->selectPresetWithName(QStringLiteral("theirs"))) << "a name that is not listed";
    EXPECT_EQ(platform::UserDefaultsStore::standard().stringForKey(QStringLiteral("selectedVideoAudioOptionsPresetName")), chosen);

    input.click(panel()->deletePresetButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return rowTitles().size() == 8; }));
    EXPECT_TRUE(panel()->presetNames().isEmpty());
    EXPECT_EQ(table->currentRow(), 0);
    EXPECT_FALSE(panel()->deletePresetButton()->isEnabled());
    EXPECT_TRUE(XRPresets::presetsOfType(XRVideoAudioOptionsPresetType).isEmpty());
    input.click(panel()->cancelButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !panel() || !panel()->isVisible(); }));
    EXPECT_FALSE(newestSheet<QFileDialog>()) << "Cancel ends the panel without asking for a destination";
}

TEST_F(ExportPanel, TheDefaultButtonFollowsThePagesValidityAndATimeScaleChangeIsRemembered)
{
    ASSERT_TRUE(openPanel());
    clickRow(0);
    XRExporterViewController* page = panel()->currentExportViewController();
    ASSERT_EQ(page->exportIdentifier(), QStringLiteral("WebAndDevices"));
    EXPECT_TRUE(panel()->defaultButton()->isEnabled());
    const auto options = page->exportOptions();
    options->setVideoSizeOption(XRMovieExportOptions::kVideoSizeOptionCustom);
    options->setVideoWidth(4096);
    options->setVideoHeight(2305);
    ASSERT_TRUE(testsupport::spinUntil([&] { return !panel()->defaultButton()->isEnabled(); })) << "H.264 above 4096 × 2304";
    options->setVideoHeight(2304);
    ASSERT_TRUE(testsupport::spinUntil([&] { return panel()->defaultButton()->isEnabled(); }));

    platform::UserDefaultsStore::standard().removeValue(XRMovieExportOptions::kDefaultSettingsAutosaveName);
    options->setTimeScaleValue(2.0);
    const auto remembered = XRMovieExportOptions::optionsWithAutosaveName(XRMovieExportOptions::kDefaultSettingsAutosaveName);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered->timeScaleValue(), 2.0);
    EXPECT_EQ(remembered->exportIdentifier(), QStringLiteral("WebAndDevices"));
    EXPECT_EQ(page->exportOptions()->autosaveName(), page->autosaveName()) << "the page's own record keeps its name";
    input.click(panel()->cancelButton());
}

TEST_F(ExportPanel, ExportsGoThroughThePanelAndTheNextPanelOpensOnTheLastExportsPageAsCustom)
{
    // H.264 MP4 from the default page.
    ASSERT_TRUE(openPanel());
    clickRow(0);
    input.click(panel()->defaultButton());
    const QString movie = scratch.filePath(QStringLiteral("clip.mp4"));
    saveTo(movie);
    // The first save dialog opens on the videos folder (or home), never on the folder the program was started in.
    EXPECT_TRUE(offeredFolder == QStandardPaths::writableLocation(QStandardPaths::MoviesLocation)
                || offeredFolder == QDir::homePath())
        << offeredFolder.toStdString();
    auto record = awaitExport();
    ASSERT_TRUE(record);
    const QJsonObject mp4 = exportfixtures::probe(movie);
    ASSERT_FALSE(mp4.isEmpty()) << "no movie at " << movie.toStdString() << "; exported to "
                                << record->destinationURL().toLocalFile().toStdString();
    const QJsonObject video = mp4.value(QStringLiteral("streams")).toArray().at(0).toObject();
    EXPECT_EQ(video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_EQ(video.value(QStringLiteral("codec_tag_string")).toString(), QStringLiteral("avc1"));
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), 640);
    EXPECT_EQ(video.value(QStringLiteral("height")).toInt(), 360);
    EXPECT_TRUE(mp4.value(QStringLiteral("format")).toObject().value(QStringLiteral("format_name")).toString().contains(QStringLiteral("mp4")));
    EXPECT_NEAR(mp4.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(), 3.0, 0.1);
    sheets.clear();
    XRExportManager::sharedInstance()->cancelExport(record);  // done: leaves the manager

    // GIF from its page.
    ASSERT_TRUE(openPanel());
    EXPECT_EQ(panel()->currentExportViewController()->exportIdentifier(), QStringLiteral("WebAndDevices"));
    clickRow(5);
    ASSERT_EQ(panel()->currentExportViewController()->exportIdentifier(), QStringLiteral("GIF"));
    EXPECT_FALSE(panel()->quickTestButton()->isVisible()) << "GIF has no quick test";
    input.click(panel()->defaultButton());
    const QString gif = scratch.filePath(QStringLiteral("clip.gif"));
    saveTo(gif);
    EXPECT_EQ(offeredFolder, QFileInfo(movie).absolutePath()) << "the next one opens where the last export went";
    record = awaitExport();
    ASSERT_TRUE(record);
    int error = 0;
    GifFileType* file = DGifOpenFileName(QFile::encodeName(gif).constData(), &error);
    ASSERT_TRUE(file) << "giflib cannot open " << gif.toStdString();
    ASSERT_EQ(DGifSlurp(file), GIF_OK);
    EXPECT_GT(file->ImageCount, 1);
    EXPECT_GT(file->SWidth, 0);
    DGifCloseFile(file, &error);
    sheets.clear();

    ASSERT_TRUE(openPanel());
    EXPECT_EQ(panel()->currentExportViewController()->exportIdentifier(), QStringLiteral("GIF"));
    EXPECT_EQ(panel()->exportersTableView()->currentRow(), 5);
    EXPECT_EQ(platform::UserDefaultsStore::standard().stringForKey(QStringLiteral("selectedVideoAudioOptionsPresetName")),
              QStringLiteral("Custom"));
    input.click(panel()->cancelButton());
}

TEST_F(ExportPanel, AQuickTestPlaysInThePanelAndEveryWayOutDeletesItsFile)
{
    ASSERT_TRUE(openPanel(QStringLiteral("Long")));
    clickRow(0);
    ASSERT_TRUE(panel()->quickTestButton()->isVisible());
    EXPECT_EQ(panel()->quickTestButton()->text(), QStringLiteral("Quick Test"));

    // Back while it loads: cancelled, nothing left.
    input.click(panel()->quickTestButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return panel()->isShowingQuickTest(); }));
    EXPECT_FALSE(panel()->quickTestButton()->isEnabled());
    EXPECT_EQ(panel()->cancelButton()->text(), QStringLiteral("Back"));
    XRQuickTestViewController* page = panel()->quickTestViewController();
    const QString folder = page->folderPath();
    Input::pump(100);
    saveScreenshot(QStringLiteral("export-panel-quick-test-loading"));
    input.click(panel()->quickTestView()->backButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !panel()->isShowingQuickTest(); }));
    EXPECT_EQ(panel()->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(panel()->quickTestButton()->isEnabled());
    ASSERT_TRUE(testsupport::spinUntil([&] { return XRExportManager::sharedInstance()->numberOfMoviesBeingExported() == 0; }, 30000));
    ASSERT_TRUE(testsupport::spinUntil([&] { return QDir(folder).entryList(QDir::Files).isEmpty(); }));

    // Shown: the frames advance on screen, then Back deletes the file.
    input.click(panel()->quickTestButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return page->hasLoadedMovie(); }, 60000));
    const QString shown = page->fileURL().toLocalFile();
    EXPECT_EQ(QFileInfo(shown).absolutePath(), page->folderPath());
    EXPECT_TRUE(panel()->quickTestButton()->text().isEmpty()) << "turns into the full-screen icon";
    std::set<int> frames;
    testsupport::spinUntil([&] {
        const int n = shownQuickTestFrame();
        if (n >= 0)
            frames.insert(n);
        return frames.size() >= 4;
    }, 10000);
    EXPECT_GE(frames.size(), 4u) << "the quick test plays";
    saveScreenshot(QStringLiteral("export-panel-quick-test-playing"));
    input.click(panel()->quickTestView()->playButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !panel()->quickTestView()->player()->isPlaying(); }));
    input.click(panel()->quickTestView()->backButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !panel()->isShowingQuickTest(); }));
    EXPECT_FALSE(QFileInfo::exists(shown));
    EXPECT_EQ(panel()->quickTestButton()->text(), QStringLiteral("Quick Test"));

    // Going on from a shown result deletes it before the panel ends.
    input.click(panel()->quickTestButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return page->hasLoadedMovie(); }, 60000));
    const QString next = page->fileURL().toLocalFile();
    bool goneBeforeTheEnd = false;
    QObject::connect(panel(), &QDialog::finished, [&] { goneBeforeTheEnd = !QFileInfo::exists(next); });
    input.click(panel()->quickTestView()->nextButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return newestSheet<QFileDialog>() != nullptr; }));
    EXPECT_TRUE(goneBeforeTheEnd);
    newestSheet<QFileDialog>()->reject();
}

TEST_F(ExportPanel, ThePresetRoadExportsANamedPresetWithoutShowingThePanel)
{
    const auto movie = movieNamed(QStringLiteral("Clip"));
    // A GIF preset saved as the panel saves them.
    auto* panel = controller->selectMovie(movie) ? controller->movieExportPanelForSelectedMovie() : nullptr;
    ASSERT_TRUE(panel);
    XRExporterViewController* gif = panel->exporterViewControllerWithIdentifier(QStringLiteral("GIF"));
    ASSERT_TRUE(gif);
    gif->finalizeExportOptions();
    platform::Error error;
    ASSERT_TRUE(XRPresets::saveOptions(gif->exportOptions(), XRVideoAudioOptionsPresetType, QStringLiteral("Loops"), &error));
    delete panel;

    const QString destination = scratch.filePath(QStringLiteral("loops.gif"));
    EXPECT_FALSE(controller->exportMovie(movie, QStringLiteral("Nothing Like It"), QUrl::fromLocalFile(destination), &error));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("The specified preset does not exist."));
    const auto record = controller->exportMovie(movie, QStringLiteral("Loops"), QUrl::fromLocalFile(destination), &error);
    ASSERT_TRUE(record) << error.description().toStdString();
    ASSERT_TRUE(testsupport::spinUntil([&] { return record->status() == XRExport::StatusDone; }, 60000));
    int gifError = 0;
    GifFileType* file = DGifOpenFileName(QFile::encodeName(destination).constData(), &gifError);
    ASSERT_TRUE(file);
    EXPECT_EQ(DGifSlurp(file), GIF_OK);
    DGifCloseFile(file, &gifError);
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<XRMovieExportPanel*>(top) && top->isVisible()) << "the panel is never shown";
}

TEST_F(ExportPanel, ARecordingWhoseSamplesCanBeCopiedHasANinthPageAndItsPresetsAreListedOnlyWhereItIsOffered)
{
    ASSERT_TRUE(openPanel(QStringLiteral("Copyable")));
    EXPECT_EQ(rowTitles(), kEightPages + QStringList{QStringLiteral("Passthrough")});
    clickRow(8);
    ASSERT_EQ(panel()->currentExportViewController()->exportIdentifier(), QStringLiteral("Passthrough"));
    EXPECT_FALSE(panel()->quickTestButton()->isVisible()) << "Passthrough has no quick test";
    EXPECT_TRUE(panel()->defaultButton()->isEnabled());

    // A preset of the ninth page: the group row follows the nine pages.
    input.click(panel()->addPresetButton());
    answerPrompt(QStringLiteral("copies"));
    ASSERT_TRUE(testsupport::spinUntil([&] { return panel()->presetNames() == QStringList{QStringLiteral("copies")}; }));
    EXPECT_EQ(rowTitles(), kEightPages + QStringList({QStringLiteral("Passthrough"), QStringLiteral("Presets"), QStringLiteral("copies")}));
    QListWidget* table = panel()->exportersTableView();
    EXPECT_FALSE(table->item(9)->flags() & Qt::ItemIsSelectable) << "the group row";
    clickRow(9);
    EXPECT_FALSE(table->item(9)->isSelected()) << "the group row cannot be chosen";
    EXPECT_TRUE(table->item(8)->isSelected());
    EXPECT_EQ(panel()->currentExportViewController()->exportIdentifier(), QStringLiteral("Passthrough"));
    clickRow(10);
    EXPECT_EQ(table->currentRow(), 10);
    saveScreenshot(QStringLiteral("export-panel-nine-pages"));
    EXPECT_TRUE(panel()->deletePresetButton()->isEnabled());
    EXPECT_EQ(panel()->currentExportViewController()->exportIdentifier(), QStringLiteral("Passthrough"));

    // Going on from it copies the recording's samples into the chosen file.
    const QString extension = panel()->exportOptions()->fileExtension();
    input.click(panel()->defaultButton());
    const QString copy = scratch.filePath(QStringLiteral("copy.") + extension);
    saveTo(copy);
    const auto record = awaitExport();
    ASSERT_TRUE(record);
    const QJsonObject probed = exportfixtures::probe(copy);
    ASSERT_FALSE(probed.isEmpty()) << "no movie at " << copy.toStdString();
    const QJsonObject video = probed.value(QStringLiteral("streams")).toArray().at(0).toObject();
    EXPECT_EQ(video.value(QStringLiteral("codec_tag_string")).toString(), QStringLiteral("avc1"));
    EXPECT_EQ(video.value(QStringLiteral("width")).toInt(), 96);
    EXPECT_EQ(video.value(QStringLiteral("nb_frames")).toString(), QStringLiteral("30"));
    sheets.clear();
    XRExportManager::sharedInstance()->cancelExport(record);

    // A recording of ordinary samples offers no Passthrough page, so the preset of one is not listed there.
    ASSERT_TRUE(openPanel(QStringLiteral("Clip")));
    EXPECT_EQ(rowTitles(), kEightPages);
    EXPECT_TRUE(panel()->presetNames().isEmpty());
    EXPECT_TRUE(XRPresets::presetsOfType(XRVideoAudioOptionsPresetType).contains(QStringLiteral("copies")));
    input.click(panel()->cancelButton());
}

TEST_F(ExportPanel, AQuickTestsSoundReachesTheOutputWhileItPlaysAndBackEndsIt)
{
    PulseServer server({QStringLiteral("module-null-sink sink_name=speakers")});
    const PulseClientEnvironment client(server.serverAddress(), server.cookie());
    PulseMonitor monitor(server, QStringLiteral("speakers"));

    const auto pump = [](int ms) { Input::pump(ms); };
    ASSERT_TRUE(openPanel(QStringLiteral("Loud")));
    clickRow(0);
    const std::vector<std::int16_t> before = monitor.takeAtLeast(24000, pump);
    ASSERT_GE(before.size(), 24000u) << "the monitor delivered";
    EXPECT_LT(PulseMonitor::rms(before), 0.01) << "silence before the quick test";
    input.click(panel()->quickTestButton());
    XRQuickTestViewController* page = panel()->quickTestViewController();
    ASSERT_TRUE(testsupport::spinUntil([&] { return page->hasLoadedMovie(); }, 60000));
    const QJsonArray streams = exportfixtures::probe(page->fileURL().toLocalFile()).value(QStringLiteral("streams")).toArray();
    ASSERT_EQ(streams.size(), 2) << "the result holds the sound";
    EXPECT_EQ(streams.at(1).toObject().value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));

    // The output's stream fills before the sound starts, later on a busy machine: wait for it, then listen.
    bool sounding = false;
    for (int i = 0; i < 50 && !sounding; ++i) {
        Input::pump(200);
        sounding = PulseMonitor::rms(monitor.take()) > 0.05;
    }
    ASSERT_TRUE(sounding) << "the tone began within 10 s of the result showing";
    const std::vector<std::int16_t> playing = monitor.takeAtLeast(72000, pump);
    ASSERT_GE(playing.size(), 72000u) << "the monitor delivered";
    EXPECT_GT(PulseMonitor::rms(playing), 0.05);
    EXPECT_NEAR(PulseMonitor::soundingFrequency(playing), 440, 20);

    input.click(panel()->quickTestView()->backButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !panel()->isShowingQuickTest(); }));
    EXPECT_TRUE(monitor.awaitSilence(pump, 3000)) << "the tone stopped once the panel is back";
    EXPECT_LT(PulseMonitor::rms(monitor.takeAtLeast(38400, pump)), 0.01) << "and stays stopped";
    input.click(panel()->cancelButton());
}

struct LookCase {
    bool dark;
    const char* name;
};

class ExportPanelLook : public ExportPanel, public testing::WithParamInterface<LookCase> {};

// Every one-line text of the panel's list and bar has the room it needs, light and dark.
TEST_P(ExportPanelLook, TextsFitTheirControls)
{
    const QPalette before = QApplication::palette();
    if (GetParam().dark)
        QApplication::setPalette(xrmovies::darkPalette());
    ASSERT_TRUE(openPanel());
    XRPresets::saveOptions(panel()->exportOptions(), XRVideoAudioOptionsPresetType, QStringLiteral("For the Web"), nullptr);
    panel()->addPresetButton()->click();
    answerPrompt(QStringLiteral("small"));
    for (QPushButton* button : panel()->findChildren<QPushButton*>()) {
        if (button->isVisibleTo(panel()) && !button->text().isEmpty())
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 12, button->width()) << button->text().toStdString();
    }
    QListWidget* table = panel()->exportersTableView();
    for (int i = 0; i < table->count(); ++i) {
        const QRect row = table->visualItemRect(table->item(i));
        const int textWidth = table->fontMetrics().horizontalAdvance(table->item(i)->text());
        EXPECT_LE(textWidth + table->iconSize().width() + 12, row.width()) << table->item(i)->text().toStdString();
    }
    saveScreenshot(QStringLiteral("export-panel-") + QString::fromLatin1(GetParam().name));
    input.click(panel()->quickTestButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return panel()->quickTestViewController()->hasLoadedMovie(); }, 60000));
    Input::pump(300);
    saveScreenshot(QStringLiteral("export-panel-quick-test-") + QString::fromLatin1(GetParam().name));
    input.click(panel()->quickTestView()->backButton());
    ASSERT_TRUE(testsupport::spinUntil([&] { return !panel()->isShowingQuickTest(); }));
    input.click(panel()->cancelButton());
    QApplication::setPalette(before);
}

INSTANTIATE_TEST_SUITE_P(Appearances, ExportPanelLook,
                         testing::Values(LookCase{false, "light"}, LookCase{true, "dark"}),
                         [](const testing::TestParamInfo<LookCase>& info) { return std::string(info.param.name); });

}  // namespace
