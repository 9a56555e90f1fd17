#include "app/recording-ui/XRMovieBoundsView.h"

#include "app/recording-ui/XRRootGeometry.h"
#include "app/recording-ui/XRX11Windows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cmath>

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

bool onMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace

XRMovieBoundsView::RingExtent XRMovieBoundsView::ringExtent(double devicePixelRatio)
{
    const int width = std::max(2, int(std::lround(kRingPoints * devicePixelRatio)));
    return {kGapPixels + 1, kGapPixels + width};
}

XRMovieBoundsView::XRMovieBoundsView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

void XRMovieBoundsView::setScreenSelectionRect(const QRectF& rect)
{
    {
        std::lock_guard lock(m_mutex);
        if (rect == m_rect)
            return;
        m_rect = rect;
    }
    if (onMainThread()) {
        applyStoredRect();
        return;
    }
    // Widgets move on the main thread only; a burst of rectangles from a worker becomes one move to the last.
    if (!m_updatePosted.exchange(true))
        QMetaObject::invokeMethod(this, [this] {
            m_updatePosted = false;
            applyStoredRect();
        }, Qt::QueuedConnection);
}

QRectF XRMovieBoundsView::screenSelectionRect() const
{
    std::lock_guard lock(m_mutex);
    return m_rect;
}

void XRMovieBoundsView::applyStoredRect()
{
    const QRectF rect = screenSelectionRect();
    if (rect == m_appliedRect || rect.isEmpty())
        return;
    m_appliedRect = rect;
    QWidget* window = this->window();
    const QRect area = xrroot::rootRectFromScreenRect(rect);
    QScreen* screen = xrroot::screenForRootRect(area);
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    const int margin = int(std::ceil(kMarginPoints * scale));
    const QRect geometry = xrroot::qtGeometryCovering(area.adjusted(-margin, -margin, margin, margin), screen);
    const QPoint windowRoot = xrroot::rootPositionOf(geometry.topLeft(), screen);
    ++m_moveCount;
    // The same picture at the same place within the window: moving the window moves the frame.
    const bool samePicture = geometry.size() == m_windowSize && scale == m_scale && area.size() == m_rootArea.size()
                          && area.topLeft() - windowRoot == m_rootArea.topLeft() - m_windowRootPosition;
    m_rootArea = area;
    m_windowRootPosition = windowRoot;
    if (samePicture) {
        window->move(geometry.topLeft());
        return;
    }
    ++m_resizeCount;
    m_windowSize = geometry.size();
    m_scale = scale;
    m_composited = !xrx11::isX11() || xrx11::hasCompositingManager();
    const bool visible = window->isVisible();
    if (visible && m_composited)
        window->setWindowOpacity(0.0);  // back once the new picture is drawn
    else if (visible)
        updateShape();                  // hides every pixel until the new shape below
    if (screen && window->windowHandle() && window->windowHandle()->screen() != screen)
        window->windowHandle()->setScreen(screen);
    window->setGeometry(geometry);
    if (visible && !m_composited)
        updateShape();
    m_shapePending = true;
    update();
}

void XRMovieBoundsView::prepareToShow()
{
    applyStoredRect();
    m_composited = !xrx11::isX11() || xrx11::hasCompositingManager();
    window()->winId();
    if (m_composited)
        window()->setWindowOpacity(0.0);
    updateShape();
    m_shapePending = true;
}

void XRMovieBoundsView::updateShape()
{
    QWidget* window = this->window();
    xcb_connection_t* c = connection();
    if (!c || !window->windowHandle())
        return;
    const xcb_window_t id = xcb_window_t(window->winId());
    if (m_composited) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
    } else {
        // The ring alone: the server fills it with the window's black background the moment it is mapped or
        // moved, before the first paint.
        const QRect area = m_rootArea.translated(-m_windowRootPosition);
        const RingExtent ring = ringExtent(m_scale);
        const QRect outer = area.adjusted(-ring.last, -ring.last, ring.last, ring.last);
        const QRect inner = area.adjusted(-(ring.first - 1), -(ring.first - 1), ring.first - 1, ring.first - 1);
        const auto r = [](int x, int y, int w, int h) {
            return xcb_rectangle_t{std::int16_t(x), std::int16_t(y), std::uint16_t(std::max(0, w)), std::uint16_t(std::max(0, h))};
        };
        const xcb_rectangle_t rects[] = {
            r(outer.left(), outer.top(), outer.width(), inner.top() - outer.top()),
            r(outer.left(), inner.bottom() + 1, outer.width(), outer.bottom() - inner.bottom()),
            r(outer.left(), inner.top(), inner.left() - outer.left(), inner.height()),
            r(inner.right() + 1, inner.top(), outer.right() - inner.right(), inner.height()),
        };
        const bool empty = m_rootArea.isEmpty();
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             empty ? 0 : 4, rects);
        const std::uint32_t black = 0;
        xcb_change_window_attributes(c, id, XCB_CW_BACK_PIXEL, &black);
    }
    xcb_flush(c);
}

void XRMovieBoundsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    if (m_rootArea.isEmpty())
        return;
    // Whole physical pixels: no edge of ours is anti-aliased into the recorded area.
    const double scale = devicePixelRatioF();
    painter.scale(1.0 / scale, 1.0 / scale);
    const QRect area = m_rootArea.translated(-m_windowRootPosition);
    const RingExtent ring = ringExtent(scale);
    const auto grown = [&](int by) { return area.adjusted(-by, -by, by, by); };
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (m_composited) {
        // A soft shadow falling outward, a point left and up, fading over ten points.
        const int blur = int(std::lround(10 * scale));
        const int offset = int(std::lround(scale));
        for (int step = blur; step >= 1; --step) {
            const double fade = 1.0 - double(step) / (blur + 1);
            QRect band = grown(ring.last + step).translated(-offset, -offset);
            painter.fillRect(band, QColor(0, 0, 0, int(std::lround(40 * fade * fade / std::max(1.0, blur / 10.0)))));
        }
    }
    painter.fillRect(grown(ring.last), Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(grown(ring.first - 1), Qt::transparent);
    if (m_shapePending) {
        m_shapePending = false;
        QMetaObject::invokeMethod(this, [this] {
            if (m_composited)
                window()->setWindowOpacity(1.0);
            updateShape();
        }, Qt::QueuedConnection);
    }
}
