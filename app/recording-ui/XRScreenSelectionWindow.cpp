#include "app/recording-ui/XRScreenSelectionWindow.h"

#include "app/recording-ui/XRScreenSelectionView.h"
#include "app/recording-ui/XRX11Windows.h"
#include "appkit/Screenshots.h"
#include "platform/Log.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QString rectText(const QRectF& r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

bool XRScreenSelectionWindow::isLiveOverlaySession()
{
    return xrx11::isX11() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

XRScreenSelectionWindow::XRScreenSelectionWindow(XRScreenSelectionWindowDelegate* delegate,
                                                 const XRSelectionScreen& screen)
    : m_delegate(delegate), m_screen(screen)
{
    const bool live = isLiveOverlaySession();
    // The frozen picture covers the window: no alpha channel, so no compositing manager is needed.
    setAttribute(Qt::WA_TranslucentBackground, live);
    if (live)
        setWindowFlag(Qt::X11BypassWindowManagerHint, true);
    setWindowTitle(QStringLiteral("Selection Window"));
    setGeometry(screen.qtGeometry);
    setWindowOpacity(0.0);
    setSticky(true);
}

XRScreenSelectionWindow* XRScreenSelectionWindow::windowWithDelegate(XRScreenSelectionWindowDelegate* delegate,
                                                                     XRScreenSelectionViewDelegate* viewDelegate,
                                                                     const XRSelectionScreen& screen)
{
    auto* window = new XRScreenSelectionWindow(delegate, screen);
    window->setup(viewDelegate);
    MVLog(kMVLogLevelInfo, "Creating selection window: %s, %s", qPrintable(rectText(screen.frame)),
          qPrintable(rectText(QRectF(window->geometry()))));
    return window;
}

void XRScreenSelectionWindow::setup(XRScreenSelectionViewDelegate* viewDelegate)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_selectionView = new XRScreenSelectionView(m_screen, this);
    m_selectionView->setDelegate(viewDelegate);
    if (!isLiveOverlaySession()) {
        if (QScreen* screen = m_screen.qtScreen()) {
            const platform::Image picture = appkit::screenshot(screen);
            if (!picture.isNull())
                m_selectionView->setBackgroundImage(picture.representations().front());
        }
    }
    layout->addWidget(m_selectionView);
    setFocusProxy(m_selectionView);
}

void XRScreenSelectionWindow::showOverScreen()
{
    if (QScreen* screen = m_screen.qtScreen()) {
        winId();
        if (QWindow* handle = windowHandle())
            handle->setScreen(screen);
    }
    setGeometry(m_screen.qtGeometry);
    if (isLiveOverlaySession())
        show();
    else
        showFullScreen();
}

void XRScreenSelectionWindow::detach()
{
    m_delegate = nullptr;
    if (m_selectionView)
        m_selectionView->setDelegate(nullptr);
}

void XRScreenSelectionWindow::keyPressEvent(QKeyEvent* event)
{
    // Exactly Ctrl: Ctrl-Shift-F is not the shortcut.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F && modifiers == Qt::ControlModifier) {
        if (m_delegate)
            m_delegate->selectFullscreen();
        return;
    }
    XROverlayWindow::keyPressEvent(event);
}

void XRScreenSelectionWindow::closeEvent(QCloseEvent* event)
{
    // A close from the window manager ends the selection as cancelled; the owner hides and frees its windows.
    if (event->spontaneous()) {
        event->ignore();
        if (m_delegate)
            m_delegate->screenSelectionWindowWasClosed(this);
        return;
    }
    XROverlayWindow::closeEvent(event);
}

void XRScreenSelectionWindow::moveEvent(QMoveEvent* event)
{
    XROverlayWindow::moveEvent(event);
    if (m_delegate && isVisible())
        m_delegate->screenSelectionWindowDidMove(this);
}
