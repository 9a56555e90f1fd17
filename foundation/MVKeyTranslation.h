#pragma once

// Key translation for shortcuts: the text the user's keyboard layout shows for a virtual key code.
//
// The layout is captured once per process (the X server's current layout, or the default layout where no X
// server answers) and kept until the process ends; a later change of the user's layout is not followed.

#include <QString>
#include <QtGlobal>

#include <optional>

// Captures the keyboard layout, once per process. The programs call it while launching so that the first
// translation does not pay for the capture; calling it is optional, and any thread may call it.
void LiDTS_SetupOnMainThread();

// The character the key shows beside the command key (no dead keys), upper-cased with the default locale's
// rules, as a shortcut shows it: the code of the U.S. "a" key gives "A". An empty string for a key that shows
// nothing (arrows, function keys); nothing when no layout could be captured or the key code has no key.
// Thread-safe. A caller on a worker thread before the capture captures the layout itself: it never waits for
// the main thread, which may itself be waiting for that worker.
std::optional<QString> LiDTS_CopyTranslateHotKey(quint16 keyCode);
