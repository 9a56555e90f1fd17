#include "SessionFakes.h"

#include "app/capture/session/XRCaptureDeviceServices.h"
#include "app/capture/session/XRRecordingController.h"

#include <gtest/gtest.h>

using namespace sessiontest;
using platform::CaptureDevice;
using platform::CaptureMediaType;

namespace {

CaptureDevice device(CaptureMediaType mediaType, const char* uid, const char* name, const char* activeInput = "")
{
    CaptureDevice d;
    d.mediaType = mediaType;
    d.uniqueID = QString::fromUtf8(uid);
    d.localizedName = QString::fromUtf8(name);
    d.activeInputSourceName = QString::fromUtf8(activeInput);
    return d;
}

// Two cameras, a phone that may be connected, and microphones named by their device or their active input.
struct FakeDevices
{
    std::optional<QString> phone;
    bool mainWindowVisible = false;
    std::vector<std::pair<XRMissingDeviceAlert, bool>> alerts;

    FakeDevices()
    {
        application();
        XRCaptureDeviceServices services;
        services.devices = [](CaptureMediaType mediaType) {
            if (mediaType == CaptureMediaType::Video)
                return std::vector<CaptureDevice>{
                    device(CaptureMediaType::Video, "usb-1", "HD Pro Webcam C920"),
                    device(CaptureMediaType::Video, "usb-2", "Kim's iPhone"),
                    device(CaptureMediaType::Video, "usb-3", "hd pro webcam c920"),
                };
            return std::vector<CaptureDevice>{
                device(CaptureMediaType::Audio, "alsa_input.pci", "Built-in Audio Analog Stereo", "Built-in Input"),
                device(CaptureMediaType::Audio, "alsa_input.usb", "Yeti Stereo Microphone", ""),
                device(CaptureMediaType::Audio, "alsa_input.line", "Line", "  Front Microphone  "),
            };
        };
        services.connectedPhoneCameraName = [this] { return phone; };
        services.isMainWindowVisible = [this] { return mainWindowVisible; };
        services.showAlert = [this](const XRMissingDeviceAlert& alert, bool asSheet) {
            alerts.emplace_back(alert, asSheet);
        };
        setCaptureDeviceServices(services);
    }
    ~FakeDevices() { setCaptureDeviceServices({}); }
};

enum class Lookup { CameraByUID, MicrophoneByUID, CameraByName, MicrophoneByName };

struct LookupCase
{
    const char* name;
    Lookup lookup;
    std::optional<QString> phone;
    QString asked;
    bool exists;
    QString answer;  // the name or UID given back
};

void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeviceLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(DeviceLookup, FindsTheDeviceAndGivesItsNameOrUID)
{
    const LookupCase& c = GetParam();
    FakeDevices devices;
    devices.phone = c.phone;
    QString answer;
    bool exists = false;
    switch (c.lookup) {
    case Lookup::CameraByUID:
        exists = XRRecordingController::doesCameraExistWithDeviceUID(c.asked, &answer);
        break;
    case Lookup::MicrophoneByUID:
        exists = XRRecordingController::doesMicrophoneExistWithDeviceUID(c.asked, &answer);
        break;
    case Lookup::CameraByName:
        exists = XRRecordingController::doesCameraExistWithName(c.asked, &answer);
        break;
    case Lookup::MicrophoneByName:
        exists = XRRecordingController::doesMicrophoneExistWithName(c.asked, &answer);
        break;
    }
    EXPECT_EQ(exists, c.exists);
    EXPECT_EQ(answer, c.answer);
}

const QString kPhone = RemoteConnectedCameraDeviceID;

INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceLookup,
    testing::Values(
        LookupCase{"CameraByUID", Lookup::CameraByUID, {}, "usb-2", true, "Kim's iPhone"},
        LookupCase{"MissingCameraByUID", Lookup::CameraByUID, {}, "usb-9", false, ""},
        LookupCase{"PhoneCameraConnected", Lookup::CameraByUID, QString("Kim's iPhone"), kPhone, true, "Kim's iPhone"},
        LookupCase{"PhoneCameraNotConnected", Lookup::CameraByUID, {}, kPhone, false, ""},
        // A camera's UID is not a microphone's.
        LookupCase{"MicrophoneByUIDAmongMicrophonesOnly", Lookup::MicrophoneByUID, {}, "usb-1", false, ""},
        LookupCase{"MicrophoneByUID", Lookup::MicrophoneByUID, {}, "alsa_input.usb", true, "Yeti Stereo Microphone"},
        LookupCase{"CameraNameIgnoresCaseFirstWins", Lookup::CameraByName, {}, "HD PRO WEBCAM C920", true, "usb-1"},
        LookupCase{"ConnectedPhoneWinsOverACameraOfTheSameName", Lookup::CameraByName, QString("kim's iphone"),
                   "Kim's iPhone", true, kPhone},
        LookupCase{"CameraOfThePhonesNameWithoutPhone", Lookup::CameraByName, {}, "Kim's iPhone", true, "usb-2"},
        LookupCase{"UnknownCameraName", Lookup::CameraByName, QString("Kim's iPhone"), "FaceTime HD Camera", false, ""},
        LookupCase{"BuiltInInputIsFoundAsLineInput", Lookup::MicrophoneByName, {}, "Built-in Line Input", true,
                   "alsa_input.pci"},
        LookupCase{"BuiltInInputIsNotFoundByItsOwnName", Lookup::MicrophoneByName, {}, "Built-in Input", false, ""},
        // Named by the active input, not the device, once it has one.
        LookupCase{"MicrophoneByDeviceNameWhenActiveInputNamesIt", Lookup::MicrophoneByName, {}, "Line", false, ""},
        LookupCase{"MicrophoneByActiveInputTrimmed", Lookup::MicrophoneByName, {}, "front microphone", true,
                   "alsa_input.line"},
        LookupCase{"MicrophoneByDeviceName", Lookup::MicrophoneByName, {}, "yeti stereo microphone", true,
                   "alsa_input.usb"}),
    [](const testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.name); });

