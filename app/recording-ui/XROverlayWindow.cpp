#include "app/recording-ui/XROverlayWindow.h"

#include "app/recording-ui/XRX11Windows.h"

XROverlayWindow::XROverlayWindow(QWidget* parent) : appkit::MVOverlayWindow(parent)
{
    setCanBecomeKeyWindow(true);
    setCanBecomeMainWindow(false);
}

XROverlayWindow* XROverlayWindow::overlayWindowWithContentRect(const QRect& contentRect)
{
    auto* window = new XROverlayWindow();
    window->setGeometry(contentRect);
    return window;
}

void XROverlayWindow::setSticky(bool sticky)
{
    m_sticky = sticky;
    if (sticky && isVisible())
        xrx11::setAboveAndSticky(this);
}

void XROverlayWindow::showEvent(QShowEvent* event)
{
    appkit::MVOverlayWindow::showEvent(event);
    // Qt writes the window's states when it maps it: ask once it is mapped.
    if (m_sticky)
        xrx11::setAboveAndSticky(this);
}
