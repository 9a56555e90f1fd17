#pragma once

// The text the keyboard layout shows for a virtual key code, for the keystroke visualizers.
//
// The layout is captured once per process by XRKeyCodeStringSetup(), which the application calls while
// launching and the export process when it starts; a later change of keyboard layout is not followed.

#include "platform/X11KeyboardLayout.h"

#include <QString>
#include <QtGlobal>

#include <memory>

// Captures the current keyboard layout; later calls do nothing. Thread-safe.
void XRKeyCodeStringSetup();

// The same with a given layout instead of the current one (a fixed layout for tests). Does nothing when the
// setup already ran. A null layout stands for a layout without key data.
void XRKeyCodeStringSetupWithLayout(std::shared_ptr<platform::X11KeyboardLayout> layout);

// What the key shows under a modifier-key state in the layout-translation form (command 0x01, shift 0x02,
// option 0x08, control 0x10): possibly empty for keys that show nothing, "?" when the layout has no key data or
// the key cannot be translated. Calling it before the setup is a broken invariant. Thread-safe once set up.
QString XRCreateStringToDisplayForKeyCode(quint16 keyCode, quint32 modifierKeyState);
