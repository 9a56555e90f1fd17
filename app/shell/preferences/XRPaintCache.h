#pragma once

// Keeps what a pane's check boxes, radio buttons, push and tool buttons and text labels painted, and paints that picture again while
// nothing that shapes their look has changed. Each reopening of Preferences repaints every control, and laying
// out their texts again was most of what a reopening cost.
//
// What shapes the look: size, device pixel ratio, text, font, palette, style, enabled, focus, hover, pressed,
// check state, icon and whether the window is active. A label that shows links or can be selected, and a button
// with a menu, are left alone.
//
// Main thread only.

class QWidget;

namespace paintcache {

// Caches the painting of the supported controls below `root` (itself included).
void installBelow(QWidget* root);
// Whether the widget's painting is cached.
bool isCached(const QWidget* widget);

}  // namespace paintcache
