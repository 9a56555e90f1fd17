#pragma once

#include <QPalette>

class QApplication;

namespace appkit::test {

// The one QApplication of the test program, made on first use with the Fusion style, DejaVu Sans and the light
// palette, so pixels and sizes are the same on every machine.
QApplication& application();
QPalette lightPalette();
QPalette darkPalette();

// A first base class for fixtures whose members are widgets: the application exists before them.
struct WithApplication
{
    WithApplication() { application(); }
};

}  // namespace appkit::test
