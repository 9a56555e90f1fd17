// The preview is the export, visualizer by visualizer: for each setting of the table the recording is exported
// to H.264 through the real export manager and plexporter, and the preview's pixels on the X server at a few
// moments agree with the exported frames of those moments (ffmpeg's SSIM at the preview's size, at least 0.99).
// The moments are those where the visualizers show: the click's ring, the key's caption, the gliding cursor.

#include "VisualizerFixtures.h"

#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManagerExternal.h"
#include "app/movies-ui/XRCroppingGeometry.h"
#include "app/movies-ui/XRMoviePreviewAreaViewController.h"
#include "app/movies-ui/XRMoviePreviewView.h"
#include "app/movies-ui/XRPixelBufferView.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/library/XRCropMovement.h"
#include "app/store/model/XRScreenCamera.h"
#include "app/store/options/XRCameraOptions.h"
#include "app/store/options/XREmblemOptions.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "platform/Image.h"
#include "platform/UserDefaultsStore.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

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

// The mean SSIM of two pictures of one size, as ffmpeg's filter gives it; -1 when it cannot be read. Both are
// taken to the exported file's 4:2:0 first: the file keeps a quarter of the colour samples, and the red and green
// overlays on the dark picture would otherwise measure that loss rather than the preview.
double ssim(const QString& a, const QString& b)
{
    const QString out = QString::fromUtf8(
        run(QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-i"), a, QStringLiteral("-i"), b,
                                       QStringLiteral("-lavfi"),
                                       QStringLiteral("[0]format=yuv420p[a];[1]format=yuv420p[b];[a][b]ssim"), QStringLiteral("-f"),
                                       QStringLiteral("null"), QStringLiteral("-")}));
    const auto match = QRegularExpression(QStringLiteral("All:([0-9.]+)")).match(out);
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

// SSIM over the whole picture barely notices a small overlay missing (an emblem is 1 % of the frame): the largest
// difference of the mean colour of 8 × 8 pixel tiles between two pictures of one size does.
int worstTileDifference(const QImage& a, const QImage& b)
{
    constexpr int kTile = 8;
    int worst = 0;
    for (int ty = 0; ty + kTile <= a.height(); ty += kTile)
        for (int tx = 0; tx + kTile <= a.width(); tx += kTile) {
            int sums[2][3] = {};
            for (int y = ty; y < ty + kTile; ++y)
                for (int x = tx; x < tx + kTile; ++x)
                    for (int i = 0; i < 2; ++i) {
                        const QRgb p = (i ? b : a).pixel(x, y);
                        sums[i][0] += qRed(p);
                        sums[i][1] += qGreen(p);
                        sums[i][2] += qBlue(p);
                    }
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(sums[0][c] - sums[1][c]) / (kTile * kTile));
        }
    return worst;
}

enum class Crop { None, Fixed, FollowCursor };

struct SettingCase {
    const char* name;
    bool clicks, keys, camera, emblem;
    Crop crop;
    double trimStart;
};

void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class MoviesPreviewMatchesExport : public testing::TestWithParam<SettingCase>
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server";
    }
};

