// The desktop cover on an X server of its own with two monitors of different heights, the primary one not at
// the root's origin:
//   side: root (0, 300) 640 × 480, global frame (−640, 300, 640, 480), centre (−320, 540)
//   main (primary): root (640, 0) 1280 × 1080, global frame (0, 0, 1280, 1080), centre (640, 540)
// The application is a stand-in on a private session bus; the screen's pixels are read back from the root.

#include "X11Desktop.h"

#include "tests/helpers/processes/HelperProcesses.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QRect kSide(0, 300, 640, 480);
const QRect kMain(640, 0, 1280, 1080);
constexpr QRgb kRootGrey = 0x606060;
constexpr std::uint32_t kClientBlue = 0x0000ff;

// Every pixel tells where it came from, so a picture shifted or cropped wrongly cannot pass.
QImage patternPicture()
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x & 0xff, y & 0xff, ((x >> 8) << 4) | (y >> 8));
    }
    return image;
}

class DesktopCover : public testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no X server";
        ASSERT_TRUE(m_desktop.setMonitor("MAIN", kMain, true, true));
        ASSERT_TRUE(m_desktop.setMonitor("SIDE", kSide, false, false));
        m_desktop.setRootBackground(kRootGrey);
    }

    QProcess* startCover(const QStringList& arguments)
    {
        m_cover.setProcessEnvironment(m_bus.environment());
        m_cover.setProcessChannelMode(QProcess::ForwardedChannels);
        m_cover.start(helperPath("pldesktophider"), QStringList{QString::number(m_application.pid())} + arguments);
        EXPECT_TRUE(m_cover.waitForStarted(5000));
        return &m_cover;
    }
    bool waitForPixel(const QPoint& point, QRgb color, int timeoutMs = 10000)
    {
        return testsupport::spinUntil([&] { return m_desktop.pixel(point.x(), point.y()) == color; }, timeoutMs);
    }
    bool waitForEnd(int timeoutMs)
    {
        return testsupport::spinUntil(
            [&] { return m_cover.state() == QProcess::NotRunning || m_cover.waitForFinished(5); }, timeoutMs);
    }
    // For a person to look at: the whole root, when TESSARO_SCREENSHOT_DIR names a folder.
    void keepScreenshot(const char* name) const
    {
        const QString folder = qEnvironmentVariable("TESSARO_SCREENSHOT_DIR");
        if (!folder.isEmpty())
            m_desktop.grab(QRect(0, 0, 1920, 1080)).save(QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".png")));
    }

    X11Desktop m_desktop;
    PrivateSessionBus m_bus;
    StandInApplication m_application{m_bus};
    QProcess m_cover;
};

