#pragma once

#include "platform/Error.h"

#include <QString>

class QWidget;
class QPalette;

// What every part of the movies window shares: presenting an error over a window (a window-modal alert that
// offers e-mail support when the error carries `email`), the beep of a command that cannot apply, and the one
// mapping of the platform's key codes these views test.
namespace xrmovies {

void presentError(QWidget* window, const platform::Error& error);
void beep();
// The movies view is always dark, whatever the desktop's theme.
QPalette darkPalette();
// A chosen segment of a switch in the dark view: in the accent colour, so that the one chosen stands out.
QPalette chosenSegmentPalette();
// Shows the file or package at `path` selected in the desktop's file manager (org.freedesktop.FileManager1); a
// desktop without one gets the folder that holds it opened instead.
void revealInFileManager(const QString& path);

inline constexpr int kKeyCodeReturn = 36;
inline constexpr int kKeyCodeSpace = 49;
inline constexpr int kKeyCodeDelete = 51;  // Backspace (and the Delete key)
inline constexpr int kKeyCodeEscape = 53;
inline constexpr int kKeyCodeLeftArrow = 123;
inline constexpr int kKeyCodeRightArrow = 124;
// The platform key code of a Qt key, or -1.
int platformKeyCode(int qtKey);

}  // namespace xrmovies
