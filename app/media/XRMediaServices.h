#pragma once

#include <functional>

#include "platform/Error.h"

// Hands the recording session its real audio recorder: after installAudioRecorder(), every recording records
// system audio and the microphone through XRAudioRecordingController. Main thread, before the first recording.
class XRMediaServices
{
public:
    // `stopRecordingDueToError` ends the running recording when a recorder fails in the middle of it.
    static void installAudioRecorder(std::function<void(const platform::Error&)> stopRecordingDueToError);
};
