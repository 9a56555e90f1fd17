#include "app/recording-ui/XRMovieBoundsWindow.h"

#include "app/recording-ui/XRMovieBoundsView.h"
#include "app/recording-ui/XRX11Windows.h"
#include "platform/Log.h"

#include <QCloseEvent>
#include <QVBoxLayout>

XRMovieBoundsWindow::XRMovieBoundsWindow()
{
    setCanBecomeKeyWindow(false);
    setCanBecomeMainWindow(false);
    setWindowFlag(Qt::X11BypassWindowManagerHint, true);
    setWindowFlag(Qt::WindowTransparentForInput, true);
    // Without a compositing manager the window is shaped to its ring instead.
    setAttribute(Qt::WA_TranslucentBackground, !xrx11::isX11() || xrx11::hasCompositingManager());
    setWindowTitle(QStringLiteral("Movie Bounds"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new XRMovieBoundsView(this);
    layout->addWidget(m_view);
}

XRMovieBoundsWindow* XRMovieBoundsWindow::windowWithFrame(const QRectF& frame)
{
    auto* window = new XRMovieBoundsWindow();
    window->setSticky(true);
    Q_UNUSED(frame);  // the window takes its place from its first rectangle
    return window;
}

void XRMovieBoundsWindow::setScreenSelectionRect(const QRectF& rect)
{
    m_view->setScreenSelectionRect(rect);
}

void XRMovieBoundsWindow::orderFront()
{
    if (!xrx11::isX11()) {
        static const bool logged = [] {
            MVLog(kMVLogLevelInfo, "The frame around the recorded area needs X11: a Wayland window can neither be "
                                   "placed, stay above nor let clicks through.");
            return true;
        }();
        Q_UNUSED(logged);
        return;
    }
    if (isVisible())
        return;
    // Mapped unseen: the compositing manager shows it once its first picture is drawn; without one the ring's
    // shape and black background are the whole picture from the start.
    m_view->prepareToShow();
    show();
    raise();
    xrx11::setEmptyInputRegion(this);
    m_view->update();
}

void XRMovieBoundsWindow::orderOut()
{
    hide();
    xrx11::sync();
}

void XRMovieBoundsWindow::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous())
        event->ignore();
    else
        XROverlayWindow::closeEvent(event);
}
