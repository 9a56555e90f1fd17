// Tessaro Painter itself on a desktop with two monitors and a window manager, with and without a compositing
// manager, over a focused client of another process's kind, driven by a stand-in for the main application and
// by XTest; what it draws is read back from the X server's pixels.

#include "app/capture/core/XRScreenRecordingOptions.h"
#include "app/capture/recorder/XRClassicScreenRecorder.h"
#include "app/capture/recorder/XRScreenRecordingOptionsContext.h"
#include "app/capture/x11/XRScreenFrameStreamSCK.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/library/XRFrameRetriever.h"
#include "app/store/support/XRHostTime.h"
#include "painter/PickerViews.h"
#include "platform/X11Screens.h"
#include "platform/KeyedArchiver.h"
#include "tests/common/AuxiliaryDesktop.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace auxtest;

namespace {

bool g_haveDisplay = false;

const QPointF kSecondCentre(-640, 588);
const QRect kClientRoot(100, 100, 800, 600);  // on the second monitor
const QPoint kStrokeFrom(300, 300), kStrokeTo(700, 500), kStrokeMiddle(500, 400);
const QPoint kBesideStroke(500, 340);

bool near(const QColor& a, const QColor& b, int tolerance = 4)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

class PainterOnTheDesktop : public testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (!g_haveDisplay || !desktop.isConnected())
            GTEST_SKIP() << "no X server";
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(desktop.connection())).data->root;
        windowManager = std::make_unique<DesktopHelper>(QStringLiteral("openbox"), QStringList{"--sm-disable"});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !desktop.property32(root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty(); }, 10000));
        // The window manager announces itself a moment before it manages new windows.
        QTest::qWait(700);
        if (GetParam()) {
            compositor = std::make_unique<DesktopHelper>(QStringLiteral("xcompmgr"), QStringList{});
            ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.hasSelectionOwner("_NET_WM_CM_S0"); }, 10000));
        }
        // The window manager gives new windows the focus on the monitor under the pointer.
        desktop.moveTo(kClientRoot.center());
        client = std::make_unique<StripedClient>(kClientRoot);
        client->show();
        client->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(client.get()));
        client->presses = 0;
        ASSERT_TRUE(main.ownsName());
    }
    void start(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        ASSERT_TRUE(main.start(QStringLiteral(TESSARO_PAINTER), environment));
    }
    std::optional<ClientWindow> canvas(int timeoutMs = 10000)
    {
        return desktop.windowTitled(main.pid(), QStringLiteral("Tessaro Painter Canvas"), timeoutMs);
    }
    std::optional<ClientWindow> palette(int timeoutMs = 10000)
    {
        return desktop.windowTitled(main.pid(), QStringLiteral("Tessaro Painter"), timeoutMs);
    }
    void wake(bool enter, QPointF point = kSecondCentre)
    {
        QVariantMap info{{"screenPoint", platform::KeyedArchiver::stringFromPoint(point)}};
        if (enter)
            info.insert(QStringLiteral("enterMode"), QStringLiteral("YES"));
        main.post(QStringLiteral(".awakeScreenMarkup"), info);
        ASSERT_TRUE(canvas());
        ASSERT_TRUE(palette());
        QTest::qWait(400);
    }
    QColor colourAt(QPoint p) { return desktop.pixel(p); }
    bool showsPattern(QPoint p)
    {
        const QColor c = colourAt(p);
        return c == StripedClient::kA || c == StripedClient::kB;
    }
    bool waitForColour(QPoint p, const QColor& colour, int timeoutMs = 3000)
    {
        return QTest::qWaitFor([&] { return near(colourAt(p), colour); }, timeoutMs);
    }
    bool waitForPattern(QPoint p, int timeoutMs = 3000)
    {
        return QTest::qWaitFor([&] { return showsPattern(p); }, timeoutMs);
    }
    void stroke() { desktop.drag(kStrokeFrom, kStrokeTo, 40); }

    const QColor kRed = ColorPickerView::colors()[0].toRgb();
    X11Desktop desktop;
    std::unique_ptr<DesktopHelper> windowManager;
    std::unique_ptr<DesktopHelper> compositor;
    std::unique_ptr<StripedClient> client;
    FakeMainApplication main;
};

