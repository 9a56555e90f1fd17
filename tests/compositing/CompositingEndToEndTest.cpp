#include "CameraMovieFixture.h"
#include "CompositingTestSupport.h"

#include "app/compositing/producer/PLCompositedFrameProducer.h"
#include "app/compositing/producer/XRCompositedMovie.h"
#include "app/pixels/XRColorSpaces.h"
#include "app/store/library/XRCapturedMovie.h"
#include "tests/common/RecordingPackageFixture.h"

#include <QDir>
#include <QImage>

#include <cmath>
#include <map>

// A small recording, written by the store's own writers, composited through the producer with every
// visualizer on: 2 s at 10 fps of dirty-rectangle frames, a click, a keystroke, a camera movie and an emblem.
// The frames are checked where things must be (measured on the pixels) and against golden pictures by PSNR;
// TESSARO_REGENERATE_GOLDENS=1 writes the goldens again.

using namespace compositingtest;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
const QPointF kClick(100, 60);  // points of the capture, y up
constexpr double kClickDown = 0.45;
constexpr double kClickUp = 0.75;

void paintFrame(platform::PixelBuffer& picture, int n)
{
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = picture.baseAddress() + std::size_t(y) * picture.bytesPerRow();
        for (int x = 0; x < kWidth; ++x) {
            const bool square = n > 0 && x >= 10 * n && x < 10 * n + 30 && y >= 20 && y < 50;
            row[4 * x] = square ? 40 : std::uint8_t(60 + x / 4);
            row[4 * x + 1] = square ? 200 : std::uint8_t(60 + y / 3);
            row[4 * x + 2] = square ? 40 : 90;
            row[4 * x + 3] = 255;
        }
    }
}

XREvent event(std::uint64_t type, double timestamp)
{
    XREvent e;
    e.type = type;
    e.timestamp = timestamp;
    return e;
}

double psnr(const QImage& a, const QImage& b, int* maxError)
{
    double squared = 0;
    *maxError = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Bgra p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            for (const int d : {p.b - q.b, p.g - q.g, p.r - q.r}) {
                squared += d * d;
                *maxError = std::max(*maxError, std::abs(d));
            }
        }
    const double mse = squared / (3.0 * a.width() * a.height());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

QImage imageOf(const platform::PixelBuffer& buffer)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(image.scanLine(y), buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow(), kWidth * 4);
    return image;
}

class CompositingEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        resetStyles();
        QVariantMap info = storetest::RecordingPackage::standardInfo();
        info.insert(XRCapturedMovieWidthKey, kWidth);
        info.insert(XRCapturedMovieHeightKey, kHeight);
        info.insert(XRCapturedMovieDurationKey, 2.0);
        info.insert(XRCapturedMovieColorProfileData, ICCProfileForRec709());
        m_package.writeInfo(info);
        std::vector<storetest::RecordingPackage::FrameSpec> frames;
        for (int n = 0; n < 20; ++n) {
            std::vector<QRectF> rects{QRectF(0, 0, kWidth, kHeight)};
            if (n > 0)
                rects = {QRectF(10 * (n - 1), 20, 40, 30)};
            frames.push_back({n * 0.1, n == 0, rects, [n](platform::PixelBuffer& b) { paintFrame(b, n); }});
        }
        m_package.writeVideoFrames(kWidth, kHeight, 10.0, frames, 1.9);

        XREvent down = event(XREventTypeLeftMouseDown, kClickDown);
        down.absoluteLocation = kClick;
        down.buttonNumber = 1;
        XREvent up = down;
        up.type = XREventTypeLeftMouseUp;
        up.timestamp = kClickUp;
        XREvent key = event(XREventTypeKeyDown, 1.0);
        key.keyCode = 1;  // S
        key.modifierFlags = XREventModifierCommand;
        key.characters = QStringLiteral("s");
        m_package.writeEvents({down, up, key});
        ASSERT_TRUE(writeCameraMovie(m_package.file(QStringLiteral("Camera.mov")), 0.5, 3));
    }

    std::shared_ptr<XRCompositedMovieOptions> options(bool visualizers) const
    {
        auto compositor = std::make_shared<XRFrameCompositorOptions>();
        auto mouse = std::make_shared<XRMouseOptions>();
        mouse->setShowMouseClicks(visualizers);
        mouse->setShowMouseCursor(false);
        compositor->setMouseOptions(mouse);
        auto keyboard = std::make_shared<XRKeyboardOptions>();
        keyboard->setShowKeyboardEvents(visualizers);
        keyboard->setShowCommands(true);
        compositor->setKeyboardOptions(keyboard);
        auto emblem = std::make_shared<XREmblemOptions>();
        if (visualizers) {
            QImage picture(40, 20, QImage::Format_ARGB32_Premultiplied);
            picture.fill(QColor(255, 0, 0));
            auto image = std::make_shared<platform::Image>(platform::Image::withRepresentation(picture));
            image->setSize(QSizeF(40, 20));
            emblem->setEmblemImage(image);
            emblem->setEmblemPosition(5);
            emblem->setEmblemEdgePadding(10);
        }
        compositor->setEmblemOptions(emblem);
        auto camera = std::make_shared<XRCameraOptions>();
        camera->setShowsCamera(visualizers);
        camera->setPosition(6);
        camera->setSize(0.0);
        camera->setEdgePadding(0.0);
        compositor->setCameraOptions(camera);
        auto movie = std::make_shared<XRCompositedMovieOptions>();
        movie->setCompositorOptions(compositor);
        return movie;
    }

    // Every frame of the movie by frame number.
    std::map<std::uint64_t, platform::PixelBufferRef> produce(bool visualizers, std::uint32_t format = 0)
    {
        platform::Error error;
        auto recording = XRCapturedMovie::initWithMovieFolderPath(m_package.path(), &error);
        EXPECT_TRUE(recording) << qPrintable(error.description());
        auto movie = XRCompositedMovie::compositedMovieWithCaptured(recording, options(visualizers), format, &error);
        EXPECT_TRUE(movie) << qPrintable(error.description());
        movie->setFrameDuration(platform::MediaTime(100, 1000));
        auto producer = PLCompositedFrameProducer::create(movie, &error);
        EXPECT_TRUE(producer) << qPrintable(error.description());
        std::map<std::uint64_t, platform::PixelBufferRef> frames;
        if (!producer)
            return frames;
        producer->startRunningAtMovieTime(platform::MediaTime(0, 1000), false);
        while (auto frame = producer->consume())
            frames[frame->frameNumber()] = frame->pixelBuffer();
        EXPECT_TRUE(producer->error().isNull()) << qPrintable(producer->error().description());
        producer->drain();
        return frames;
    }

    storetest::RecordingPackage m_package;
};

}  // namespace