TEST(DeviceLookup, OutParametersMayBeLeftOut)
{
    FakeDevices devices;
    devices.phone = QStringLiteral("Kim's iPhone");
    EXPECT_TRUE(XRRecordingController::doesCameraExistWithDeviceUID(RemoteConnectedCameraDeviceID, nullptr));
    EXPECT_TRUE(XRRecordingController::doesCameraExistWithName(QStringLiteral("kim's iphone"), nullptr));
    EXPECT_TRUE(XRRecordingController::doesMicrophoneExistWithDeviceUID(QStringLiteral("alsa_input.usb"), nullptr));
    EXPECT_TRUE(XRRecordingController::doesMicrophoneExistWithName(QStringLiteral("Built-in Line Input"), nullptr));
}

struct AlertCase
{
    const char* name;
    bool camera;
    QString deviceName;
    XRMissingDeviceAlert alert;
};

void PrintTo(const AlertCase& c, std::ostream* os)
{
    *os << c.name;
}

class MissingDeviceAlert : public testing::TestWithParam<AlertCase> {};

TEST_P(MissingDeviceAlert, IsASheetOnlyOverAVisibleMainWindow)
{
    const AlertCase& c = GetParam();
    FakeDevices devices;
    for (const bool visible : {false, true}) {
        devices.mainWindowVisible = visible;
        if (c.camera)
            XRRecordingController::showErrorForDisconnectedCameraNamed(c.deviceName, QStringLiteral("ignored"));
        else
            XRRecordingController::showErrorForDisconnectedMicrophoneNamed(c.deviceName, QStringLiteral("ignored"));
    }
    ASSERT_EQ(devices.alerts.size(), 2u);
    EXPECT_EQ(devices.alerts[0].first, c.alert);
    EXPECT_FALSE(devices.alerts[0].second);
    EXPECT_EQ(devices.alerts[1].first, c.alert);
    EXPECT_TRUE(devices.alerts[1].second);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MissingDeviceAlert,
    testing::Values(
        AlertCase{"NamedCamera", true, "HD Pro Webcam C920",
                  {"MissingCamera256", "Reconnect HD Pro Webcam C920 to record from it.",
                   "HD Pro Webcam C920 is not connected. Reconnect it, or select a different camera to record from."}},
        AlertCase{"UnnamedCamera", true, "",
                  {"MissingCamera256", "Reconnect the camera to record from it.",
                   "The camera you selected is not connected. Reconnect it, or select a different camera to record "
                   "from."}},
        AlertCase{"NamedMicrophone", false, "Yeti",
                  {"MissingMicrophone256", "Reconnect Yeti to record from it.",
                   "Yeti is not connected. Reconnect it, or select a different microphone to record from."}},
        AlertCase{"UnnamedMicrophone", false, "",
                  {"MissingMicrophone256", "Reconnect the microphone to record from it.",
                   "The microphone you selected is not connected. Reconnect it, or select a different microphone to "
                   "record from."}}),
    [](const testing::TestParamInfo<AlertCase>& info) { return std::string(info.param.name); });

}  // namespace