TEST_P(PainterOnTheDesktop, AWakeCoversTheSecondMonitorAndADragLeavesTheColourWithTheWindowsBelowAround)
{
    start();
    EXPECT_FALSE(canvas(500));
    wake(true);
    EXPECT_EQ(canvas()->root, kSecondRoot);
    EXPECT_EQ(palette()->root.center().x() / 2, kSecondRoot.center().x() / 2);
    EXPECT_TRUE(desktop.netWmState(canvas()->id).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
    EXPECT_EQ(desktop.inputHint(palette()->id), std::optional<bool>(false));
    stroke();
    EXPECT_TRUE(waitForColour(kStrokeMiddle, kRed)) << describe(colourAt(kStrokeMiddle)).toStdString();
    EXPECT_TRUE(waitForColour(kStrokeTo - QPoint(20, 10), kRed));
    EXPECT_TRUE(waitForColour(kStrokeFrom + QPoint(20, 10), kRed));
    EXPECT_TRUE(showsPattern(kBesideStroke)) << describe(colourAt(kBesideStroke)).toStdString();
    EXPECT_EQ(client->presses, 0);
}

TEST_P(PainterOnTheDesktop, InPointerModeClicksReachTheWindowBelowTheDrawing)
{
    start();
    wake(true);
    stroke();
    ASSERT_TRUE(waitForColour(kStrokeMiddle, kRed));
    main.post(QStringLiteral(".exitScreenMarkup"));
    QTest::qWait(300);
    desktop.click(kStrokeMiddle);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->presses == 1; }, 3000));
    EXPECT_TRUE(near(colourAt(kStrokeMiddle), kRed));
}

TEST_P(PainterOnTheDesktop, BackspaceErasesUnlessCapsLockIsOnAndEscapeLetsClicksThrough)
{
    start();
    wake(true);
    stroke();
    ASSERT_TRUE(waitForColour(kStrokeMiddle, kRed));
    desktop.tap(66);  // Caps Lock on: the canvas ignores its keys
    desktop.tap(22);
    QTest::qWait(400);
    EXPECT_TRUE(near(colourAt(kStrokeMiddle), kRed));
    desktop.tap(66);
    desktop.tap(22);
    EXPECT_TRUE(waitForPattern(kStrokeMiddle));

    stroke();
    ASSERT_TRUE(waitForColour(kStrokeMiddle, kRed));
    desktop.tap(26);  // "e": the eraser
    QTest::qWait(200);
    stroke();
    EXPECT_TRUE(waitForPattern(kStrokeMiddle));

    desktop.tap(9);  // Escape: pointer mode
    QTest::qWait(300);
    desktop.click(kStrokeMiddle);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->presses == 1; }, 3000));
}

TEST_P(PainterOnTheDesktop, SleepingKeepsTheDrawingForTheNextEnterAndAWakeOnTheSameScreenKeepsIt)
{
    start();
    wake(true);
    stroke();
    ASSERT_TRUE(waitForColour(kStrokeMiddle, kRed));
    const xcb_window_t first = canvas()->id;
    main.post(QStringLiteral(".sleepScreenMarkup"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !canvas(0) && !palette(0); }, 3000));
    EXPECT_TRUE(waitForPattern(kStrokeMiddle));

    main.post(QStringLiteral(".enterScreenMarkup"));
    ASSERT_TRUE(canvas());
    EXPECT_TRUE(waitForColour(kStrokeMiddle, kRed));

    // The enter hot key also sends a wake with the recorded screen's centre: the drawing stays.
    wake(true);
    EXPECT_EQ(canvas()->id, first);
    EXPECT_TRUE(waitForColour(kStrokeMiddle, kRed));

    // A wake on the other monitor starts a fresh canvas there.
    wake(false, QPointF(800, 450));
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas() && canvas()->root == kPrimaryRoot; }, 3000));
    EXPECT_TRUE(waitForPattern(kStrokeMiddle));
}

TEST_P(PainterOnTheDesktop, ASwatchClickedInDrawingModeChangesTheColour)
{
    start();
    wake(true);
    const QRect panel = palette()->root;
    const int swatch = 4;
    const QPoint centre(panel.right() - 10 - 144 + 2 + 18 * swatch + 7, panel.center().y());
    desktop.click(centre);
    QTest::qWait(200);
    stroke();
    EXPECT_TRUE(waitForColour(kStrokeMiddle, ColorPickerView::colors()[swatch].toRgb()))
        << describe(colourAt(kStrokeMiddle)).toStdString();
    EXPECT_EQ(client->presses, 0);
}

