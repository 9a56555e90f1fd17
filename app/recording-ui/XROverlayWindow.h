#pragma once

#include "appkit/MVOverlayWindow.h"

#include <QRect>

// The borderless, transparent window under every full-screen or floating visual of a recording: the selection
// windows, the countdown windows, and the later frame, bezel and cover. Unlike the kit's overlay it may become
// key unless its owner says otherwise; owners that must not take the keyboard turn both answers off. Closing it
// hides it: its owner keeps it and may show it again. Main thread only.
class XROverlayWindow : public appkit::MVOverlayWindow
{
    Q_OBJECT
public:
    // The level every overlay of a recording asks for; on X11 it becomes "above" and the stacking order.
    static constexpr int kOverlayWindowLevel = 1000;

    explicit XROverlayWindow(QWidget* parent = nullptr);
    // A new overlay covering `contentRect` (Qt global geometry); the caller owns it.
    static XROverlayWindow* overlayWindowWithContentRect(const QRect& contentRect);

    int windowLevel() const { return kOverlayWindowLevel; }
    // On every desktop, unmoved by desktop switches. NO gives back the window manager's default.
    void setSticky(bool sticky);
    bool isSticky() const { return m_sticky; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_sticky = false;
};
