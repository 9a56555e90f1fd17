#pragma once

#include <QString>

class XRMouseOptions;
class XRKeyboardOptions;

// The numbers and texts the option panes show for their records.
namespace xroptions {

// Brightness: a slider from 0 to 200 (100 neutral, a snap band of 4 either side) against a gamma from 2.0 to 0.5
// (1.0 neutral); moving the slider up brightens.
double gammaForSlider(double sliderValue);
// Clamped to 0.5 … 2.0 and rounded to hundredths, as the pane stores it.
double storedGamma(double gamma);
double sliderForGamma(double gamma);
// "-1.00" at gamma 2.0, "1.00" at 0.5.
QString brightnessText(double sliderValue);

// "Cursor (150%), Clicks, Modifiers" and the like; empty when nothing of the mouse is shown.
QString mouseSummary(const XRMouseOptions& options);
// "Commands, Characters, Others"; empty when key presses are not shown.
QString keyboardSummary(const XRKeyboardOptions& options);
QString mousePopupTitle(const XRMouseOptions& options);
QString keyboardPopupTitle(const XRKeyboardOptions& options);

// The time-scale value an option starts from when its value is 0: 100 (percent) for option 1, 1 for options 2
// and 3; other options keep the value.
double timeScaleStartingValue(qint64 option, double value);

// "%.0f%%" of a volume (1.0 = 100 %).
QString volumeText(double volume);

}  // namespace xroptions
