#pragma once

#include "app/recording-ui/XROverlayWindow.h"
#include "app/recording-ui/XRSelectionScreen.h"

#include <cstdint>

class XRScreenSelectionView;
class XRScreenSelectionViewDelegate;
class XRScreenSelectionWindow;

// The selection controller, as its windows see it.
class XRScreenSelectionWindowDelegate
{
public:
    virtual ~XRScreenSelectionWindowDelegate() = default;
    virtual void selectFullscreen() = 0;
    // The window manager moved the window, or the user closed it (Alt-F4, the window manager's close).
    virtual void screenSelectionWindowDidMove(XRScreenSelectionWindow* window) = 0;
    virtual void screenSelectionWindowWasClosed(QWidget* window) = 0;
};

// One per screen: an overlay covering its screen, holding a selection view with the screen's picture taken before
// the window appears (so the picture never shows the selection windows). On X11 it is managed, frameless, full
// screen, above the others and on every desktop, so it gets the keyboard; in a Wayland session (XWayland) it is a
// translucent override-redirect window over the live screen. Main thread only.
class XRScreenSelectionWindow : public XROverlayWindow
{
    Q_OBJECT
public:
    // Built with `delegate` as the window's and `viewDelegate` as the view's; the caller owns the window.
    static XRScreenSelectionWindow* windowWithDelegate(XRScreenSelectionWindowDelegate* delegate,
                                                       XRScreenSelectionViewDelegate* viewDelegate,
                                                       const XRSelectionScreen& screen);

    XRScreenSelectionView* selectionView() const { return m_selectionView; }
    const XRSelectionScreen& screenForSelection() const { return m_screen; }
    std::uint32_t displayID() const { return m_screen.displayID; }
    bool didResetPositionOnce() const { return m_didResetPositionOnce; }
    void setDidResetPositionOnce(bool did) { m_didResetPositionOnce = did; }
    // Shows the window over its screen (full screen where the window manager manages it).
    void showOverScreen();
    // Clears the delegates before the owner lets the window go.
    void detach();

    // A Wayland session: override-redirect and translucent, without the frozen picture.
    static bool isLiveOverlaySession();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    XRScreenSelectionWindow(XRScreenSelectionWindowDelegate* delegate, const XRSelectionScreen& screen);
    void setup(XRScreenSelectionViewDelegate* viewDelegate);

    XRScreenSelectionWindowDelegate* m_delegate = nullptr;
    XRScreenSelectionView* m_selectionView = nullptr;
    XRSelectionScreen m_screen;
    bool m_didResetPositionOnce = false;
};
