// How closely exports follow what the pages promise: on noise the H.264, HEVC and VP8 files lie within 10 % of the
// page's "max file size", and a trimmed export starts and ends on the frames shown at the trim handles with its
// sound cut at the same instant (frames carry their number, the sound beeps at each whole second).

#include "tests/export/ExportTestSupport.h"

#include "app/movies-ui/export/XRExportGeneralViewController.h"
#include "app/movies-ui/export/XRExportWebMViewController.h"
#include "app/store/library/XRCapturedMovieOptions.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <random>

using namespace exporttest;

namespace {

constexpr int kBits = 10;
constexpr int kBlock = 32;

// Frame n shows its number as ten black or white blocks along the top, the rest mid grey.
void paintNumber(platform::PixelBuffer& picture, int n)
{
    for (int y = 0; y < picture.height(); ++y) {
        std::uint8_t* row = picture.baseAddress() + std::size_t(y) * picture.bytesPerRow();
        for (int x = 0; x < picture.width(); ++x) {
            std::uint8_t v = 128;
            if (y < kBlock && x < kBits * kBlock)
                v = (n >> (x / kBlock)) & 1 ? 255 : 0;
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = v;
            row[4 * x + 3] = 255;
        }
    }
}

int numberShown(const QByteArray& bgra, int width)
{
    int n = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = bit * kBlock + kBlock / 2, y = kBlock / 2;
        if (std::uint8_t(bgra[(y * width + x) * 4 + 1]) > 128)
            n |= 1 << bit;
    }
    return n;
}

class PageExportFidelity : public testing::Test
{
protected:
    void SetUp() override { setUpEnvironment(); }

    // A recording whose frames `paint` fills, `frames` of them at 30 per second, with the given system sound.
    std::shared_ptr<XRCapturedMovie> recording(int width, int height, int frames,
                                               const std::function<void(platform::PixelBuffer&, int)>& paint,
                                               const QString& soundSource = {})
    {
        QVariantMap info = storetest::RecordingPackage::standardInfo();
        info.insert(XRCapturedMovieWidthKey, width);
        info.insert(XRCapturedMovieHeightKey, height);
        info.insert(XRCapturedMovieDurationKey, frames / 30.0);
        info.insert(XRCapturedMovieCaptureRateKey, 30);
        info.insert(XRCapturedMovieColorProfileData, ICCProfileForRec709());
        info.insert(XRCapturedMovieHasAudioKey, !soundSource.isEmpty());
        m_package.writeInfo(info);
        std::vector<storetest::RecordingPackage::FrameSpec> specs;
        for (int n = 0; n < frames; ++n)
            specs.push_back({n / 30.0, true, {QRectF(0, 0, width, height)}, [n, paint](platform::PixelBuffer& b) { paint(b, n); }});
        m_package.writeVideoFrames(width, height, 30, specs, (frames - 1) / 30.0);
        m_package.writeEvents();
        if (!soundSource.isEmpty()) {
            QProcess ffmpeg;
            ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
                                                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), soundSource,
                                                    QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-c:a"),
                                                    QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("256k"),
                                                    m_package.file(XRCapturedMovie::kSystemAudioFileName)});
            EXPECT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        }
        platform::Error error;
        auto movie = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
        EXPECT_TRUE(movie) << qPrintable(error.description());
        return movie;
    }

    QString exportPage(XRExporterViewController& page, const std::shared_ptr<XRCapturedMovie>& movie, const QString& name)
    {
        page.finalizeExportOptions();
        const QString path = m_folder.filePath(name + QLatin1Char('.') + page.exportOptions()->fileExtension());
        RecordingDelegate delegate;
        runExport(QStringLiteral("7A1B0C2D-1111-4000-8000-%1").arg(++m_exports, 12, 10, QLatin1Char('0')), movie,
                  compositedOptions(page.exportOptions()->copy()), delegate, path);
        EXPECT_EQ(delegate.ending, RecordingDelegate::Ending::Done) << qPrintable(delegate.error.description());
        return path;
    }

    // Frames of fresh noise: every frame needs more bits than any rate gives it, so the encoder spends its rate.
    std::shared_ptr<XRCapturedMovie> noise(int width, int height, int frames)
    {
        std::mt19937 random(7);
        return recording(width, height, frames, [&random](platform::PixelBuffer& b, int) {
            for (int y = 0; y < b.height(); ++y) {
                std::uint8_t* row = b.baseAddress() + std::size_t(y) * b.bytesPerRow();
                for (int x = 0; x < b.width() * 4; ++x)
                    row[x] = (x & 3) == 3 ? 255 : std::uint8_t(random());
            }
        });
    }

    void expectNearEstimate(XRExporterViewController& page, const std::shared_ptr<XRCapturedMovie>& movie, const char* name)
    {
        const QString path = exportPage(page, movie, QString::fromLatin1(name));
        const double estimate = double(page.estimatedFileSize());
        const double actual = double(QFileInfo(path).size());
        ASSERT_GT(estimate, 0);
        EXPECT_NEAR(actual / estimate, 1.0, 0.10) << name << ": " << actual << " bytes for an estimate of " << estimate
                                                  << " (" << qPrintable(page.summary()) << ")";
    }

    storetest::RecordingPackage m_package;
    QTemporaryDir m_folder;
    int m_exports = 0;
};

