#pragma once

// The capture layer's texts that speak of the system the recording runs on: what stopped a recording, what did
// not answer, where the user gives Tessaro access. They are worded for this desktop, in one table, so that no
// alert sends a user to settings that do not exist here. Error codes and the structure of each error stay at
// the call sites; only the words live here.

#include <QString>

enum class XRSystemText {
    ContentListTimeout,         // the list of what can be recorded did not come in time
    ContentListFailed,          // it came as an error
    StoppedBySystemWithError,   // a capture device's session ended with an error
    StoppedBecauseDisplayAsleep,
    CouldNotStartSystemProblem,
    StreamSystemError,          // the screen stream ended with an error
    StreamStoppedBySystem,      // it ended with its screen still there (turned off)
    ScreenGoneSuggestion,       // it ended because its screen went away
    ScreenPermissionSuggestion,
    CameraPermissionSuggestion,
    MicrophonePermissionSuggestion,
};

QString XRSystemTextString(XRSystemText text);
