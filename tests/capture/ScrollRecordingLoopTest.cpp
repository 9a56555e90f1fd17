// Full-screen recordings of a screen that scrolls every frame, one after the other through the controller on a
// private X server at 1920 x 1080 and 60 frames a second: every frame is a large change, the load that once
// crashed the frame compressor now and then. Every recording must end by itself with a package whose frames read
// back at the screen's size.

#include "tests/common/PrivateXServer.h"
#include "SessionFakes.h"

#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "app/capture/session/XRCaptureServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieInfo.h"
#include "app/store/library/XRFrameRetriever.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "tests/common/RecordingRoles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace sessiontest;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFramesPerSecond = 60;
constexpr int kRecordings = 3;
constexpr double kRecordingSeconds = 2.0;

// Scrolls the whole root window up a few rows every 1/60 s on a connection of its own, with a new strip of
// varied rows coming in at the bottom, until destroyed.
class ScrollingScreen
{
public:
    explicit ScrollingScreen(const QByteArray& display) : m_connection(xcb_connect(display.constData(), nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_thread = std::thread([this] { run(); });
    }
    ~ScrollingScreen()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        xcb_disconnect(m_connection);
    }

private:
    void run()
    {
        constexpr int kStep = 8;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const xcb_gcontext_t gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, gc, root, 0, nullptr);
        std::vector<std::uint32_t> strip(std::size_t(kWidth) * kStep);
        auto next = std::chrono::steady_clock::now();
        for (std::uint32_t frame = 0; !m_stop; ++frame) {
            xcb_copy_area(m_connection, root, root, gc, 0, kStep, 0, 0, kWidth, kHeight - kStep);
            // Lines of "text": dark marks on a light row, different on every strip.
            for (int y = 0; y < kStep; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const std::uint32_t mark = ((x * 7 + frame * 13 + y * 3) % 11) < 4 ? 0x30u : 0xe8u;
                    strip[std::size_t(y) * kWidth + x] = mark << 16 | mark << 8 | (mark ^ (frame & 0x3f));
                }
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, gc, kWidth, kStep, 0, kHeight - kStep, 0,
                          24, std::uint32_t(strip.size() * 4), reinterpret_cast<const std::uint8_t*>(strip.data()));
            std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
            next += std::chrono::microseconds(1'000'000 / kFramesPerSecond);
            std::this_thread::sleep_until(next);
        }
    }

    xcb_connection_t* m_connection;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class ScrollRecordingLoop : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_server.isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        application();
        ASSERT_TRUE(m_folder.isValid());
        platform::UserDefaultsStore& store = isolatedDefaults();
        for (const char* key : {"recordMicrophoneInput", "recordSystemAudio", "recordCameraInput", "hideDesktop",
                                "showFloatingRecordingControls", "showCountdownBeforeRecording",
                                "nameMoviesWithTimestamp", "stopRecordingIfLowDiskSpaceAvailable", "showCameraBounds"})
            store.setValue(key, false);
        store.setValue("moviesFolderPath", moviesFolder());
        store.setValue("captureRate", kFramesPerSecond);
        store.setValue("cameraMode", 0);
        store.setValue("captureScale", 1.0);
        store.setValue("screenSelectionRect", QStringLiteral("{{0, 0}, {%1, %2}}").arg(kWidth).arg(kHeight));
        XRRecordingSession::setServices(XRCaptureServices::sessionServices(
            [this](const platform::Error& error) { m_controller->stopRecordingDueToError(error); }));
        XRRecordingController::Services services;
        services.interface = std::make_shared<testroles::ScreenSelection>(
            [](std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> answer) {
                std::static_pointer_cast<XRSessionScreenOptions>(options)->recordingOptions()->setStopRecordingAfter(
                    kRecordingSeconds);
                answer(true);
            });
        services.shell = std::make_shared<testroles::ErrorPresenter>(
            [this](const platform::Error& error) { m_presented.push_back(error); });
        m_controller = std::make_unique<XRRecordingController>(services);
        m_observer = platform::NotificationCenter::defaultCenter().addObserver(
            XRRecordingDidEndNotification, nullptr,
            [this](const platform::Notification& n) { m_ends.push_back(n.userInfo()); });
    }

    void TearDown() override
    {
        if (!m_controller)
            return;
        m_controller.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        XRRecordingSession::setServices({});
        spinFor(20);
    }

    QString moviesFolder() const { return QDir(m_folder.path()).filePath("Movies"); }

    PrivateXServer m_server;
    QTemporaryDir m_folder;
    std::unique_ptr<XRRecordingController> m_controller;
    platform::ObserverToken m_observer;
    std::vector<QVariantMap> m_ends;
    std::vector<platform::Error> m_presented;
};

TEST_F(ScrollRecordingLoop, EveryWholeScreenScrollRecordingEndsWithFramesThatReadBack)
{
    ScrollingScreen scrolling(m_server.display());
    for (int run = 1; run <= kRecordings; ++run) {
        SCOPED_TRACE(run);
        const QString name = QStringLiteral("Scroll %1").arg(run);
        m_controller->startRecordingSkippingAreaSelection(false, name);
        ASSERT_TRUE(spinUntil([&] { return m_ends.size() == std::size_t(run); }, 30000));
        ASSERT_TRUE(m_presented.empty()) << m_presented.front().description().toStdString();
        EXPECT_TRUE(m_ends.back().value("didRecordVideo").toBool());

        const QString package = QDir(moviesFolder()).filePath(name + ".plmovie");
        const QVariantMap info = platform::readPropertyListFile(package + "/Info.plist", nullptr, nullptr).toMap();
        EXPECT_TRUE(info.value(XRCapturedMovieIsValidKey).toBool());
        EXPECT_EQ(info.value(XRCapturedMovieWidthKey).toInt(), kWidth);
        EXPECT_EQ(info.value(XRCapturedMovieHeightKey).toInt(), kHeight);
        // A loaded machine may miss grid points; a stalled or broken writer keeps far fewer.
        const std::uint64_t frames = info.value(XRCapturedMovieNumberOfFramesKey).toULongLong();
        EXPECT_GE(frames, std::uint64_t(kRecordingSeconds * kFramesPerSecond * 0.4));
        EXPECT_LE(frames, std::uint64_t((kRecordingSeconds + 0.5) * kFramesPerSecond));

        const auto movie = m_ends.back().value("movie").value<std::shared_ptr<XRCapturedMovie>>();
        ASSERT_TRUE(movie);
        platform::Error error;
        std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(movie, &error);
        ASSERT_TRUE(retriever) << error.description().toStdString();
        ASSERT_EQ(retriever->numberOfFrames(), frames);
        for (const std::uint64_t index : {std::uint64_t(0), frames / 2, frames - 1}) {
            SCOPED_TRACE(index);
            const std::shared_ptr<XRRawVideoFrame> frame = retriever->frameAtIndex(index);
            ASSERT_TRUE(frame && frame->pixelBuffer());
            EXPECT_EQ(frame->pixelBuffer()->width(), kWidth);
            EXPECT_EQ(frame->pixelBuffer()->height(), kHeight);
        }
    }
}

}  // namespace