TEST_F(DesktopCover, ColourCoversTheScreenBelowTheClientWhichKeepsItsPixelsAndFocus)
{
    m_desktop.startWindowManager();
    const xcb_window_t client = m_desktop.createClientWindow(QRect(900, 200, 300, 200), kClientBlue);
    const bool clientShown = waitForPixel(QPoint(1000, 300), kClientBlue);
    keepScreenshot("cover-client");
    ASSERT_TRUE(clientShown);
    ASSERT_TRUE(testsupport::spinUntil([&] { return m_desktop.activeWindow() == client; }, 5000));

    startCover({QStringLiteral("640"), QStringLiteral("540"), QStringLiteral("1"), QStringLiteral("255"),
                QStringLiteral("0"), QStringLiteral("0")});
    ASSERT_TRUE(waitForPixel(QPoint(700, 100), 0xff0000));
    // Give the window manager time to restack wrongly, if it would.
    QThread::msleep(500);
    keepScreenshot("cover-colour");
    // The window manager's frame (title bar, borders) stands around the client; neither colour is expected there.
    const QRect frame = m_desktop.frameGeometry(client);
    const QRect content = m_desktop.rootGeometry(client);
    ASSERT_TRUE(frame.contains(content));
    for (int y = kMain.top(); y <= kMain.bottom(); y += 7) {
        for (int x = kMain.left(); x <= kMain.right(); x += 7) {
            if (frame.contains(x, y) && !content.contains(x, y))
                continue;
            const QRgb expected = content.contains(x, y) ? kClientBlue : 0xff0000;
            ASSERT_EQ(m_desktop.pixel(x, y), expected) << "at " << x << ", " << y;
        }
    }
    EXPECT_EQ(m_desktop.pixel(320, 500), kRootGrey) << "the other monitor is covered too";
    EXPECT_EQ(m_desktop.activeWindow(), client);
    // Kept below the others by the window manager, on every desktop, in no task bar or pager.
    const xcb_window_t cover = m_desktop.windowNamed("Desktop cover");
    ASSERT_NE(cover, xcb_window_t(XCB_WINDOW_NONE));
    const std::vector<xcb_atom_t> states = m_desktop.windowStates(cover);
    for (const char* state : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_NE(std::find(states.begin(), states.end(), m_desktop.atom(state)), states.end()) << state;
    // Openbox keeps a window on every desktop through the desktop number rather than the sticky state.
    EXPECT_EQ(m_desktop.property(cover, m_desktop.atom("_NET_WM_DESKTOP")), QByteArray(4, char(0xff)));
    EXPECT_EQ(m_cover.state(), QProcess::Running);
}

struct ScaleCase
{
    const char* label;
    const char* scaleFactor;
    // The side monitor's centre in global coordinates. Qt keeps a scaled screen's top left in device pixels and
    // halves its size, so at scale 2 the side monitor is (−640, 0, 320, 240) in points.
    const char* x;
    const char* y;
};

class DesktopCoverScaled : public DesktopCover, public testing::WithParamInterface<ScaleCase>
{
};

TEST_P(DesktopCoverScaled, DesktopPictureOfTheSecondMonitorIsExactlyItsPartOfTheRootPixmap)
{
    m_desktop.startWindowManager();
    const QImage picture = patternPicture();
    m_desktop.setRootPixmap(picture);
    QProcessEnvironment environment = m_bus.environment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QLatin1String(GetParam().scaleFactor));
    m_cover.setProcessEnvironment(environment);
    m_cover.setProcessChannelMode(QProcess::ForwardedChannels);
    m_cover.start(helperPath("pldesktophider"), {QString::number(m_application.pid()), QLatin1String(GetParam().x),
                                                 QLatin1String(GetParam().y), QStringLiteral("2")});
    const QPoint probe = kSide.topLeft() + QPoint(17, 23);
    ASSERT_TRUE(waitForPixel(probe, picture.pixel(probe) & 0xffffff));
    keepScreenshot((std::string("cover-picture-") + GetParam().label).c_str());
    EXPECT_EQ(m_desktop.grab(kSide), picture.copy(kSide));
    EXPECT_EQ(m_desktop.pixel(1000, 500), kRootGrey);
    EXPECT_EQ(m_desktop.pixel(320, 100), kRootGrey) << "above the side monitor is no screen";
}

INSTANTIATE_TEST_SUITE_P(Table, DesktopCoverScaled,
                         testing::Values(ScaleCase{"scale1", "1", "-320", "540"},
                                         ScaleCase{"scale2", "2", "-480", "120"}),
                         [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.label); });

// In a content case: the desktop picture's own pixel at the point probed.
constexpr QRgb kPicturePixel = 0xff000000;

struct ContentCase
{
    const char* label;
    QStringList modeArguments;  // after the point
    bool withPixmap;
    QRgb centre;  // the main monitor's centre
    QRgb corner;  // near its top left
};

class DesktopCoverContent : public DesktopCover, public testing::WithParamInterface<ContentCase>
{
};

