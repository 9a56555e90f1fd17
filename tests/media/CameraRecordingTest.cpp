// A whole recording through the recording controller with the camera recorder installed and the scripted camera
// as the chosen camera: the real screen recorder on a private X server writes the screen, the camera lands in
// Camera.mov, and a flash shown on the screen and in the camera at one host time lands at one recording time.

#include "CameraTestSupport.h"
#include "tests/common/PrivateXServer.h"

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRCaptureServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "app/capture/core/XRScreenRecordingOptions.h"
#include "app/media/XRMediaServices.h"
#include "app/store/events/XREventRecorder.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/support/XRHostTime.h"
#include "app/store/library/XRFrameRetriever.h"
#include "platform/NotificationCenter.h"
#include "tests/common/RecordingRoles.h"

#include <QDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace cameratest;

namespace {

constexpr double kRecordingSeconds = 4.0;
constexpr int kCaptureRate = 30;

class CameraRecording : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!m_xserver.isRunning())
            GTEST_SKIP() << "Xvfb could not be started";
        mediatest::application();
        ASSERT_TRUE(m_folder.isValid());
        CameraScriptedDevice::Options options;
        options.formats = {CameraScriptedDevice::format(V4L2_PIX_FMT_YUYV, 640, 480, {30})};
        m_camera = std::make_shared<CameraScriptedDevice>(options);
        XRV4L2Io::setCurrent(m_camera);
        m_savedDevices = captureDeviceServices();
        XRCaptureDeviceServices devices = m_savedDevices;
        devices.devices = [device = m_camera->device()](platform::CaptureMediaType type) {
            return type == platform::CaptureMediaType::Video ? std::vector<platform::CaptureDevice>{device}
                                                            : std::vector<platform::CaptureDevice>{};
        };
        setCaptureDeviceServices(devices);

        platform::UserDefaultsStore& store = sessiontest::isolatedDefaults();
        for (const char* key : {"hideDesktop", "showFloatingRecordingControls", "showCountdownBeforeRecording",
                                "nameMoviesWithTimestamp", "stopRecordingIfLowDiskSpaceAvailable", "showCameraBounds",
                                "recordSystemAudio", "recordMicrophoneInput"})
            store.setValue(key, false);
        store.setValue("recordCameraInput", true);
        store.setValue("chosenCameraDevice", m_camera->device().uniqueID);
        store.setValue("moviesFolderPath", QDir(m_folder.path()).filePath("Movies"));
        store.setValue("captureRate", kCaptureRate);
        store.setValue("cameraMode", 0);
        store.setValue("captureScale", 1.0);
        store.setValue("screenSelectionRect", QStringLiteral("{{100, 100}, {320, 240}}"));

        XRRecordingSession::setServices(XRCaptureServices::sessionServices(
            [this](const platform::Error& error) { m_controller->stopRecordingDueToError(error); }));
        XRMediaServices::installCameraRecorder(
            [this](const platform::Error& error) { m_controller->stopRecordingDueToError(error); });
        m_savedEventServices = XREventRecorder::services();
        XRCaptureServices::installInputFeed();

        XRRecordingController::Services services;
        XRMediaServices::addCameraPreviewServices(services);
        services.interface = std::make_shared<testroles::ScreenSelection>(
            [](std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> answer) {
                std::static_pointer_cast<XRSessionScreenOptions>(options)->recordingOptions()->setStopRecordingAfter(
                    kRecordingSeconds);
                answer(true);
            });
        m_controller = std::make_unique<XRRecordingController>(services);
        m_observer = platform::NotificationCenter::defaultCenter().addObserver(
            QString(), nullptr, [this](const platform::Notification& n) {
                if (n.name() == XRRecordingDidEndNotification)
                    m_ends.push_back(n.userInfo());
            });
    }

    void TearDown() override
    {
        if (!m_controller)
            return;
        m_camera->stopRealTime();
        m_controller.reset();
        platform::NotificationCenter::defaultCenter().removeObserver(m_observer);
        XRRecordingSession::setServices({});
        XREventRecorder::setServices(m_savedEventServices);
        XRAVCameraRecorder::setServices({});
        setCaptureDeviceServices(m_savedDevices);
        XRV4L2Io::setCurrent(nullptr);
        sessiontest::spinFor(20);
    }

    // Covers the whole screen with white; returns the host time just before it could first be seen.
    std::uint64_t flashTheScreen()
    {
        xcb_connection_t* connection = m_xserver.connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, m_xserver.root(), 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        m_xserver.sync();
        const std::uint64_t shownAt = XRCurrentHostTime();
        xcb_map_window(connection, window);
        m_xserver.sync();
        return shownAt;
    }

    PrivateXServer m_xserver;
    QTemporaryDir m_folder;
    std::shared_ptr<CameraScriptedDevice> m_camera;
    XRCaptureDeviceServices m_savedDevices;
    XREventRecorder::Services m_savedEventServices;
    std::unique_ptr<XRRecordingController> m_controller;
    platform::ObserverToken m_observer;
    std::vector<QVariantMap> m_ends;
};

