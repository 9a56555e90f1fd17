// The countdown's "Press … to Stop Recording" on narrow screens of the test's X server: a monitor of 640 pixels, and
// under Qt's scale 2 the 1280-pixel one (640 points) and that 640-pixel one (320 points). The hint's box lies
// whole inside the screen, centred, with the text inside the box.

#include "X11Desktop.h"

#include "app/recording-ui/XRCountdownController.h"
#include "app/recording-ui/XRCountdownView.h"
#include "app/recording-ui/XROverlayWindow.h"
#include "foundation/ScreenAdditions.h"
#include "platform/UserDefaultsStore.h"
#include "tests/common/EventLoop.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace countdownstophint {

using recordingui::x11test::kLeftMonitor;
using recordingui::x11test::patternAt;
using recordingui::x11test::X11Desktop;

// Overlapping the left monitor's top, where the root's picture still encodes every pixel's place.
const QRect kNarrowMonitor(0, 0, 640, 480);

QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

bool changed(QRgb seen, QRgb bare)
{
    return std::abs(qRed(seen) - qRed(bare)) + std::abs(qGreen(seen) - qGreen(bare)) + std::abs(qBlue(seen) - qBlue(bare)) > 24;
}

// What a root grab of the screen shows of the hint: its box (root pixels), and how many of its pixels inside the
// box and outside it are the text's white.
struct SeenHint
{
    QRect box;
    int whiteInside = 0;
    int whiteOutside = 0;
};

std::optional<SeenHint> seenHint(const QRect& monitor, double scale)
{
    const QImage grab = X11Desktop::shared().grab(monitor);
    if (grab.isNull())
        return std::nullopt;
    const auto bareAt = [&](int x, int y) { return patternAt(monitor.x() + x, monitor.y() + y); };
    // A row just inside the box's top border: nothing else of the countdown crosses it but the vertical crosshair.
    const int row = int(std::lround(46 * scale));
    int left = -1, right = -1;
    for (int x = 0; x < grab.width(); ++x)
        if (changed(grab.pixel(x, row), bareAt(x, row))) {
            if (left < 0)
                left = x;
            right = x;
        }
    if (left < 0 || right - left < 40 * scale)
        return std::nullopt;
    // Down the box's left padding, where no text lies, to the first pixel the countdown left alone.
    const int column = left + int(std::lround(6 * scale));
    int bottom = row;
    while (bottom + 1 < grab.height() && changed(grab.pixel(column, bottom + 1), bareAt(column, bottom + 1)))
        ++bottom;
    const int top = int(std::lround(40 * scale));
    SeenHint seen;
    seen.box = QRect(QPoint(left, top), QPoint(right, bottom)).translated(monitor.topLeft());
    // The text's rows: the box's, and as far again below, where text that overflowed would land.
    for (int y = top; y < std::min(grab.height(), bottom + (bottom - top)); ++y)
        for (int x = 0; x < grab.width(); ++x) {
            const QRgb p = grab.pixel(x, y);
            if (qRed(p) < 245 || qGreen(p) < 245 || qBlue(p) < 245)
                continue;
            const bool inside = x > left && x < right && y > top && y < bottom;
            ++(inside ? seen.whiteInside : seen.whiteOutside);
        }
    return seen;
}

class CountdownStopHintX11Test : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("TESSARO_XVFB_SIZE"))
            GTEST_FAIL() << "run through tests/recording-ui/x11/with-wide-x-server";
        X11Desktop::shared();
        std::system("xrandr --setmonitor NARROW 640/169x480/127+0+0 none >/dev/null 2>&1");
        recordingui::x11test::x11TestApplication("tests_recording-ui_x11-windows");
        ASSERT_TRUE(testsupport::spinUntil([] { return screenNamed(QStringLiteral("NARROW")) != nullptr; }, 10000))
            << "Qt never saw the narrow monitor";
        platform::UserDefaultsStore::setStandard(m_store);
        // Super+Shift+2, as the desktop writes it.
        m_store.setValue(QStringLiteral("activationShortcut"),
                         QVariantMap{{QStringLiteral("name"), QStringLiteral("Start/Stop")},
                                     {QStringLiteral("modifiers"), QStringLiteral("Command-Shift")},
                                     {QStringLiteral("keyCode"), 19},
                                     {QStringLiteral("characters"), QStringLiteral("2")}});
    }
    void TearDown() override
    {
        std::system("xrandr --delmonitor NARROW >/dev/null 2>&1");
        testsupport::spinUntil([] { return screenNamed(QStringLiteral("NARROW")) == nullptr; }, 10000);
    }

    QTemporaryDir m_folder;
    platform::UserDefaultsStore m_store{QStringLiteral("org.tessaro.Tessaro"), m_folder.path()};
};

TEST_F(CountdownStopHintX11Test, OnAScreenOf640PointsOrLessTheHintFitsWholeInsideIt)
{
    struct Monitor
    {
        QString name;
        QRect root;
    };
    int tested = 0;
    for (const Monitor& monitor : {Monitor{QStringLiteral("NARROW"), kNarrowMonitor}, Monitor{QStringLiteral("LEFT"), kLeftMonitor}}) {
        QScreen* screen = screenNamed(monitor.name);
        ASSERT_NE(screen, nullptr) << qPrintable(monitor.name);
        // The screens the hint's 28 points once ran past.
        if (screen->geometry().width() > 640)
            continue;
        ++tested;
        SCOPED_TRACE(qPrintable(QStringLiteral("%1, %2 points wide").arg(monitor.name).arg(screen->geometry().width())));
        const double scale = screen->devicePixelRatio();
        XRCountdownController countdown;
        std::uint64_t finish = 0;
        countdown.startCountdownOnScreen(appkit::displayID(screen), &finish, [] {});
        ASSERT_NE(countdown.countdownView(), nullptr);
        ASSERT_EQ(countdown.countdownView()->stopHint(), QStringLiteral("Press Super+Shift+2 to Stop Recording"));
        std::optional<SeenHint> seen;
        const bool shown = testsupport::spinUntil([&] { return (seen = seenHint(monitor.root, scale)) && seen->whiteInside > 0; }, 10000);
        if (const QString folder = qEnvironmentVariable("TESSARO_SCREENSHOT_DIR"); !folder.isEmpty())
            X11Desktop::shared().grab(monitor.root).save(
                QStringLiteral("%1/countdown-stop-hint-%2-at-%3.png").arg(folder, monitor.name).arg(scale));
        ASSERT_TRUE(shown) << "no hint drawn";
        const QRect box = seen->box;
        // Clear of both edges, in the middle.
        EXPECT_GE(box.left() - monitor.root.left(), int(8 * scale)) << "the box starts at " << box.left();
        EXPECT_GE(monitor.root.right() - box.right(), int(8 * scale)) << "the box ends at " << box.right();
        EXPECT_LE(std::abs(box.center().x() - monitor.root.center().x()), int(2 * scale) + 1);
        // The text drawn, and none of it outside the box.
        EXPECT_GT(seen->whiteInside, 100 * scale * scale);
        EXPECT_EQ(seen->whiteOutside, 0);
        countdown.stop();
        // Its windows go 0.3 s after the stop; the next screen's countdown starts on a clear screen.
        testsupport::spinUntil([&] { return countdown.windows().empty(); }, 3000);
        X11Desktop::shared().sync();
    }
    EXPECT_GT(tested, 0) << "no screen of 640 points or less";
}

}  // namespace countdownstophint
