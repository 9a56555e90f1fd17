#pragma once

class QPalette;

// Dark or light drawing, decided once for the whole suite. Qt 6.4 has no colour-scheme query, so the answer is
// the lightness of the palette's window colour: dark below one half. Reading the palette at every call follows a
// change of theme without any caching. QtGui only; call from the thread of the QGuiApplication.

namespace appkit {

bool mv_isDark(const QPalette& palette);
// The application's palette; false without a QGuiApplication.
bool mv_isDark();
// This desktop offers no reduced-transparency setting.
bool mv_hasReducedTransparency();

}  // namespace appkit
