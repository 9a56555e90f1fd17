#pragma once

#include <QString>

// Connects the updater to the application: the alerts and panels on Qt Widgets, no installation while a
// recording or an export runs, the hand-over's end through the application's normal quit, the check-for-updates
// command, the offer to move into the Applications folder at launch, and the update controller itself.
//
// Call once on the main thread, after the main window exists and before the launch steps run.
void installUpdateGlue();

// Why an installation must wait, or empty when it may go ahead.
QString reasonInstallationMustWait(bool recording, bool preparing, int exports);
