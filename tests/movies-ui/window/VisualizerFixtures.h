#pragma once

// A recording with something for every visualizer, written by the store's own writers: the numbered frames of
// MoviesFixtures.h with a cursor gliding from the left to the right across them, a click, a keystroke (Ctrl+S) and
// a green camera movie made by ffmpeg; and the movies window opened on it.

#include "MoviesFixtures.h"
#include "MoviesInput.h"

#include "app/movies-ui/XRMoviesViewController.h"
#include "app/store/events/XREventStreamer.h"
#include "app/store/model/XRCursor.h"
#include "app/store/model/XREvent.h"
#include "platform/Error.h"

#include <QGuiApplication>
#include <QProcess>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace visualizerfixtures {

constexpr double kFps = 30;
constexpr int kFrames = 120;
constexpr double kClickTime = 1.0;
constexpr double kKeyTime = 1.5;
// The click's place in the recorded screen, counted from its bottom left.
inline const QPointF kClick(400, 100);

// The cursor's hot spot at `time`, from the bottom left: across the middle, left to right over the recording.
inline QPointF cursorAt(double time)
{
    const double f = std::clamp(time / ((kFrames - 1) / kFps), 0.0, 1.0);
    return QPointF(40 + f * (moviesfixtures::kWidth - 80), moviesfixtures::kHeight / 2.0);
}

// The numbered frames, each carrying the gliding cursor (not drawn into the pixels).
inline bool writeFrames(const QString& folder)
{
    QDir().mkpath(folder);
    QVariantMap info{{XRCapturedMovieUUIDKey, QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                     {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
                     {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc()},
                     {XRCapturedMovieCaptureRateKey, kFps},
                     {XRCapturedMovieHasVideoKey, true},
                     {XRCapturedMovieHasAudioKey, false},
                     {XRCapturedMovieIsValidKey, true},
                     {XRCapturedMovieHasMouseEventsKey, true},
                     {XRCapturedMovieHasKeyboardEventsKey, true},
                     {XRCapturedMovieWidthKey, moviesfixtures::kWidth},
                     {XRCapturedMovieHeightKey, moviesfixtures::kHeight},
                     {XRCapturedMovieDurationKey, (kFrames - 1) / kFps},
                     {XRCapturedMovieColorProfileData, ICCProfileForRec709()}};
    platform::Error error;
    if (!XRCapturedMovieInfo::writeInfoFile(folder + QStringLiteral("/Info.plist"), info, &error))
        return false;
    const int w = moviesfixtures::kWidth, h = moviesfixtures::kHeight;
    auto compressor = XRTJCompressor::create({}, w, h, kFps, 1, &error);
    auto streamer = XRFrameStreamer::streamerWithFilePath(folder + QStringLiteral("/Video"), {w, h}, XRVideoCodecPLJ1,
                                                          false, &error);
    if (!compressor || !streamer)
        return false;
    QImage arrow(16, 16, QImage::Format_ARGB32_Premultiplied);
    arrow.fill(Qt::black);
    auto buffer = platform::PixelBuffer::create(w, h, platform::PixelFormat::BGRA32);
    auto* pixels = reinterpret_cast<std::uint32_t*>(buffer->baseAddress());
    for (int n = 0; n < kFrames; ++n) {
        moviesfixtures::paintNumber(pixels, buffer->bytesPerRow() / 4, n);
        const std::vector<QRectF> rects{QRectF(0, 0, w, h)};
        XRRawVideoFrame frame(buffer);
        frame.setTimestamp(n / kFps);
        frame.setFlags(n == 0 ? XRFrameFlagKeyFrame : 0u);
        frame.setGlobalCaptureRect(QRectF(0, 0, w, h));
        const QPointF hot = cursorAt(n / kFps);
        frame.setCursor(XRCursor(arrow, QPointF(0, 0), QRectF(hot.x(), hot.y() - 16, 16, 16), true, false));
        frame.setUsesDirtyRects(true);
        frame.setNumberOfDirtyRects(rects.size());
        frame.setDirtyRectsWithinFrame(rects);
        frame.setDirtyRectsWithinBuffer(rects);
        const XRCompressedFrameRef compressed = compressor->compressFrame(frame, true);
        if (!compressed || !streamer->writeCompressedFrame(*compressed, &error))
            return false;
    }
    streamer->setDuration((kFrames - 1) / kFps);
    streamer->setTotalNumberOfFrames(std::uint32_t(kFrames));
    return streamer->finish(&error);
}

inline bool writeEvents(const QString& folder)
{
    platform::Error error;
    auto writer = XREventStreamer::createForWriting(QDir(folder).filePath(QStringLiteral("Events")),
                                                    QDir(folder).filePath(QStringLiteral("Events.index")), true, true,
                                                    &error);
    if (!writer)
        return false;
    XREvent down;
    down.type = XREventTypeLeftMouseDown;
    down.timestamp = kClickTime;
    down.absoluteLocation = kClick;
    down.buttonNumber = 1;
    XREvent up = down;
    up.type = XREventTypeLeftMouseUp;
    up.timestamp = kClickTime + 0.1;
    XREvent key;
    key.type = XREventTypeKeyDown;
    key.timestamp = kKeyTime;
    key.keyCode = 1;  // S
    key.modifierFlags = XREventModifierCommand;
    key.characters = QStringLiteral("s");
    for (const XREvent& event : {down, up, key})
        writer->writeEvent(event);
    return writer->finish(&error);
}

// A pure green camera picture for the whole recording.
inline bool writeCamera(const QString& folder)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), QStringLiteral("color=0x00ff00:s=64x48:r=10"), QStringLiteral("-frames:v"),
                  QString::number(int(kFrames / kFps * 10) + 5), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                  QStringLiteral("-g"), QStringLiteral("2"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                  QDir(folder).filePath(QStringLiteral("Camera.mov"))});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

inline bool writeRecording(const QString& folder)
{
    return writeFrames(folder) && writeEvents(folder) && writeCamera(folder);
}

// A red emblem picture in a PNG file, as a person would drop it.
inline bool writeEmblemFile(const QString& path)
{
    QImage picture(48, 24, QImage::Format_ARGB32);
    picture.fill(QColor(255, 0, 0));
    return picture.save(path);
}

// Pixels of one colour family: red (r high, g and b low), green or blue.
enum class Hue { Red, Green };
struct Found {
    int count = 0;
    QRect bounds;
};
inline Found find(const QImage& image, Hue hue)
{
    Found f;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int main = hue == Hue::Red ? qRed(p) : qGreen(p);
            const int other = hue == Hue::Red ? std::max(qGreen(p), qBlue(p)) : std::max(qRed(p), qBlue(p));
            if (main > 170 && other < 90) {
                ++f.count;
                f.bounds |= QRect(x, y, 1, 1);
            }
        }
    return f;
}

// The movies window as the shell shows it, at the top left of the screen, with its first recording selected.
struct Window {
    XRMoviesViewController controller;
    QWidget window;
    bool open(QSize size = {})
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(controller.view());
        window.resize((size.isValid() ? size : controller.desiredSize()).boundedTo(QGuiApplication::primaryScreen()->size()));
        window.move(0, 0);
        window.show();
        return testsupport::spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }) &&
               testsupport::spinUntil([&] { return controller.selectedMovie() != nullptr; });
    }
};

}  // namespace visualizerfixtures