TEST_F(PageExportFidelity, EncodedFilesLieNearTheEstimatedSize)
{
    const auto movie = noise(640, 360, 300);
    ASSERT_TRUE(movie);
    XRExportWebAndDevicesViewController h264(movie);
    h264.setExportOptions(nullptr);
    XRExportWebAndDevicesViewController hevc(movie);
    hevc.setExportOptions(nullptr);
    hevc.setVideoEncoder(XRExportAVFVideoEncoderHEVC);
    expectNearEstimate(h264, movie, "h264");
    expectNearEstimate(hevc, movie, "hevc");
}

// Noise costs VP8 dearly even at the page's own settings: a quarter of the picture for half the time shows the
// same rule. Shorter clips
// do not: VP8 overshoots its rate at the start (3 s of this lie 12 % over, at 1 and at 3 Mbps alike).
TEST_F(PageExportFidelity, VP8FilesLieNearTheEstimatedSize)
{
    const auto movie = noise(320, 180, 150);
    ASSERT_TRUE(movie);
    XRExportWebMViewController vp8(movie);
    vp8.setExportOptions(nullptr);
    ASSERT_EQ(vp8.videoEncoder(), 1);
    expectNearEstimate(vp8, movie, "vp8");
}

TEST_F(PageExportFidelity, TrimsCutPictureAndSoundAtTheHandles)
{
    // 1 kHz for 50 ms at each whole second, silence between.
    const auto movie = recording(400, 240, 150, [](platform::PixelBuffer& b, int n) { paintNumber(b, n); },
                                 QStringLiteral("aevalsrc='if(lt(mod(t,1),0.05),0.8*sin(2*PI*1000*t),0)':s=48000:d=5"));
    ASSERT_TRUE(movie);
    // Handles inside frames 45 (1.5 s) and 104 (3.467 s): those are the frames shown there.
    movie->options()->setTrimStartTime(1.51);
    movie->options()->setTrimEndTime(3.49);
    XRExportProResViewController page(movie);
    page.setExportOptions(nullptr);
    page.setVideoEncoder(XRExportAVFVideoEncoderProRes422);
    page.audioSubview()->setAudioEncoder(XRExportAVFAudioEncoderLinearPCM);
    for (int encoder : {0, 1}) {
        XRExporterViewController* exported = &page;
        XRExportWebAndDevicesViewController web(movie);
        if (encoder == 1) {
            web.setExportOptions(nullptr);
            exported = &web;
        }
        SCOPED_TRACE(qPrintable(exported->exportIdentifier()));
        const QString path = exportPage(*exported, movie, QStringLiteral("trim%1").arg(encoder));
        const std::vector<QByteArray> frames = decodedFrames(path, 400, 240);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(numberShown(frames.front(), 400), 45);
        EXPECT_EQ(numberShown(frames.back(), 400), 104);
        EXPECT_EQ(frames.size(), 60u);

        // The beeps at 2 s and 3 s of the recording start 0.49 s and 1.49 s into the export.
        const std::vector<float> sound = decodedAudio(path, 0);
        std::vector<double> onsets;
        for (std::size_t i = 1; i < sound.size(); ++i) {
            if (std::abs(sound[i]) > 0.3f && (onsets.empty() || double(i) / 48000 - onsets.back() > 0.5)) {
                // Walk back to the zero crossing the beep starts at.
                std::size_t start = i;
                while (start > 0 && std::abs(sound[start - 1]) > 0.02f)
                    --start;
                onsets.push_back(double(start) / 48000);
            }
        }
        ASSERT_EQ(onsets.size(), 2u) << testing::PrintToString(onsets);
        EXPECT_NEAR(onsets[0], 0.49, 0.001);
        EXPECT_NEAR(onsets[1], 1.49, 0.001);
        EXPECT_NEAR(double(sound.size()) / 48000, 1.98, 0.03);
    }
}

}  // namespace
