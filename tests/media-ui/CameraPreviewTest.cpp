// The camera preview: how the floating window fits a picture, which previewer runs as the chosen camera changes,
// the floating window's states, and the messages shown in place of a picture (drawn offscreen).

#include "app/media-ui/XRCameraPreviewViewController.h"
#include "app/media/camera/XRAVCameraPreviewer.h"
#include "app/media/camera/XRCameraPreviewSink.h"
#include "app/media/camera/XRV4L2Io.h"
#include "app/capture/session/XRCaptureDeviceServices.h"

#include "tests/capture/SessionFakes.h"
#include "tests/media/CameraScriptedDevice.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <linux/videodev2.h>

namespace {

QApplication& widgets()
{
    static QApplication* app = [] {
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance()))
            return existing;
        static int argc = 1;
        static char name[] = "tests_media-ui";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

struct FitCase
{
    QSize video;
    QSize expected;
};

class CameraPreviewFit : public testing::TestWithParam<FitCase> {};

TEST_P(CameraPreviewFit, KeepsTheAspectWithinTheLimitsOfItsOrientation)
{
    EXPECT_EQ(XRCameraPreviewViewController::fittedSize(GetParam().video), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CameraPreviewFit,
                         testing::Values(FitCase{{1920, 1080}, {320, 180}}, FitCase{{1080, 1920}, {135, 240}},
                                         FitCase{{640, 480}, {240, 180}}, FitCase{{100, 100}, {100, 100}},
                                         FitCase{{400, 400}, {200, 200}}, FitCase{{200, 150}, {200, 150}},
                                         FitCase{{0, 0}, {}}));

// Counts what the controller asks of it.
class FakePreviewer : public XRCameraPreviewer
{
public:
    explicit FakePreviewer(std::vector<FakePreviewer*>& made) : m_made(made) { m_made.push_back(this); }
    ~FakePreviewer() override { std::erase(m_made, this); }
    void startRunning() override { ++starts; }
    void stopRunning() override { ++stops; }
    int starts = 0;
    int stops = 0;

private:
    std::vector<FakePreviewer*>& m_made;
};

class CameraPreview : public testing::Test
{
protected:
    void SetUp() override
    {
        widgets();
        platform::UserDefaultsStore& defaults = sessiontest::isolatedDefaults();
        defaults.removeValue("chosenCameraDevice");
        XRCameraPreviewViewController::setServices(
            {[this] {
                 auto previewer = std::make_unique<FakePreviewer>(m_local);
                 return std::unique_ptr<XRCameraPreviewer>(std::move(previewer));
             },
             [this] {
                 auto previewer = std::make_unique<FakePreviewer>(m_remote);
                 return std::unique_ptr<XRCameraPreviewer>(std::move(previewer));
             }});
    }

    void TearDown() override
    {
        XRCameraPreviewViewController& preview = XRCameraPreviewViewController::shared();
        if (preview.isDisplayedInFloatingWindow())
            preview.closeFloatingWindow();
        preview.stopRunning();
        preview.willDisplayInPopover();
        XRCameraPreviewViewController::setServices({});
        sessiontest::isolatedDefaults().removeValue("chosenCameraDevice");
    }

    std::vector<FakePreviewer*> m_local;
    std::vector<FakePreviewer*> m_remote;
};

TEST_F(CameraPreview, FollowsTheChosenCameraDefault)
{
    XRCameraPreviewViewController& preview = XRCameraPreviewViewController::shared();
    platform::UserDefaultsStore& defaults = sessiontest::isolatedDefaults();

    preview.startRunningObservingDefault();
    EXPECT_EQ(preview.errorText(), QStringLiteral("No Device"));
    EXPECT_FALSE(preview.isRunning());
    EXPECT_TRUE(preview.isObservingDefault());

    defaults.setValue("chosenCameraDevice", QStringLiteral("usb-one"));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_local.size() == 1; }));
    EXPECT_TRUE(preview.errorText().isEmpty());
    EXPECT_EQ(m_local[0]->starts, 1);

    defaults.setValue("chosenCameraDevice", QStringLiteral("usb-two"));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_local.size() == 1 && m_local[0]->starts == 1 && preview.previewer() == m_local[0]; }));

    defaults.setValue("chosenCameraDevice", RemoteConnectedCameraDeviceID);
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_remote.size() == 1; }));
    EXPECT_TRUE(m_local.empty());
    EXPECT_EQ(m_remote[0]->starts, 1);

    preview.stopRunning();
    EXPECT_TRUE(m_remote.empty());
    EXPECT_FALSE(preview.isObservingDefault());
    defaults.setValue("chosenCameraDevice", QStringLiteral("usb-one"));
    sessiontest::spinFor(20);
    EXPECT_TRUE(m_local.empty());
    EXPECT_FALSE(preview.isRunning());

    // A device asked for by name stops following the default.
    preview.startRunningObservingDefault();
    ASSERT_EQ(m_local.size(), 1u);
    preview.startRunningForDevice(QStringLiteral("usb-two"));
    EXPECT_FALSE(preview.isObservingDefault());
    EXPECT_EQ(m_local.size(), 1u);
}