class StopWaiter : public XRScreenRecorderDelegate
{
public:
    void screenRecorderStartingAtHostTime(XRScreenRecorder*, std::uint64_t) override {}
    void screenRecorderResumingAtHostTime(XRScreenRecorder*, std::uint64_t) override {}
    void screenRecorderDidPauseRecording(XRScreenRecorder*) override {}
    void screenRecorderDidStopRecording(XRScreenRecorder*) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    bool waitForStop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_stopped; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

TEST_P(PainterOnTheDesktop, ARecordingOfTheScreenHoldsTheStroke)
{
    start();
    wake(true);
    const QRect area(200, 250, 600, 300);  // root coordinates, on the second monitor, round the stroke
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString package = QDir(folder.path()).filePath(QStringLiteral("Recording.plmovie"));
    ASSERT_TRUE(QDir().mkpath(package));

    auto x11Screens = platform::X11Screens::open(nullptr);
    ASSERT_TRUE(x11Screens);
    std::optional<XRScreen> screen;
    for (const auto& monitor : x11Screens->monitors())
        if (monitor.geometry == kSecondRoot)
            screen = XRScreen::screenWithDisplayID(monitor.displayID);
    ASSERT_TRUE(screen);
    const QRect primary = x11Screens->primaryGeometry();
    auto options = std::make_shared<XRScreenRecordingOptions>();
    options->setScreen(screen, platform::X11Screens::globalRectFromX11(QRectF(area), primary), false, 1.0);
    options->setNumberOfFramesPerSecond(30);
    options->setVideoCodec(XRVideoCodecPLJ1, {{XRScreenRecordingOptions::kRecordingQualityLevelOptionKey, 5}});
    auto clock = std::make_shared<XRRecordingClock>();
    auto context = std::make_shared<XRScreenRecordingOptionsContext>(options, clock, primary.height());
    auto captureSession = std::make_shared<XRCaptureSession>();
    const platform::DispatchQueue recorderQueue(QStringLiteral("test main"));
    XRClassicScreenRecorder::Environment environment;
    environment.mainQueue = recorderQueue;
    environment.streamFactory = [&](const std::shared_ptr<XRCaptureSession>& session, const XRScreen& recorded,
                                    double frameRate, platform::Error* error) -> std::unique_ptr<XRScreenFrameStream> {
        XRScreenFrameStreamSCK::Services services;
        services.mainQueue = recorderQueue;
        return XRScreenFrameStreamSCK::create(session, recorded.displayID, XRScreenContentFilterOptions(), frameRate,
                                              clock, error, services);
    };
    StopWaiter delegate;
    auto recorder = std::make_unique<XRClassicScreenRecorder>(package, &delegate, std::move(environment));
    recorder->setCaptureSession(captureSession);
    std::optional<bool> prepared;
    recorderQueue.sync([&] {
        recorder->prepareToRecordWithOptions(context, [&](bool ok, std::optional<platform::Error>) { prepared = ok; });
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return prepared.has_value(); }, 10000));
    ASSERT_TRUE(*prepared);
    const QVariantMap info{{XRCapturedMovieUUIDKey, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF")},
                           {XRCapturedMoviePLVersionKey, QStringLiteral("1")},
                           {XRCapturedMovieDateKey, QDateTime::currentDateTimeUtc()},
                           {XRCapturedMovieCaptureRateKey, 30.0},
                           {XRCapturedMovieHasVideoKey, true},
                           {XRCapturedMovieIsValidKey, false},
                           {XRCapturedMovieColorProfileData, recorder->colorProfileData()}};
    ASSERT_TRUE(XRCapturedMovieInfo::writeInfoFile(QDir(package).filePath(QStringLiteral("Info.plist")), info, nullptr));

    captureSession->startRunning();
    const std::uint64_t startAt = XRCurrentHostTime() + XRConvertNanosToHostTime(200'000'000);
    clock->startAtHostTime(startAt);
    bool started = false;
    recorderQueue.sync([&] { started = recorder->startRecordingAtHostTime(startAt, nullptr); });
    ASSERT_TRUE(started);
    QTest::qWait(500);
    stroke();
    QTest::qWait(700);
    recorderQueue.sync([&] { recorder->stopRecording(); });
    captureSession->stopRunning();
    ASSERT_TRUE(delegate.waitForStop());
    clock->stopAtHostTime(XRCurrentHostTime());
    recorder.reset();

    platform::Error error;
    const std::shared_ptr<XRCapturedMovie> movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(movie, &error);
    ASSERT_TRUE(retriever) << qPrintable(error.description());
    ASSERT_GE(retriever->numberOfFrames(), 20u);
    const auto colourIn = [&](std::uint64_t index, QPoint root) {
        const std::shared_ptr<XRRawVideoFrame> frame = retriever->frameAtIndex(index);
        const platform::PixelBuffer& buffer = *frame->pixelBuffer();
        const QPoint p = root - area.topLeft();
        const std::uint8_t* pixel = buffer.baseAddress() + std::size_t(p.y()) * buffer.bytesPerRow() + 4 * p.x();
        return QColor(pixel[2], pixel[1], pixel[0]);
    };
    // JPEG-compressed frames: colours within a margin.
    const QColor first = colourIn(0, kStrokeMiddle), last = colourIn(retriever->numberOfFrames() - 1, kStrokeMiddle);
    EXPECT_FALSE(near(first, kRed, 40)) << describe(first).toStdString();
    EXPECT_TRUE(near(last, kRed, 40)) << describe(last).toStdString();
    const QColor beside = colourIn(retriever->numberOfFrames() - 1, kBesideStroke);
    EXPECT_TRUE(near(beside, StripedClient::kA, 40) || near(beside, StripedClient::kB, 40))
        << describe(beside).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Compositing, PainterOnTheDesktop, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithCompositor" : "WithoutCompositor";
                         });

