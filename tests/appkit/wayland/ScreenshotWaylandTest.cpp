// Screenshots on a Wayland session, inside the private headless sway that scripts/with-wayland-session starts.

#include "../../wayland/WaylandSession.h"

#include "appkit/Screenshots.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace appkit;

namespace {

QGuiApplication* ensureGuiApplication()
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return app;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tests_appkit_wayland";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
}

}  // namespace

TEST(WaylandScreenshots, TheScreenComesThroughThePortalAndOtherWindowsAloneAreNotAvailable)
{
    SKIP_WITHOUT_WAYLAND_SESSION();
    ensureGuiApplication();
    QTemporaryDir folder;
    QImage teal(kOutputWidth, kOutputHeight, QImage::Format_RGB32);
    teal.fill(QColor(0, 128, 128));
    ASSERT_TRUE(showOnOutput(teal, folder.path()));
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);

    // The compositor sends a picture only when the screen changes, and sway takes a new background before it
    // draws it: each try changes the screen again, so a picture comes and the last one shows the background.
    platform::Image shot;
    const bool shown = QTest::qWaitFor(
        [&] {
            if (!showOnOutput(teal, folder.path()))
                return false;
            shot = screenshot(screen);
            return !shot.isNull()
                   && shot.representations().first().pixelColor(kOutputWidth / 2, kOutputHeight / 2) == QColor(0, 128, 128);
        },
        30000);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shown);
    EXPECT_EQ(shot.size(), QSizeF(screen->geometry().size()));
    const QImage picture = shot.representations().first();
    EXPECT_EQ(picture.size(), QSize(kOutputWidth, kOutputHeight));
    EXPECT_EQ(picture.pixelColor(kOutputWidth / 2, kOutputHeight / 2), QColor(0, 128, 128));

    EXPECT_TRUE(screenshotExcludingPID(screen, QCoreApplication::applicationPid()).isNull());
}
