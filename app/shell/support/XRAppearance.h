#pragma once

// The application's light and dark looks, as the "appearance" setting chooses them: 0 follows the desktop, 1
// is light, 2 is dark. Main thread only.

#include <QPalette>

QPalette lightPalette();
QPalette darkPalette();
// The palette of the desktop as it was at start-up.
QPalette systemPalette();
// Applies the setting to the whole application; other values change nothing. True when it changed the look.
bool applyApplicationAppearance(qint64 appearance);
