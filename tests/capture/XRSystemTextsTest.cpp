#include "app/capture/session/XRCapturePermissions.h"
#include "app/capture/core/XRSystemTexts.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace {

struct SystemTextCase {
    XRSystemText text;
    const char* words;
};

// The words users read in alerts on this desktop. A change here is a change users see.
const SystemTextCase kCases[] = {
    {XRSystemText::ContentListTimeout,
     "The system did not respond to Tessaro's request to get a list of displays or windows that can be recorded.\n\n"
     "Check that Tessaro may record the screen, and look for other alerts from your desktop."},
    {XRSystemText::ContentListFailed, "The system could not provide a list of displays or windows that can be recorded."},
    {XRSystemText::StoppedBySystemWithError, "The recording was stopped by the system because of an error."},
    {XRSystemText::StoppedBecauseDisplayAsleep, "The recording was stopped by the system because the display was asleep."},
    {XRSystemText::CouldNotStartSystemProblem, "The recording could not start due to a problem in the system."},
    {XRSystemText::StreamSystemError, "The recording was stopped because of a system error."},
    {XRSystemText::StreamStoppedBySystem, "The recording was stopped by the system."},
    {XRSystemText::ScreenGoneSuggestion,
     "It appears the system believes the screen has been disconnected or reconfigured during the recording."},
    {XRSystemText::ScreenPermissionSuggestion,
     "Allow Tessaro to record from the screen by choosing the screen and clicking \"Share\" in the window your desktop "
     "shows, or by allowing Tessaro to record the screen in your desktop's privacy settings."},
    {XRSystemText::CameraPermissionSuggestion,
     "Allow Tessaro to record from video devices in your desktop's privacy settings (your user must be able to open "
     "the camera's device), or turn off video camera recording."},
    {XRSystemText::MicrophonePermissionSuggestion,
     "Allow Tessaro to record from audio devices in your desktop's privacy settings (your user must be able to use "
     "the sound server's inputs), or turn off audio recording."},
};

class SystemTexts : public testing::TestWithParam<SystemTextCase> {};

TEST_P(SystemTexts, SpeakOfThisDesktopNotOfAnotherSystem)
{
    const QString words = XRSystemTextString(GetParam().text);
    EXPECT_EQ(words, QString::fromUtf8(GetParam().words));
    for (const char* foreign : {"macOS", "Mac OS", "System Preferences", "System Settings", "Security & Privacy"})
        EXPECT_FALSE(words.contains(QLatin1String(foreign))) << foreign;
}

INSTANTIATE_TEST_SUITE_P(Table, SystemTexts, testing::ValuesIn(kCases));

TEST(SystemTexts, PermissionAlertsSendTheUserToThisDesktopsSettings)
{
    const std::pair<platform::Error, XRSystemText> alerts[] = {
        {capture::screenPermissionError(), XRSystemText::ScreenPermissionSuggestion},
        {capture::videoPermissionError(), XRSystemText::CameraPermissionSuggestion},
        {capture::audioPermissionError(), XRSystemText::MicrophonePermissionSuggestion},
    };
    for (const auto& [error, text] : alerts)
        EXPECT_EQ(error.userInfo().value(platform::NSLocalizedRecoverySuggestionErrorKey).toString(),
                  XRSystemTextString(text));
}

}  // namespace