TEST_F(CameraRecording, TheCameraLandsInCameraMovAndAFlashAtOneHostTimeAtOneRecordingTime)
{
    m_controller->startRecordingSkippingAreaSelection(false, QStringLiteral("With Camera"));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_camera->isStreaming(); }, 20000));
    EXPECT_TRUE(m_camera->isLockedForRecording());
    m_camera->startRealTime();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_controller->recordingHasCapturedMedia(); }, 15000));
    sessiontest::spinFor(1500);
    const std::uint64_t flashedAt = flashTheScreen();
    m_camera->scheduleFlash(std::int64_t(flashedAt));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !m_ends.empty(); }, 30000));
    m_camera->stopRealTime();
    EXPECT_FALSE(m_camera->isLockedForRecording());
    EXPECT_EQ(m_camera->openFileCount(), 0);
    ASSERT_NE(m_camera->flashTimestampNs(), 0);

    const QString package = m_ends[0].value("movieFolderPath").toString();
    const QString cameraPath = QDir(package).filePath("Camera.mov");
    const VideoProbe probe = probeVideo(cameraPath);
    ASSERT_TRUE(probe.ok) << probe.error.toStdString();
    EXPECT_EQ(probe.codec, "h264");
    EXPECT_EQ(probe.width, 640);
    // A loaded machine loses camera pictures; a second's worth must be there.
    EXPECT_GT(probe.times.size(), 30u);
    const std::vector<double> lumas = frameLumas(cameraPath);
    ASSERT_EQ(lumas.size(), probe.times.size());
    double cameraFlash = -1;
    for (std::size_t i = 0; i < lumas.size() && cameraFlash < 0; ++i)
        if (lumas[i] > 200)
            cameraFlash = probe.times[i];
    ASSERT_GE(cameraFlash, 0);

    platform::Error error;
    const std::shared_ptr<XRCapturedMovie> movie = XRCapturedMovie::initWithMovieFolderPath(package, &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());
    std::unique_ptr<XRFrameRetriever> retriever = XRFrameRetriever::create(movie, &error);
    ASSERT_TRUE(retriever) << qPrintable(error.description());
    double screenFlash = -1;
    for (std::uint64_t index = 0; index < retriever->numberOfFrames() && screenFlash < 0; ++index) {
        const std::shared_ptr<XRRawVideoFrame> frame = retriever->frameAtIndex(index);
        ASSERT_TRUE(frame && frame->pixelBuffer());
        const platform::PixelBufferRef& pixels = frame->pixelBuffer();
        const std::uint8_t* middle = pixels->baseAddress() + std::size_t(pixels->height() / 2) * pixels->bytesPerRow()
            + std::size_t(pixels->width() / 2) * 4;
        if (middle[0] > 240 && middle[1] > 240 && middle[2] > 240)
            screenFlash = frame->timestamp();
    }
    ASSERT_GE(screenFlash, 0);
    // The camera's flash picture came a little after the screen's (its next tick): that much later in the file
    // too. A screen frame shows a capture made up to one interval before its grid time; a screen capture starved
    // by a loaded machine may show the flash later still, never earlier.
    const double cameraLag = XRConvertHostTimeToSeconds(std::uint64_t(m_camera->flashTimestampNs()) - flashedAt);
    const double difference = cameraFlash - screenFlash - cameraLag;
    EXPECT_LE(difference, 2.0 / kCaptureRate + 1e-3)
        << "camera " << cameraFlash << " screen " << screenFlash << " camera lag " << cameraLag;
    EXPECT_GE(difference, -0.25) << "camera " << cameraFlash << " screen " << screenFlash << " camera lag " << cameraLag;
}

}  // namespace
