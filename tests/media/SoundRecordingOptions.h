#pragma once

// A recording through the controller with the computer's sound and the sine microphone: the area is answered at
// once, and the recording stops after the seconds `stopAfter` gives when the area is chosen.

#include "tests/common/RecordingRoles.h"
#include "tests/common/ScreenRecordingHarness.h"

#include "app/capture/recorder/XRSessionScreenOptions.h"
#include "app/capture/session/XRRecordingController.h"
#include "app/media/XRMediaServices.h"

#include <functional>

namespace mediatest {

inline testsupport::ScreenRecordingHarness::Options recordingWithSoundOptions(std::function<double()> stopAfter)
{
    testsupport::ScreenRecordingHarness::Options options;
    options.defaults = {{"recordSystemAudio", true},
                        {"recordMicrophoneInput", true},
                        {"chosenMicrophoneDevice", QStringLiteral("sine_mic")}};
    options.installRecorders = [](const testsupport::ScreenRecordingHarness::StopDueToError& stop) {
        XRMediaServices::installAudioRecorder(stop);
    };
    options.controllerServices = [stopAfter = std::move(stopAfter)](XRRecordingController::Services& services) {
        services.interface = std::make_shared<testroles::ScreenSelection>(
            [stopAfter](std::shared_ptr<XRSessionOptions> options, std::function<void(bool)> answer) {
                std::static_pointer_cast<XRSessionScreenOptions>(options)->recordingOptions()->setStopRecordingAfter(
                    stopAfter());
                answer(true);
            });
    };
    return options;
}

}  // namespace mediatest