class PainterScreens : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!g_haveDisplay || !desktop.isConnected())
            GTEST_SKIP() << "no X server";
    }
    std::optional<ClientWindow> canvas(FakeMainApplication& main, int timeoutMs = 10000)
    {
        return desktop.windowTitled(main.pid(), QStringLiteral("Tessaro Painter Canvas"), timeoutMs);
    }
    X11Desktop desktop;
};

TEST_F(PainterScreens, AStrangersWakeIsIgnored)
{
    FakeMainApplication main;
    ASSERT_TRUE(main.start(QStringLiteral(TESSARO_PAINTER)));
    QProcess stranger;
    stranger.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--post"), QStringLiteral(".awakeScreenMarkup"), QStringLiteral("enterMode"),
                    QStringLiteral("YES")});
    ASSERT_TRUE(stranger.waitForFinished(10000));
    ASSERT_TRUE(main.waitForLog("ignoring", 3000));
    EXPECT_FALSE(canvas(main, 1000));
}

TEST_F(PainterScreens, StartedWithAPointOnTheSecondMonitorItCoversThatOne)
{
    FakeMainApplication main;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("screenPoint"), platform::KeyedArchiver::stringFromPoint(kSecondCentre));
    ASSERT_TRUE(main.start(QStringLiteral(TESSARO_PAINTER), environment));
    main.post(QStringLiteral(".awakeScreenMarkup"));  // no point: the canvas stays where it is
    ASSERT_TRUE(canvas(main));
    EXPECT_EQ(canvas(main)->root, kSecondRoot);
}

TEST_F(PainterScreens, AnUnpluggedMonitorLeavesTheNextWakeAScreenThatExists)
{
    FakeMainApplication main;
    ASSERT_TRUE(main.start(QStringLiteral(TESSARO_PAINTER)));
    main.post(QStringLiteral(".awakeScreenMarkup"),
              {{"screenPoint", platform::KeyedArchiver::stringFromPoint(kSecondCentre)}});
    ASSERT_TRUE(canvas(main));
    ASSERT_EQ(canvas(main)->root, kSecondRoot);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xrandr"), {QStringLiteral("--delmonitor"), QStringLiteral("S")}), 0);
    QTest::qWait(800);
    // The point lay on the monitor that went: the main screen is used.
    main.post(QStringLiteral(".awakeScreenMarkup"),
              {{"screenPoint", platform::KeyedArchiver::stringFromPoint(kSecondCentre)}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return canvas(main, 0) && canvas(main, 0)->root == kPrimaryRoot; }, 5000));
    EXPECT_EQ(main.program().state(), QProcess::Running);
    QProcess::execute(QStringLiteral("xrandr"),
                      {QStringLiteral("--setmonitor"), QStringLiteral("S"), QStringLiteral("1280/338x1024/270+0+0"),
                       QStringLiteral("none")});
}

TEST_F(PainterScreens, EndsWithTheMainApplicationItFoundAndNeverWithoutOne)
{
    FakeMainApplication alone(false);
    ASSERT_TRUE(alone.start(QStringLiteral(TESSARO_PAINTER)));

    QProcess owner;
    owner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--own-name")});
    ASSERT_TRUE(owner.waitForStarted(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return owner.canReadLine() || owner.waitForReadyRead(50); }, 10000));
    FakeMainApplication watched(false);
    ASSERT_TRUE(watched.start(QStringLiteral(TESSARO_PAINTER)));
    QTest::qWait(1200);
    QElapsedTimer timer;
    timer.start();
    owner.kill();
    owner.waitForFinished(3000);
    ASSERT_TRUE(watched.program().waitForFinished(5000));
    EXPECT_LE(timer.elapsed(), 2000);
    // The one started while no main application ran keeps going: it looked once, at its launch.
    EXPECT_EQ(alone.program().state(), QProcess::Running);
}

}  // namespace

int main(int argc, char** argv)
{
    if (isRole(argc, argv))
        return runRole(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    g_haveDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!g_haveDisplay)
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