TEST_P(MoviesPreviewMatchesExport, ThePreviewOnTheServerIsTheExportedFrame)
{
    const SettingCase& setting = GetParam();
    QTemporaryDir library, out;
    const QString package = library.filePath(QStringLiteral("Dressed.plmovie"));
    ASSERT_TRUE(visualizerfixtures::writeRecording(package));
    QSize exportedSize(moviesfixtures::kWidth, moviesfixtures::kHeight);
    {
        platform::Error error;
        auto movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
        ASSERT_TRUE(movie) << qPrintable(error.description());
        const auto options = movie->options();
        options->mouseOptions()->setShowMouseClicks(setting.clicks);
        options->mouseOptions()->setShowMouseCursor(false);
        options->keyboardOptions()->setShowKeyboardEvents(setting.keys);
        options->keyboardOptions()->setShowCommands(true);
        options->cameraOptions()->setShowsCamera(setting.camera);
        options->cameraOptions()->setPosition(6);
        if (setting.emblem) {
            QImage picture(48, 24, QImage::Format_ARGB32_Premultiplied);
            picture.fill(QColor(255, 0, 0));
            options->emblemOptions()->setEmblemImage(
                std::make_shared<const platform::Image>(platform::Image::withRepresentation(picture)));
            options->emblemOptions()->setEmblemPosition(5);
        }
        if (setting.crop == Crop::Fixed) {
            options->setCrop(xrcropping::cropForRect({200, 40, 400, 280}, exportedSize));
            exportedSize = QSize(400, 280);
        } else if (setting.crop == Crop::FollowCursor) {
            const auto crop = XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeFollowCursor, 320, 180);
            ASSERT_TRUE(movie->calculateMovementForCrop(*crop, &error)) << qPrintable(error.description());
            options->setCrop(crop);
            exportedSize = QSize(320, 180);
        }
        if (setting.trimStart > 0)
            options->setTrimStartTime(setting.trimStart);
        ASSERT_TRUE(options->save(&error)) << qPrintable(error.description());
    }
    platform::UserDefaultsStore::standard().setValue(XRCapturedMovieManager::kMoviesFolderPathKey, library.path());
    XRCapturedMovieManager::sharedInstance().reloadCapturedMovies();
    XRExportManagerExternal::setExporterExecutablePath(QStringLiteral(TESSARO_PLEXPORTER));
    XRMoviesViewController::setExportPresetOptionsHook([](const QString&) { return XRMovieExportOptions::defaultOptions(); });

    visualizerfixtures::Window w;
    ASSERT_TRUE(w.open(QSize(1600, 900)));
    const QString destination = out.filePath(QStringLiteral("Dressed.mp4"));
    platform::Error error;
    const auto record = w.controller.exportMovie(w.controller.selectedMovie(), QStringLiteral("H.264"),
                                                 QUrl::fromLocalFile(destination), &error);
    ASSERT_TRUE(record) << qPrintable(error.description());
    ASSERT_TRUE(testsupport::spinUntil([&] { return record->status() == XRExport::StatusDone; }, 90000)) << "the export ended";

    XRMoviePreviewView* preview = w.controller.moviePreviewAreaViewController()->moviePreviewView();
    XRPixelBufferView* video = preview->videoView();
    // Recording times, as the preview and the exported file both count them.
    for (const double at : {visualizerfixtures::kClickTime + 0.05, visualizerfixtures::kKeyTime + 0.2, 3.5}) {
        preview->seekToTime(at);
        testsupport::spinUntil([] { return false; }, 700);
        const QImage shown = moviesinput::serverPixels(video).convertToFormat(QImage::Format_RGB888);
        ASSERT_GT(shown.width(), 100);
        EXPECT_NEAR(double(shown.width()) / shown.height(), double(exportedSize.width()) / exportedSize.height(), 0.02)
            << "the preview has the export's shape";
        const QString shownPath = out.filePath(QStringLiteral("shown.png"));
        const QString exportedPath = out.filePath(QStringLiteral("exported.png"));
        ASSERT_TRUE(shown.save(shownPath));
        QFile::remove(exportedPath);
        int status = 0;
        // ffmpeg starts at the first frame at or after its -ss: given a little before the frame's time.
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-ss"),
             QString::number(at - 0.4 / visualizerfixtures::kFps), QStringLiteral("-i"), destination,
             QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-vf"),
             QStringLiteral("scale=%1:%2:flags=bicubic").arg(shown.width()).arg(shown.height()), exportedPath},
            &status);
        ASSERT_EQ(status, 0);
        const double similarity = ssim(shownPath, exportedPath);
        EXPECT_GE(similarity, 0.99) << setting.name << " at " << at << " s, " << shown.width() << " × " << shown.height();
        const QImage exported = QImage(exportedPath).convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(exported.size(), shown.size());
        EXPECT_LE(worstTileDifference(shown, exported), 40) << setting.name << " at " << at << " s: no overlay lost";
        if (const QByteArray folder = qgetenv("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty()) {
            const QString prefix = QString::fromLocal8Bit(folder) + QStringLiteral("/match-%1-%2").arg(QLatin1String(setting.name)).arg(at);
            QFile::copy(shownPath, prefix + QStringLiteral("-shown.png"));
            QFile::copy(exportedPath, prefix + QStringLiteral("-file.png"));
        }
    }
    XRMoviesViewController::setExportPresetOptionsHook({});
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MoviesPreviewMatchesExport,
    testing::Values(SettingCase{"clicks", true, false, false, false, Crop::None, 0},
                    SettingCase{"keys", false, true, false, false, Crop::None, 0},
                    SettingCase{"camera", false, false, true, false, Crop::None, 0},
                    SettingCase{"emblem", false, false, false, true, Crop::None, 0},
                    SettingCase{"crop", true, true, false, false, Crop::Fixed, 0},
                    SettingCase{"followCursor", true, false, false, false, Crop::FollowCursor, 0},
                    SettingCase{"everything", true, true, true, true, Crop::Fixed, 0.5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