TEST_F(CameraPreview, FloatsAboveOtherWindowsAndFitsItsWindowToThePicture)
{
    XRCameraPreviewViewController& preview = XRCameraPreviewViewController::shared();
    sessiontest::isolatedDefaults().setValue("chosenCameraDevice", QStringLiteral("usb-one"));
    preview.startRunningObservingDefault();
    preview.displayInFloatingWindow();
    EXPECT_TRUE(preview.isDisplayedInFloatingWindow());
    EXPECT_TRUE(preview.floatingWindow()->isVisible());
    EXPECT_TRUE(preview.floatingWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(preview.floatingWindow()->windowFlags() & Qt::Tool);
    EXPECT_TRUE(preview.closeButton()->isVisible());
    EXPECT_TRUE(XRCameraPreviewSink::shared()->isDisplayedInFloatingWindow());

    // Frames may come from any thread; the window fits itself once per picture size.
    QImage picture(640, 360, QImage::Format_RGB32);
    picture.fill(Qt::red);
    std::thread([&] { XRCameraPreviewSink::shared()->displayPicture(picture, 1); }).join();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return preview.size() == QSize(320, 180); }));
    EXPECT_TRUE(preview.hasResizedWindowToFit());
    QImage portrait(270, 480, QImage::Format_RGB32);
    portrait.fill(Qt::green);
    preview.displaySampleBuffer(portrait, 2);
    ASSERT_TRUE(sessiontest::spinUntil([&] { return preview.size() == QSize(135, 240); }));
    EXPECT_EQ(preview.videoDimensions(), QSize(270, 480));

    // Detaching kept the preview running; closing the window stops it.
    EXPECT_TRUE(preview.isRunning());
    preview.closeButton()->click();
    EXPECT_FALSE(preview.isDisplayedInFloatingWindow());
    EXPECT_FALSE(preview.floatingWindow()->isVisible());
    EXPECT_FALSE(preview.isRunning());
    EXPECT_TRUE(preview.currentPicture().isNull());
}