TEST_F(CompositingEndToEnd, OverlaysLandWhereTheyBelongAndMatchTheGoldens)
{
    const auto plain = produce(false);
    const auto dressed = produce(true);
    ASSERT_EQ(plain.size(), 20u);
    ASSERT_EQ(dressed.size(), 20u);

    // Frame 0 shows only the emblem (top left) and the camera (top right); the picture elsewhere is untouched.
    const QImage first = imageOf(*dressed.at(0));
    EXPECT_GT(pixelAt(first, 10 + 20, 10 + 10).r, 240);
    EXPECT_LT(pixelAt(first, 10 + 20, 10 + 10).g, 20);
    const Bgra camera = pixelAt(first, kWidth - 10, 10);
    EXPECT_GT(camera.r, 200);  // the camera's first frame is red
    EXPECT_EQ(pixelAt(first, 160, 150), pixelAt(imageOf(*plain.at(0)), 160, 150));

    // Frame 5 (t = 0.5 s) holds the button down: the ring's changed pixels centre on the click.
    const QImage clicked = imageOf(*dressed.at(5));
    const QImage under = imageOf(*plain.at(5));
    double sx = 0, sy = 0;
    int count = 0;
    for (int y = 60; y < kHeight; ++y)
        for (int x = 60; x < 140; ++x)
            if (!(pixelAt(clicked, x, y) == pixelAt(under, x, y))) {
                sx += x + 0.5;
                sy += kHeight - y - 0.5;
                ++count;
            }
    ASSERT_GT(count, 30);
    EXPECT_NEAR(sx / count, kClick.x(), 2);
    EXPECT_NEAR(sy / count, kClick.y(), 2);

    // Frame 12 shows the keystroke's caps at the lower right.
    const QImage keys = imageOf(*dressed.at(12));
    const QImage keysUnder = imageOf(*plain.at(12));
    int changedLowerRight = 0, changedLowerLeft = 0;
    for (int y = kHeight - 50; y < kHeight - 5; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (!(pixelAt(keys, x, y) == pixelAt(keysUnder, x, y)) && (x > kWidth / 2 || x < 60))
                ++(x > kWidth / 2 ? changedLowerRight : changedLowerLeft);  // the fading ring lies between
    EXPECT_GT(changedLowerRight, 500);
    EXPECT_EQ(changedLowerLeft, 0);

    const bool regenerate = qEnvironmentVariableIntValue("TESSARO_REGENERATE_GOLDENS") == 1;
    for (const int n : {0, 5, 12}) {
        const QString path = QStringLiteral(TESSARO_TEST_DATA_DIR "/goldens/composited-%1.png").arg(n);
        const QImage image = imageOf(*dressed.at(std::uint64_t(n)));
        if (regenerate) {
            ASSERT_TRUE(image.convertToFormat(QImage::Format_RGB32).save(path));
            continue;
        }
        const QImage golden = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(golden.isNull()) << qPrintable(path);
        int maxError = 0;
        const double db = psnr(image, golden, &maxError);
        EXPECT_GT(db, 35.0) << n;
        EXPECT_LE(maxError, 96) << n;  // text and soft edges may differ a little between font versions
    }
}

TEST_F(CompositingEndToEnd, VideoRangeFramesAreBT709Upright)
{
    const auto frames = produce(false, quint32(platform::PixelFormat::NV12VideoRange));
    ASSERT_EQ(frames.size(), 20u);
    const auto& frame = frames.at(3);
    ASSERT_EQ(frame->pixelFormat(), platform::PixelFormat::NV12VideoRange);
    // Frame 3's green square lies at x 30 to 60, rows 20 to 50 from the top: bright luma there, darker beside.
    const auto luma = [&](int x, int y) { return int(frame->baseAddress(0)[std::size_t(y) * frame->bytesPerRow(0) + x]); };
    const int square = luma(45, 35);
    const int beside = luma(45, 100);
    // BT.709: Y = 16 + 219 × (0.2126 R + 0.7152 G + 0.0722 B) / 255 for (R, G, B) = (40, 200, 40).
    EXPECT_NEAR(square, 16 + 219 * (0.2126 * 40 + 0.7152 * 200 + 0.0722 * 40) / 255, 2);
    EXPECT_LT(beside, square - 40);
}