TEST_P(DesktopCoverContent, ShowsWhatTheModeAsksFor)
{
    const QImage picture = patternPicture();
    if (GetParam().withPixmap)
        m_desktop.setRootPixmap(picture);
    QTemporaryDir folder;
    QStringList arguments = GetParam().modeArguments;
    for (QString& argument : arguments) {
        if (argument == QLatin1String("TEXT")) {
            argument = folder.filePath(QStringLiteral("notes.png"));
            QFile text(argument);
            EXPECT_TRUE(text.open(QIODevice::WriteOnly));
            text.write("not a picture\n");
        } else if (argument == QLatin1String("IMAGE")) {
            argument = folder.filePath(QStringLiteral("green.png"));
            QImage green(200, 100, QImage::Format_RGB32);
            green.fill(qRgb(0, 255, 0));
            EXPECT_TRUE(green.save(argument));
        }
    }
    startCover(QStringList{QStringLiteral("640"), QStringLiteral("540")} + arguments);
    const QPoint centre = kMain.center() + QPoint(1, 1);
    const QPoint corner = kMain.topLeft() + QPoint(5, 6);
    const auto expected = [&](QRgb value, const QPoint& point) {
        return value == kPicturePixel ? picture.pixel(point) & 0xffffff : value;
    };
    ASSERT_TRUE(waitForPixel(centre, expected(GetParam().centre, centre)))
        << std::hex << m_desktop.pixel(centre.x(), centre.y());
    EXPECT_EQ(m_desktop.pixel(corner.x(), corner.y()), expected(GetParam().corner, corner));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesktopCoverContent,
    testing::Values(
        // Without a window manager the cover is simply lowered.
        ContentCase{"colourWithoutWindowManager", {"1", "0", "0", "255"}, true, 0x0000ff, 0x0000ff},
        ContentCase{"imageCentredOnBlack", {"0", "IMAGE"}, true, 0x00ff00, 0x000000},
        ContentCase{"textFileShowsThePicture", {"0", "TEXT"}, true, kPicturePixel, kPicturePixel},
        ContentCase{"emptyPathShowsThePicture", {"0", ""}, true, kPicturePixel, kPicturePixel},
        ContentCase{"noPixmapIsBlack", {"2"}, false, 0x000000, 0x000000}),
    [](const testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.label); });

TEST_F(DesktopCover, UnknownModeCoversNothingAndRuns)
{
    startCover({QStringLiteral("640"), QStringLiteral("540"), QStringLiteral("7")});
    QThread::msleep(1500);
    EXPECT_EQ(m_desktop.pixel(1000, 500), kRootGrey);
    EXPECT_EQ(m_cover.state(), QProcess::Running);
}

TEST_F(DesktopCover, ApplicationsUnhideRemovesItAndTheProgramEndsSoonAfterAStrangersDoesNot)
{
    m_desktop.startWindowManager();
    startCover({QStringLiteral("640"), QStringLiteral("540"), QStringLiteral("1"), QStringLiteral("0"),
                QStringLiteral("255"), QStringLiteral("0")});
    ASSERT_TRUE(waitForPixel(QPoint(1000, 500), 0x00ff00));
    // Time for the cover's observer to be in place.
    QThread::msleep(500);

    StandInApplication stranger(m_bus, StandInApplication::Role::Stranger);
    stranger.postUnhide();
    QThread::msleep(1200);
    EXPECT_EQ(m_desktop.pixel(1000, 500), 0x00ff00u);
    EXPECT_EQ(m_cover.state(), QProcess::Running);

    QElapsedTimer timer;
    timer.start();
    m_application.postUnhide();
    ASSERT_TRUE(waitForPixel(QPoint(1000, 500), kRootGrey, 3000));
    const qint64 uncovered = timer.elapsed();
    ASSERT_TRUE(waitForEnd(3000));
    const qint64 ended = timer.elapsed();
    EXPECT_EQ(m_cover.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_cover.exitCode(), 0);
    EXPECT_LT(uncovered, 500);
    EXPECT_GE(ended - uncovered, 250);
    EXPECT_LT(ended - uncovered, 1000);
}

