#pragma once

#include "appkit/MVOverlayWindow.h"

#include <QColor>
#include <QImage>
#include <QPointer>

#include <memory>

class QScreen;
class XRDesktopCoverView;

// The cover over one screen's desktop: a frameless window kept below every normal window and above the desktop's
// own (icons included), showing the screen's desktop picture without icons, a colour or an image. It fades in
// over 0.5 s and out over 0.3 s where a compositing manager can show that, at once elsewhere. At most one cover.
// Main thread.
class XRDesktopHider
{
public:
    static constexpr int kFadeInMs = 500;
    static constexpr int kFadeOutMs = 300;
    static constexpr int kQuitDelayMs = 400;

    static XRDesktopHider& sharedInstance();

    void hideDesktopOnScreen(QScreen* screen);
    void hideDesktopOnScreen(QScreen* screen, const QColor& color);
    void hideDesktopOnScreen(QScreen* screen, const QImage& image);
    // Fades the cover out and ends the program 0.4 s later; nothing without a cover.
    void unhideDesktop();

    appkit::MVOverlayWindow* window() const { return m_window.get(); }

private:
    XRDesktopHider() = default;
    void setupOverlayWindowOnScreen(QScreen* screen);
    void hideDesktop();
    void fade(double from, double to, int durationMs);
    static QImage desktopBackgroundImageForScreen(QScreen* screen);

    std::unique_ptr<appkit::MVOverlayWindow> m_window;
    XRDesktopCoverView* m_imageView = nullptr;  // owned by m_window
};
