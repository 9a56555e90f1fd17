#include "foundation/ScreenAdditions.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace appkit;

namespace {

// Each case runs in a child process with its own QGuiApplication, so that the platform can be chosen per case
// and no application object outlives it. A check that fails prints its text and makes the child exit with 1.
[[noreturn]] void runWithGuiApplication(const QByteArray& platform, const std::function<QString()>& checks)
{
    qputenv("QT_QPA_PLATFORM", platform);
    int argc = 1;
    char name[] = "screens";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);
    const QString failure = checks();
    if (!failure.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    std::fflush(stderr);
    std::_Exit(failure.isEmpty() ? 0 : 1);
}

QString expectEqual(const char* what, const QVariant& actual, const QVariant& expected)
{
    if (actual == expected)
        return {};
    QString text;
    QDebug(&text) << what << "is" << actual << "expected" << expected;
    return text;
}

// A primary screen that is not at Qt's origin, and a second screen to its left and higher up:
//   second: Qt (0, 0) 1000 × 800;  primary: Qt (1000, 200) 1920 × 1080.
// In screen coordinates (origin at the primary's bottom left, y up) the second screen's frame is
// (−1000, 480, 1000, 800).
QByteArray twoScreenConfig(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("screens.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(R"({"screens": [
            {"name": "primary", "x": 1000, "y": 200, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1},
            {"name": "second", "x": 0, "y": 0, "width": 1000, "height": 800, "logicalDpi": 96, "dpr": 1}]})");
    return "offscreen:configfile=" + QFile::encodeName(path);
}

TEST(ScreenAdditionsDeathTest, LookUpScreensInBottomLeftCoordinates)
{
    QTemporaryDir dir;
    const QByteArray platform = twoScreenConfig(dir);
    EXPECT_EXIT(runWithGuiApplication(platform, [] {
        QScreen* primary = screenWithMenubar();
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (!primary || screens.size() != 2)
            return QStringLiteral("two screens expected");
        QScreen* second = screens[0] == primary ? screens[1] : screens[0];
        QString failures;
        failures += expectEqual("primary frame", screenFrame(primary), QRectF(0, 0, 1920, 1080));
        failures += expectEqual("second frame", screenFrame(second), QRectF(-1000, 480, 1000, 800));
        const struct {
            QPointF point;
            QScreen* expected;
        } points[] = {
            {{0, 0}, primary},           // left and bottom edges belong to the frame
            {{1919.5, 1079.5}, primary},
            {{1920, 10}, nullptr},       // right edge does not
            {{10, 1080}, nullptr},       // top edge does not
            {{-1, 480}, second},
            {{-1, 1280}, nullptr},
            {{-1000, 479}, nullptr},
        };
        for (const auto& p : points)
            if (screenWithPoint(p.point) != p.expected)
                failures += QStringLiteral("wrong screen at (%1, %2); ").arg(p.point.x()).arg(p.point.y());
        failures += expectEqual("display id", screenWithDisplayID(displayID(second)) == second, true);
        failures += expectEqual("unknown id", screenWithDisplayID(0xFFFFFF) == nullptr, true);
        failures += expectEqual("class flip", convertPointFromNSScreenToCGDisplay(QPointF(5, 1000)), QPointF(5, 80));
        failures += expectEqual("round trip",
                                convertPointFromCGDisplayToNSScreen(convertPointFromNSScreenToCGDisplay(QPointF(3, 7))),
                                QPointF(3, 7));
        failures += expectEqual("class rect", convertRectFromNSScreenToCGDisplay(QRectF(0, 0, 100, 80)),
                                QRectF(0, 1000, 100, 80));
        failures += expectEqual("own flip", convertPointFromNSScreenToCGDisplay(second, QPointF(5, 100)),
                                QPointF(5, 700));
        failures += expectEqual("own rect", convertRectFromCGDisplayToNSScreen(second, QRectF(1, 2, 3, 4)),
                                QRectF(1, 794, 3, 4));
        return failures;
    }),
                testing::ExitedWithCode(0), "");
}

TEST(ScreenAdditionsDeathTest, DisplayIDIsTheRandROutputOnX11)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "no X server";
    EXPECT_EXIT(runWithGuiApplication("xcb", [] {
        QScreen* primary = screenWithMenubar();
        if (!primary)
            return QStringLiteral("no screen");
        const std::uint32_t id = displayID(primary);
        // RandR ids are X resource ids, far above a list index.
        if (id <= std::uint32_t(QGuiApplication::screens().size()))
            return QStringLiteral("display id %1 is not a RandR output").arg(id);
        return expectEqual("look-up", screenWithDisplayID(id) == primary, true);
    }),
                testing::ExitedWithCode(0), "");
}

}  // namespace
