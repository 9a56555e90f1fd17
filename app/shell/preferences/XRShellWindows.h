#pragma once

// Connects the preferences, the welcome, the About window and the release notes to the application delegate,
// the main window and the hot keys. The program calls it once, after the delegate and the main window exist and
// before the launch steps run.

void installShellWindows();
