// Windows of real X11 clients under the test X server: the offscreen platform activates every window it shows,
// so stacking, other processes' windows and the active window can only be seen here.

#include "appkit/MVOverlayWindow.h"
#include "appkit/MVResponderChainWindowController.h"
#include "appkit/Screenshots.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace appkit;

namespace {

bool g_haveDisplay = false;

// A plain window of one colour, without a frame, at a fixed place.
std::unique_ptr<QWidget> colourWindow(QColor colour, QRect geometry, bool takesFocus = true)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    if (!takesFocus)
        window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setGeometry(geometry);
    return window;
}

// The child side: shows its window, says "ready", and lives until the parent closes its input.
int runChildWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    auto window = colourWindow(QColor(0, 200, 0), QRect(100, 100, 300, 200), false);
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
    std::printf("ready\n");
    std::fflush(stdout);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[64];
        if (::read(0, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}

QColor pixelAt(const platform::Image& image, QPoint point)
{
    return image.isNull() ? QColor() : image.representations().first().pixelColor(point);
}

class X11Windows : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_haveDisplay)
            GTEST_SKIP() << "no X server";
    }
};

}  // namespace

TEST_F(X11Windows, ScreenshotWithoutOurWindowsShowsTheChildsWindowBelowThem)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-window")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return child.canReadLine() || child.waitForReadyRead(100); }, 20000));
    ASSERT_EQ(child.readLine().trimmed(), QByteArray("ready"));

    auto own = colourWindow(QColor(200, 0, 0), QRect(200, 150, 300, 200));
    own->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(own.get()));
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPoint overlap(250, 200);  // inside both windows
    const QPoint childOnly(120, 120);

    // The whole screen: our window lies over the child's.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pixelAt(screenshot(screen), overlap) == QColor(200, 0, 0); }, 10000));
    EXPECT_EQ(pixelAt(screenshot(screen), childOnly), QColor(0, 200, 0));

    const QList<std::uint32_t> others = CGWindowListExcludingPID(QCoreApplication::applicationPid());
    EXPECT_FALSE(others.contains(static_cast<std::uint32_t>(own->winId())));
    EXPECT_FALSE(others.isEmpty());

    // Without our windows the child's colour shows where they overlap.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pixelAt(screenshotExcludingPID(screen, QCoreApplication::applicationPid()), overlap) == QColor(0, 200, 0); },
        10000));
    EXPECT_EQ(screenshotExcludingPID(screen, QCoreApplication::applicationPid()).size(), QSizeF(screen->geometry().size()));

    child.closeWriteChannel();
    EXPECT_TRUE(child.waitForFinished(10000));
}

TEST_F(X11Windows, OverlayAndResponderChainWindowsLeaveTheActiveWindowAsItWas)
{
    auto main = colourWindow(QColor(40, 40, 200), QRect(50, 50, 300, 200));
    main->show();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main.get()));

    std::unique_ptr<MVOverlayWindow> overlay(MVOverlayWindow::overlayWindowWithContentRect(QRect(100, 100, 200, 100)));
    overlay->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlay.get()));
    MVResponderChainWindowController::sharedInstance()->showWindow();
    QWidget* panel = MVResponderChainWindowController::sharedInstance()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    // A round trip to the server: whatever focus change the windows caused has arrived by now.
    QCoreApplication::processEvents();
    (void)QTest::qWaitForWindowExposed(main.get());
    EXPECT_EQ(QApplication::activeWindow(), main.get());
    const QList<QVariantMap> chain = MVResponderChainWindowController::sharedInstance()->responderChain();
    ASSERT_FALSE(chain.isEmpty());
    EXPECT_EQ(chain.first().value(QStringLiteral("pointer")).toString(),
              QString::asprintf("%p", static_cast<void*>(main.get())));
    panel->close();
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child-window") == 0) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return runChildWindow(argc, argv);
    }
    testing::InitGoogleTest(&argc, argv);
    g_haveDisplay = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (!g_haveDisplay)
        return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
