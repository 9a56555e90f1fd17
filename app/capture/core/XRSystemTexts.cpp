#include "app/capture/core/XRSystemTexts.h"

#include "platform/Assert.h"

#include <array>
#include <utility>

namespace {

const std::array<std::pair<XRSystemText, const char*>, 11> kTexts{{
    {XRSystemText::ContentListTimeout,
     "The system did not respond to Tessaro's request to get a list of displays or windows that can be recorded.\n\n"
     "Check that Tessaro may record the screen, and look for other alerts from your desktop."},
    {XRSystemText::ContentListFailed,
     "The system could not provide a list of displays or windows that can be recorded."},
    {XRSystemText::StoppedBySystemWithError, "The recording was stopped by the system because of an error."},
    {XRSystemText::StoppedBecauseDisplayAsleep,
     "The recording was stopped by the system because the display was asleep."},
    {XRSystemText::CouldNotStartSystemProblem, "The recording could not start due to a problem in the system."},
    {XRSystemText::StreamSystemError, "The recording was stopped because of a system error."},
    {XRSystemText::StreamStoppedBySystem, "The recording was stopped by the system."},
    {XRSystemText::ScreenGoneSuggestion,
     "It appears the system believes the screen has been disconnected or reconfigured during the recording."},
    {XRSystemText::ScreenPermissionSuggestion,
     "Allow Tessaro to record from the screen by choosing the screen and clicking \"Share\" in the window your "
     "desktop shows, or by allowing Tessaro to record the screen in your desktop's privacy settings."},
    {XRSystemText::CameraPermissionSuggestion,
     "Allow Tessaro to record from video devices in your desktop's privacy settings (your user must be able to open "
     "the camera's device), or turn off video camera recording."},
    {XRSystemText::MicrophonePermissionSuggestion,
     "Allow Tessaro to record from audio devices in your desktop's privacy settings (your user must be able to use "
     "the sound server's inputs), or turn off audio recording."},
}};

}  // namespace

QString XRSystemTextString(XRSystemText text)
{
    for (const auto& [id, words] : kTexts) {
        if (id == text)
            return QString::fromUtf8(words);
    }
    MV_ASSERT(false);
    return {};
}
