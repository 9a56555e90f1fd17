#include "PaneTestSupport.h"

#include "tests/media/CameraScriptedDevice.h"
#include "tests/media/PhoneFakeHub.h"

#include "app/media-ui/XRCameraPreviewViewController.h"
#include "app/media/camera/XRV4L2Io.h"
#include "app/media/phone/RemoteCameraDeviceManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <linux/videodev2.h>

using namespace recordingui::test;

namespace {

bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QTest::qWait(10);
    return done();
}

// The scripted V4L2 camera and a phone on the fake USB hub, found by the application's own phone manager.
class RecordingPaneCameras : public PaneTest
{
protected:
    bool usesPhoneManager() const override { return true; }

    void SetUp() override
    {
        CameraScriptedDevice::Options options;
        options.formats = {CameraScriptedDevice::format(V4L2_PIX_FMT_YUYV, 320, 240, {30})};
        m_camera = std::make_shared<CameraScriptedDevice>(options);
        XRV4L2Io::setCurrent(m_camera);
        PaneTest::SetUp();
        cameras = {m_camera->device()};
        // The recording controller's lookup sees the same phone.
        XRCaptureDeviceServices devices = captureDeviceServices();
        devices.connectedPhoneCameraName = []() -> std::optional<QString> {
            const auto device = RemoteCameraDeviceManager::shared().connectedDevice();
            return device ? std::optional<QString>(device->name()) : std::nullopt;
        };
        setCaptureDeviceServices(devices);
    }
    void TearDown() override
    {
        m_camera->stopRealTime();
        XRCameraPreviewViewController::shared().stopRunning();
        XRCameraPreviewViewController::shared().closeFloatingWindow();
        PaneTest::TearDown();
        XRV4L2Io::setCurrent(nullptr);
    }

    std::shared_ptr<CameraScriptedDevice> m_camera;
};

TEST_F(RecordingPaneCameras, TheScriptedCameraIsChosenAndPreviewedThenDetached)
{
    pane().loadedView()->show();
    ASSERT_EQ(pane().cameraPopup()->count(), 1);
    EXPECT_EQ(pane().cameraPopup()->itemText(0), QStringLiteral("Scripted Camera"));
    QTest::mouseClick(pane().recordCameraCheckbox(), Qt::LeftButton, {}, QPoint(4, 8));
    EXPECT_EQ(store().stringForKey("chosenCameraDevice"), m_camera->device().uniqueID);
    ASSERT_TRUE(pane().cameraPreviewButton()->isEnabled());

    QTest::mouseClick(pane().cameraPreviewButton(), Qt::LeftButton);
    ASSERT_NE(pane().cameraPopover(), nullptr);
    EXPECT_TRUE(pane().cameraPopover()->isVisible());
    XRCameraPreviewViewController& preview = XRCameraPreviewViewController::shared();
    ASSERT_TRUE(waitUntil([&] { return m_camera->isStreaming(); }));
    m_camera->startRealTime();
    ASSERT_TRUE(waitUntil([&] { return !preview.currentPicture().isNull(); }));

    // The pin moves the preview into its floating window; the popover goes.
    pane().cameraPopover()->pinButton()->click();
    EXPECT_TRUE(waitUntil([&] { return preview.isDisplayedInFloatingWindow() && preview.floatingWindow()->isVisible(); }, 3000));
    EXPECT_TRUE(waitUntil([&] { return pane().cameraPopover() == nullptr; }, 3000));
    EXPECT_TRUE(m_camera->isStreaming());

    // Opened again and closed the usual way, the preview stops.
    pane().showCameraPreview();
    ASSERT_NE(pane().cameraPopover(), nullptr);
    pane().cameraPopover()->hide();
    EXPECT_TRUE(waitUntil([&] { return !m_camera->isStreaming(); }, 3000));
    EXPECT_FALSE(preview.isRunning());
}

TEST_F(RecordingPaneCameras, APhoneOnTheHubIsOfferedUnderItsNameWithCameraOnAClash)
{
    phonetest::FakeHub hub;
    ASSERT_TRUE(hub.isListening());
    ASSERT_TRUE(RemoteCameraDeviceManager::shared().startListeningForDevices());
    ASSERT_TRUE(hub.waitForListener());
    pane();
    hub.attach(1, QStringLiteral("phone-one"));
    std::unique_ptr<phonetest::FakePhone> phone = hub.takeConnection(1);
    ASSERT_TRUE(phone);
    ASSERT_TRUE(phone->readType(1));
    ASSERT_TRUE(waitUntil([&] { return pane().cameraPopup()->count() == 2; }));
    EXPECT_EQ(pane().cameraPopup()->itemData(1).toString(), RemoteConnectedCameraDeviceID);

    // The phone names itself like the scripted camera: its item says which is which.
    phone->send(1, {{"deviceName", "Scripted Camera"}, {"protocolVersion", 1}});
    ASSERT_TRUE(waitUntil([&] { return pane().cameraPopup()->itemText(1) == QStringLiteral("Scripted Camera Camera"); }));
    pane().cameraPopup()->setCurrentIndex(1);
    pane().cameraInputDeviceChanged();
    EXPECT_EQ(store().stringForKey("chosenCameraDevice"), RemoteConnectedCameraDeviceID);
    EXPECT_EQ(store().stringForKey("chosenCameraDeviceName"), QStringLiteral("Scripted Camera Camera"));

    // Unplugged, the phone stays chosen as a placeholder.
    hub.detach(1);
    ASSERT_TRUE(waitUntil([&] { return pane().cameraPopup()->itemData(0).toString() == RemoteConnectedCameraDeviceID
                                       && pane().cameraPopup()->count() == 3; }));
    EXPECT_EQ(pane().cameraPopup()->itemText(0), QStringLiteral("Scripted Camera Camera"));
    RemoteCameraDeviceManager::shared().stopListeningForDevices();
}

}  // namespace