TEST_F(DesktopCover, FadesInAndOutUnderACompositingManager)
{
    m_desktop.startWindowManager();
    m_desktop.startCompositingManager();
    const QPoint probe(1000, 500);
    QThread::msleep(500);
    keepScreenshot("cover-compositor");
    // The compositing manager paints the root with a background of its own.
    const int before = qRed(m_desktop.pixel(probe.x(), probe.y()));
    // White over the background: the red channel climbs from the background's to 0xff as the cover fades in.
    QElapsedTimer timer;
    timer.start();
    startCover({QStringLiteral("640"), QStringLiteral("540"), QStringLiteral("1"), QStringLiteral("255"),
                QStringLiteral("255"), QStringLiteral("255")});
    qint64 firstChange = -1, full = -1;
    QList<int> levels;
    testsupport::spinUntil(
        [&] {
            const int level = qRed(m_desktop.pixel(probe.x(), probe.y()));
            if (level != before && firstChange < 0)
                firstChange = timer.elapsed();
            if (firstChange >= 0)
                levels << level;
            if (level == 0xff)
                full = timer.elapsed();
            return full >= 0;
        },
        10000);
    keepScreenshot("cover-fade");
    ASSERT_GE(full, 0) << "the cover never became opaque";
    EXPECT_GE(full - firstChange, 300);
    EXPECT_LT(full - firstChange, 900);
    EXPECT_TRUE(std::any_of(levels.begin(), levels.end(), [](int level) { return level > 0x80 && level < 0xe0; }))
        << "no level between the two was seen";

    QThread::msleep(300);
    timer.restart();
    m_application.postUnhide();
    qint64 fadeStart = -1, gone = -1;
    testsupport::spinUntil(
        [&] {
            const int level = qRed(m_desktop.pixel(probe.x(), probe.y()));
            if (level != 0xff && fadeStart < 0)
                fadeStart = timer.elapsed();
            if (level == before)
                gone = timer.elapsed();
            return gone >= 0;
        },
        5000);
    ASSERT_GE(gone, 0);
    EXPECT_GE(gone - fadeStart, 150);
    EXPECT_LT(gone - fadeStart, 700);
    ASSERT_TRUE(waitForEnd(3000));
    EXPECT_EQ(m_cover.exitCode(), 0);
}

TEST_F(DesktopCover, GoesWithinTwoSecondsOfTheApplication)
{
    startCover({QStringLiteral("640"), QStringLiteral("540"), QStringLiteral("1"), QStringLiteral("255"),
                QStringLiteral("0"), QStringLiteral("0")});
    ASSERT_TRUE(waitForPixel(QPoint(1000, 500), 0xff0000));
    QElapsedTimer timer;
    timer.start();
    m_application.kill();
    ASSERT_TRUE(waitForEnd(5000));
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(m_cover.exitCode(), 0);
    EXPECT_TRUE(waitForPixel(QPoint(1000, 500), kRootGrey, 1000));
}

struct ArgumentCase
{
    const char* label;
    QStringList arguments;  // after the process id
    int status;
};

class DesktopCoverArguments : public DesktopCover, public testing::WithParamInterface<ArgumentCase>
{
};

TEST_P(DesktopCoverArguments, EndAtOnceWithoutAWindow)
{
    QElapsedTimer timer;
    timer.start();
    startCover(GetParam().arguments);
    ASSERT_TRUE(waitForEnd(5000));
    EXPECT_EQ(m_cover.exitCode(), GetParam().status);
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_EQ(m_desktop.pixel(1000, 500), kRootGrey);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesktopCoverArguments,
    testing::Values(ArgumentCase{"pointOnNoScreen", {"320", "-100", "1", "255", "0", "0"}, 199},
                    ArgumentCase{"pointAboveTheSideMonitor", {"-320", "900", "2"}, 199},
                    ArgumentCase{"nothingAfterThePid", {}, 1},
                    ArgumentCase{"noMode", {"640", "540"}, 1},
                    ArgumentCase{"coordinateNotANumber", {"640x", "540", "2"}, 1},
                    ArgumentCase{"colourWithoutBlue", {"640", "540", "1", "255", "0"}, 1},
                    ArgumentCase{"colourPast255", {"640", "540", "1", "256", "0", "0"}, 1},
                    ArgumentCase{"imageWithoutPath", {"640", "540", "0"}, 1}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.label); });

}  // namespace
