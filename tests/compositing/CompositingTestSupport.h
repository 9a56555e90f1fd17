#pragma once

// What the compositing tests share: a Qt GUI application on the offscreen platform (text needs fonts), user
// defaults in a temporary folder, a fixed U.S. keyboard layout, and small pixel helpers.

#include "app/compositing/sources/XRUncompositedFrame.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "app/store/events/XRKeyCodeStrings.h"
#include "platform/PixelBuffer.h"
#include "platform/UserDefaultsStore.h"
#include "platform/X11KeyboardLayout.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace compositingtest {

// Once per test program: the application, the defaults and the layout.
inline void setUpEnvironment()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tests_compositing";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QGuiApplication(argc, argv);
    static QTemporaryDir defaultsFolder;
    static platform::UserDefaultsStore store(QStringLiteral("org.tessaro.Tessaro"), defaultsFolder.path());
    platform::UserDefaultsStore::setStandard(store);
    platform::Error error;
    auto layout = platform::X11KeyboardLayout::fromNames(QStringLiteral("us"), QString(), &error);
    XRKeyCodeStringSetupWithLayout(layout);
}

// Every style test starts from empty defaults.
inline void resetStyles()
{
    setUpEnvironment();
    platform::UserDefaultsStore::standard().removeValue(XRVisualizerStyleManager::kDefaultsKey);
    XRVisualizerStyleManager::shared().resetForTesting();
}

struct Bgra {
    int b = 0, g = 0, r = 0, a = 255;
    bool operator==(const Bgra&) const = default;
};

inline platform::PixelBufferRef solidBuffer(int width, int height, Bgra colour)
{
    auto buffer = platform::PixelBuffer::create(width, height, platform::PixelFormat::BGRA32);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[4 * x] = std::uint8_t(colour.b);
            row[4 * x + 1] = std::uint8_t(colour.g);
            row[4 * x + 2] = std::uint8_t(colour.r);
            row[4 * x + 3] = std::uint8_t(colour.a);
        }
    }
    return buffer;
}

// The pixel at column x, row y counted from the top.
inline Bgra pixelAt(const platform::PixelBuffer& buffer, int x, int y)
{
    const std::uint8_t* p = buffer.baseAddress() + std::size_t(y) * buffer.bytesPerRow() + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline Bgra pixelAt(const QImage& image, int x, int y)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(image.constScanLine(y)) + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

inline std::shared_ptr<XRUncompositedFrame> frameWithPicture(platform::PixelBufferRef picture, double timestamp,
                                                             std::vector<XREvent> events = {},
                                                             XRCursor cursor = XRCursor(),
                                                             double pointsPerPixel = 1.0)
{
    const QRectF capture(0, 0, picture->width() * pointsPerPixel, picture->height() * pointsPerPixel);
    return std::make_shared<XRUncompositedFrame>(picture, timestamp, 0u, capture, std::move(cursor), false, timestamp,
                                                 0.1, XRTimeRange{}, std::move(events), nullptr, 10.0);
}

}  // namespace compositingtest

inline void PrintTo(const compositingtest::Bgra& c, std::ostream* os)
{
    *os << "BGRA(" << c.b << ", " << c.g << ", " << c.r << ", " << c.a << ")";
}
