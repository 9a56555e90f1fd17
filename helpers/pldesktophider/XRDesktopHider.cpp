#include "helpers/pldesktophider/XRDesktopHider.h"

#include "appkit/TimingCurves.h"
#include "helpers/pldesktophider/XRDesktopCoverView.h"
#include "helpers/pldesktophider/XRDesktopX11.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

XRDesktopHider& XRDesktopHider::sharedInstance()
{
    static XRDesktopHider hider;
    return hider;
}

void XRDesktopHider::hideDesktopOnScreen(QScreen* screen)
{
    unhideDesktop();
    setupOverlayWindowOnScreen(screen);
    m_imageView->setImage(desktopBackgroundImageForScreen(screen));
    hideDesktop();
}

void XRDesktopHider::hideDesktopOnScreen(QScreen* screen, const QColor& color)
{
    unhideDesktop();
    setupOverlayWindowOnScreen(screen);
    m_imageView->setBackgroundColor(color);
    hideDesktop();
}

void XRDesktopHider::hideDesktopOnScreen(QScreen* screen, const QImage& image)
{
    unhideDesktop();
    setupOverlayWindowOnScreen(screen);
    m_imageView->setImage(image);
    hideDesktop();
}

void XRDesktopHider::setupOverlayWindowOnScreen(QScreen* screen)
{
    m_window = std::make_unique<appkit::MVOverlayWindow>();
    // Opaque and at the bottom of the normal windows, where the overlay would float above them.
    m_window->setAttribute(Qt::WA_TranslucentBackground, false);
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    m_window->setWindowFlag(Qt::WindowStaysOnBottomHint, true);
    m_window->setWindowTitle(QStringLiteral("Desktop cover"));
    m_window->setScreen(screen);
    m_window->setGeometry(screen->geometry());
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_imageView = new XRDesktopCoverView(m_window.get());
    layout->addWidget(m_imageView);
    m_window->winId();
    XRDesktopX11::setCoverStates(m_window->windowHandle());
}

void XRDesktopHider::hideDesktop()
{
    const bool fades = XRDesktopX11::hasCompositingManager();
    m_window->setWindowOpacity(fades ? 0.0 : 1.0);
    m_window->show();
    // Without a window manager nothing honours "below"; lowering puts the cover under the windows there are.
    m_window->lower();
    if (fades)
        fade(0.0, 1.0, kFadeInMs);
}

void XRDesktopHider::unhideDesktop()
{
    if (!m_window)
        return;
    if (XRDesktopX11::hasCompositingManager())
        fade(1.0, 0.0, kFadeOutMs);
    m_window->hide();
    m_window.reset();
    m_imageView = nullptr;
    QTimer::singleShot(kQuitDelayMs, qApp, [] { QCoreApplication::quit(); });
}

// Blocks in a loop of its own that takes no user input, as the animation it stands for does.
void XRDesktopHider::fade(double from, double to, int durationMs)
{
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const double t = std::min(1.0, double(elapsed.elapsed()) / durationMs);
        m_window->setWindowOpacity(from + (to - from) * appkit::MVEaseInOut(t));
        // Nothing is painted meanwhile, and a loop that takes no input does not send the property on its own.
        XRDesktopX11::flush();
        if (t >= 1.0)
            loop.quit();
    });
    tick.start(16);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QImage XRDesktopHider::desktopBackgroundImageForScreen(QScreen* screen)
{
    const QRect pixels = XRDesktopX11::physicalGeometry(screen->name());
    QImage picture = XRDesktopX11::rootPixmapImage(pixels);
    if (!picture.isNull() && screen->geometry().width() > 0)
        picture.setDevicePixelRatio(double(pixels.width()) / screen->geometry().width());
    return picture;
}