TEST_F(CameraPreview, APopoverClosesTheFloatingWindowAndForgetsThePictureSize)
{
    XRCameraPreviewViewController& preview = XRCameraPreviewViewController::shared();
    preview.displayInFloatingWindow();
    QImage picture(640, 480, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    preview.displaySampleBuffer(picture, 1);
    preview.willDisplayInPopover();
    EXPECT_FALSE(preview.isDisplayedInFloatingWindow());
    EXPECT_EQ(preview.videoDimensions(), QSize(0, 0));
    EXPECT_FALSE(preview.hasResizedWindowToFit());
}

// With the real local previewer and a scripted camera.
class CameraPreviewOfAScriptedCamera : public testing::Test
{
protected:
    void SetUp() override
    {
        widgets();
        CameraScriptedDevice::Options options;
        options.formats = {CameraScriptedDevice::format(V4L2_PIX_FMT_YUYV, 320, 240, {30})};
        m_camera = std::make_shared<CameraScriptedDevice>(options);
        XRV4L2Io::setCurrent(m_camera);
        m_savedDevices = captureDeviceServices();
        XRCaptureDeviceServices devices = m_savedDevices;
        devices.devices = [device = m_camera->device()](platform::CaptureMediaType) {
            return std::vector<platform::CaptureDevice>{device};
        };
        setCaptureDeviceServices(devices);
    }
    void TearDown() override
    {
        m_camera->stopRealTime();
        XRCameraPreviewViewController::shared().stopRunning();
        setCaptureDeviceServices(m_savedDevices);
        XRV4L2Io::setCurrent(nullptr);
        sessiontest::isolatedDefaults().removeValue("chosenCameraDevice");
    }

    std::shared_ptr<CameraScriptedDevice> m_camera;
    XRCaptureDeviceServices m_savedDevices;
};

TEST_F(CameraPreviewOfAScriptedCamera, ShowsItsPictures)
{
    XRCameraPreviewViewController& preview = XRCameraPreviewViewController::shared();
    sessiontest::isolatedDefaults().setValue("chosenCameraDevice", m_camera->device().uniqueID);
    preview.startRunningObservingDefault();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return m_camera->isStreaming(); }));
    EXPECT_FALSE(m_camera->isLockedForRecording());
    m_camera->startRealTime();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return !preview.currentPicture().isNull(); }));
    EXPECT_EQ(preview.videoDimensions(), QSize(320, 240));
    m_camera->stopRealTime();
    preview.stopRunning();
    EXPECT_FALSE(m_camera->isStreaming());
    EXPECT_EQ(m_camera->openFileCount(), 0);
}

struct PreviewErrorCase
{
    const char* name;
    bool chooseScriptedCamera;
    bool heldByAnotherProgram;
    QString expected;
};

class CameraPreviewError : public CameraPreviewOfAScriptedCamera, public testing::WithParamInterface<PreviewErrorCase> {};

TEST_P(CameraPreviewError, ShowsTheMessageInPlaceOfThePicture)
{
    const PreviewErrorCase& c = GetParam();
    if (c.heldByAnotherProgram)
        m_camera->openAsAnotherProgram();
    sessiontest::isolatedDefaults().setValue("chosenCameraDevice",
                                             c.chooseScriptedCamera ? m_camera->device().uniqueID : QStringLiteral("usb-gone"));
    XRCameraPreviewViewController& preview = XRCameraPreviewViewController::shared();
    preview.resize(320, 180);
    preview.startRunningObservingDefault();
    ASSERT_TRUE(sessiontest::spinUntil([&] { return preview.errorText() == c.expected; })) << preview.errorText().toStdString();
    // The message is drawn in white on black.
    const QImage drawn = preview.grab().toImage();
    bool white = false;
    for (int y = 0; y < drawn.height() && !white; ++y)
        for (int x = 0; x < drawn.width() && !white; ++x)
            white = qGray(drawn.pixel(x, y)) > 200;
    EXPECT_TRUE(white);
    EXPECT_EQ(qGray(drawn.pixel(2, 2)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CameraPreviewError,
    testing::Values(PreviewErrorCase{"NoSuchCamera", false, false,
                                     QStringLiteral("Can't show the preview because no device with the given UID exists.")},
                    PreviewErrorCase{"InUse", true, true,
                                     QStringLiteral("Can't show the preview because the capture session said it "
                                                    "can't accept the input.")}),
    [](const testing::TestParamInfo<PreviewErrorCase>& info) { return std::string(info.param.name); });

}  // namespace
