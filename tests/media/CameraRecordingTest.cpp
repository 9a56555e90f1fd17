// A whole recording through the recording controller with the camera recorder installed and the scripted camera
// as the chosen camera: the real screen recorder on a private X server writes the screen, the camera lands in
// Camera.mov, and a flash shown on the screen and in the camera at one host time lands at one recording time.

#include "CameraTestSupport.h"
#include "tests/common/ScreenRecordingHarness.h"

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "app/capture/core/XRScreenRecordingOptions.h"
#include "app/media/XRMediaServices.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/support/XRHostTime.h"
#include "app/store/library/XRFrameRetriever.h"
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
        mediatest::application();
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

        testsupport::ScreenRecordingHarness::Options recording;
        recording.captureRate = kCaptureRate;
        recording.defaults = {{"recordCameraInput", true}, {"chosenCameraDevice", m_camera->device().uniqueID}};
        recording.installRecorders = [](const testsupport::ScreenRecordingHarness::StopDueToError& stop) {
            XRMediaServices::installCameraRecorder(stop);
        };
        recording.controllerServices = [](XRRecordingController::Services& services) {
            XRMediaServices::addCameraPreviewServices(services);
            services.interface = std::make_shared<testroles::ScreenSelection>(
                [](std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> answer) {
                    std::static_pointer_cast<XRSessionScreenOptions>(options)
                        ->recordingOptions()
                        ->setStopRecordingAfter(kRecordingSeconds);
                    answer(true);
                });
        };
        if (!m_recording.setUp(recording))
            GTEST_SKIP() << "Xvfb could not be started";
    }

    void TearDown() override
    {
        m_camera->stopRealTime();
        m_recording.tearDown();
        XRAVCameraRecorder::setServices({});
        setCaptureDeviceServices(m_savedDevices);
        XRV4L2Io::setCurrent(nullptr);
    }

    // Covers the whole screen with white; returns the host time just before it could first be seen.
    std::uint64_t flashTheScreen()
    {
        PrivateXServer& xserver = m_recording.xserver();
        xcb_connection_t* connection = xserver.connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const xcb_window_t window = xcb_generate_id(connection);
        const std::uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, xserver.root(), 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xserver.sync();
        const std::uint64_t shownAt = XRCurrentHostTime();
        xcb_map_window(connection, window);
        xserver.sync();
        return shownAt;
    }

    std::shared_ptr<CameraScriptedDevice> m_camera;
    XRCaptureDeviceServices m_savedDevices;
    testsupport::ScreenRecordingHarness m_recording;
};

TEST_F(CameraRecording, TheCameraLandsInCameraMovAndAFlashAtOneHostTimeAtOneRecordingTime)
{
    m_recording.controller().startRecordingSkippingAreaSelection(false, QStringLiteral("With Camera"));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_camera->isStreaming(); }, 20000));
    EXPECT_TRUE(m_camera->isLockedForRecording());
    m_camera->startRealTime();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_recording.controller().recordingHasCapturedMedia(); }, 15000));
    sessiontest::spinFor(1500);
    const std::uint64_t flashedAt = flashTheScreen();
    m_camera->scheduleFlash(std::int64_t(flashedAt));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !m_recording.ends().empty(); }, 30000));
    m_camera->stopRealTime();
    EXPECT_FALSE(m_camera->isLockedForRecording());
    EXPECT_EQ(m_camera->openFileCount(), 0);
    ASSERT_NE(m_camera->flashTimestampNs(), 0);

    const QString package = m_recording.ends()[0].value("movieFolderPath").toString();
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
