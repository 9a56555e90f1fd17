// Exporting from the movies window through the real export manager and plexporter: the bottom bar follows the
// export while it runs and lets go when it ends, the file ffprobe reads has the trimmed length and the cropped
// size, and the preview on the X server shows what the export holds (SSIM of the same moment).

#include "MoviesFixtures.h"
#include "MoviesInput.h"

#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManagerExternal.h"
#include "app/movies-ui/XRCroppingGeometry.h"
#include "app/movies-ui/XRMoviePreviewAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewView.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/movies-ui/XRPixelBufferView.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "platform/UserDefaultsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

QByteArray run(const QString& program, const QStringList& arguments, int* status = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (status)
        *status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput() + process.readAllStandardError();
}

// The mean SSIM of two pictures of one size, as ffmpeg's filter gives it; -1 when it cannot be read.
double ssim(const QString& a, const QString& b)
{
    const QString out = QString::fromUtf8(
        run(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-i"), a, QStringLiteral("-i"), b,
                                       QStringLiteral("-lavfi"), QStringLiteral("ssim"), QStringLiteral("-f"),
                                       QStringLiteral("null"), QStringLiteral("-")}));
    const auto match = QRegularExpression(QStringLiteral("All:([0-9.]+)")).match(out);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

TEST(MoviesExport, TheBottomBarFollowsARealExportAndThePreviewShowsWhatItWrote)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    QTemporaryDir library, out;
    const QString package = library.filePath(QStringLiteral("Exported.plmovie"));
    ASSERT_TRUE(moviesfixtures::writeNumberedRecording(package, 150, 30, QDateTime::currentDateTimeUtc()));
    {
        // Trimmed to 1 s … 4 s and cropped to the right two thirds, stored as the window would store them.
        platform::Error error;
        auto movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
        ASSERT_TRUE(movie) << qPrintable(error.description());
        movie->options()->setTrimStartTime(1.0);
        movie->options()->setTrimEndTime(4.0);
        movie->options()->setCrop(xrcropping::cropForRect({200, 40, 400, 280}, QSize(640, 360)));
        ASSERT_TRUE(movie->options()->save(&error)) << qPrintable(error.description());
    }
    platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library.path());
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
    XRExportManagerExternal::setExporterExecutablePath(QStringLiteral(TESSARO_PLEXPORTER));
    XRMoviesViewController::setExportPresetOptionsHook([](const QString&) { return XRMovieExportOptions::defaultOptions(); });

    XRMoviesViewController controller;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller.view());
    window.resize(QSize(1600, 900).boundedTo(QGuiApplication::primaryScreen()->size()));
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(testsupport::spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    ASSERT_TRUE(testsupport::spinUntil([&] { return controller.selectedMovie() != nullptr; }));
    const auto movie = controller.selectedMovie();
    EXPECT_FALSE(controller.progressIndicator()->isVisible());

    const QString destination = out.filePath(QStringLiteral("Exported.mp4"));
    platform::Error error;
    const auto record = controller.exportMovie(movie, QStringLiteral("H.264"), QUrl::fromLocalFile(destination), &error);
    ASSERT_TRUE(record) << qPrintable(error.description());
    bool progressShown = false, exportDisabled = false;
    QStringList statuses;
    ASSERT_TRUE(testsupport::spinUntil([&] {
        if (controller.progressIndicator()->isVisible())
            progressShown = true;
        if (!controller.saveButton()->isEnabled() || controller.saveButton()->text() != QStringLiteral("Export…"))
            exportDisabled = true;
        if (!controller.statusField()->text().isEmpty() && !statuses.contains(controller.statusField()->text()))
            statuses << controller.statusField()->text();
        return record->status() == XRExport::StatusDone;
    }, 60000)) << "the export ended";
    EXPECT_TRUE(progressShown) << "the bottom bar showed the export's progress";
    EXPECT_TRUE(exportDisabled || !statuses.isEmpty()) << "the bottom bar told of the running export";
    ASSERT_TRUE(testsupport::spinUntil([&] { return !controller.progressIndicator()->isVisible(); }))
        << "and lets go of it once it ended";

    // The file as ffprobe reads it.
    int status = 0;
    const QJsonObject probe = QJsonDocument::fromJson(run(
        QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                    QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                    QStringLiteral("stream=width,height,codec_name:format=duration"),
                                    QStringLiteral("-of"), QStringLiteral("json"), destination}, &status)).object();
    ASSERT_EQ(status, 0);
    const QJsonObject stream = probe.value(QStringLiteral("streams")).toArray().first().toObject();
    EXPECT_EQ(stream.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_EQ(stream.value(QStringLiteral("width")).toInt(), 400);
    EXPECT_EQ(stream.value(QStringLiteral("height")).toInt(), 280);
    EXPECT_NEAR(probe.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString().toDouble(),
                3.0, 0.1);

    // The preview at a moment and the exported frame of that moment, at the preview's size. ffmpeg starts at the
    // first frame at or after its -ss, so it is given a little before the frame's time.
    XRMoviePreviewView* preview = controller.moviePreviewAreaViewController()->moviePreviewView();
    XRPixelBufferView* video = preview->videoView();
    for (const double at : {0.5, 2.0}) {
        preview->seekToTime(at);
        testsupport::spinUntil([] { return false; }, 600);
        const QImage shown = moviesinput::serverPixels(video).convertToFormat(QImage::Format_RGB888);
        ASSERT_GT(shown.width(), 100);
        const QString shownPath = out.filePath(QStringLiteral("shown.png"));
        const QString exportedPath = out.filePath(QStringLiteral("exported.png"));
        ASSERT_TRUE(shown.save(shownPath));
        QFile::remove(exportedPath);
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"), QString::number(at - 0.4 / 30),
             QStringLiteral("-i"), destination, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
             QStringLiteral("scale=%1:%2:flags=bicubic").arg(shown.width()).arg(shown.height()), exportedPath},
            &status);
        ASSERT_EQ(status, 0);
        const double similarity = ssim(shownPath, exportedPath);
        EXPECT_GE(similarity, 0.99) << "at " << at << " s, " << shown.width() << " × " << shown.height();
        if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QFile::copy(shownPath, QString::fromLocal8Bit(folder) + QStringLiteral("/export-shown-%1.png").arg(at));
            QFile::copy(exportedPath, QString::fromLocal8Bit(folder) + QStringLiteral("/export-file-%1.png").arg(at));
        }
    }
    XRMoviesViewController::setExportPresetOptionsHook({});
}

}  // namespace
