#pragma once

// Small H.264 movies for the camera tests, made by the ffmpeg program: 64 × 48 pixels, one colour per frame so
// a test can tell which frame it got (red, then green, then blue, repeating).

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace compositingtest {

// Frames every `interval` seconds, `count` of them, the first at `start`.
inline bool writeCameraMovie(const QString& path, double interval, int count, double start = 0.0)
{
    const QString colours = QStringLiteral("r='255*eq(mod(N,3),0)':g='255*eq(mod(N,3),1)':b='255*eq(mod(N,3),2)'");
    QStringList arguments{QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                          QStringLiteral("lavfi"), QStringLiteral("-i"),
                          QStringLiteral("color=black:s=64x48:r=%1").arg(1.0 / interval),
                          QStringLiteral("-frames:v"), QString::number(count), QStringLiteral("-vf"),
                          QStringLiteral("format=rgb24,geq=%1").arg(colours), QStringLiteral("-output_ts_offset"), QString::number(start),
                          QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-g"), QStringLiteral("2"),
                          QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path};
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg: " << ffmpeg.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

}  // namespace compositingtest
