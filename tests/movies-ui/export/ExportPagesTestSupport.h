#pragma once

// What the export page tests share: small recordings of any size and with the sound, camera and capture rate a
// case needs, written by the store's own writers; a page's options through a fresh record; and a text dump of a
// finalized dictionary (sorted keys, data as hex) to compare with the golden files beside the tests.

#include "app/store/library/XRCapturedMovie.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "tests/common/RecordingPackageFixture.h"

#include <QFile>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace pagestest {

struct MovieSpec {
    int width = 1920;
    int height = 1080;
    double captureRate = 30;
    double averageCaptureRate = 30;
    double seconds = 10;
    bool systemAudio = true;
    bool microphoneAudio = true;
    bool camera = false;
};

// One uniform frame of the given size; sound and camera files exist where the movie's description asks for them
// (the pages do not read their contents).
inline std::shared_ptr<XRCapturedMovie> writeMovie(const storetest::RecordingPackage& package, const MovieSpec& spec)
{
    QVariantMap info = storetest::RecordingPackage::standardInfo();
    info.insert(XRCapturedMovieWidthKey, spec.width);
    info.insert(XRCapturedMovieHeightKey, spec.height);
    info.insert(XRCapturedMovieDurationKey, spec.seconds);
    info.insert(XRCapturedMovieCaptureRateKey, spec.captureRate);
    info.insert(XRCapturedMovieAverageCaptureRateKey, spec.averageCaptureRate);
    info.insert(XRCapturedMovieHasAudioKey, spec.systemAudio || spec.microphoneAudio);
    package.writeInfo(info);
    const int w = spec.width, h = spec.height;
    package.writeVideoFrames(w, h, spec.captureRate,
                             {{0.0, true, {QRectF(0, 0, w, h)},
                               [](platform::PixelBuffer& b) { std::memset(b.baseAddress(), 0x60, b.bytesPerRow() * b.height()); }}},
                             spec.seconds);
    package.writeEvents();
    const auto touch = [&](const QString& name) {
        QFile file(package.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    if (spec.systemAudio)
        touch(XRCapturedMovie::kSystemAudioFileName);
    if (spec.microphoneAudio)
        touch(XRCapturedMovie::kMicrophoneAudioFileName);
    if (spec.camera)
        touch(XRCapturedMovie::kCameraFileName);
    platform::Error error;
    auto movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    EXPECT_TRUE(movie) << qPrintable(error.description());
    return movie;
}

// A value as text: maps with sorted keys one per line, lists in order, data as hex, numbers with their type.
inline void dumpValue(const QVariant& value, int depth, QString* out)
{
    const QString indent(depth * 2, QLatin1Char(' '));
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        *out += QStringLiteral("{\n");
        for (auto it = map.begin(); it != map.end(); ++it) {  // QMap keeps its keys sorted
            *out += indent + QStringLiteral("  ") + it.key() + QStringLiteral(" = ");
            dumpValue(it.value(), depth + 1, out);
        }
        *out += indent + QStringLiteral("}\n");
        return;
    }
    case QMetaType::QVariantList: {
        *out += QStringLiteral("[\n");
        for (const QVariant& item : value.toList()) {
            *out += indent + QStringLiteral("  ");
            dumpValue(item, depth + 1, out);
        }
        *out += indent + QStringLiteral("]\n");
        return;
    }
    case QMetaType::QByteArray:
        *out += QStringLiteral("<%1>\n").arg(QString::fromLatin1(value.toByteArray().toHex()));
        return;
    case QMetaType::Bool:
        *out += value.toBool() ? QStringLiteral("true\n") : QStringLiteral("false\n");
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        *out += QStringLiteral("%1 (real)\n").arg(value.toDouble(), 0, 'g', 12);
        return;
    case QMetaType::QString:
        *out += QLatin1Char('"') + value.toString() + QStringLiteral("\"\n");
        return;
    default:
        *out += QStringLiteral("%1 (integer)\n").arg(value.toString());
        return;
    }
}

inline QString dump(const QVariant& value)
{
    QString out;
    dumpValue(value, 0, &out);
    return out;
}

// The golden file's text; a missing or different one writes the actual text beside the build for review.
inline QString golden(const QString& name)
{
    QFile file(QStringLiteral(TESSARO_TEST_DATA_DIR "/golden/") + name + QStringLiteral(".txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

inline void expectGolden(const QString& name, const QString& actual)
{
    const QString expected = golden(name);
    if (expected != actual) {
        QFile out(name + QStringLiteral(".actual.txt"));
        if (out.open(QIODevice::WriteOnly))
            out.write(actual.toUtf8());
    }
    EXPECT_EQ(expected.toStdString(), actual.toStdString()) << "golden " << qPrintable(name);
}

}  // namespace pagestest
