#include "painter/CanvasView.h"

#include "appkit/MainApplicationWatch.h"
#include "painter/CanvasGeometry.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyCodes.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>

#include <cmath>

namespace {

// The platform's modifier flags of an event: from the X11 state when there is one (Qt's modifiers leave out
// Caps Lock), else from Qt's.
std::uint64_t modifierFlags(const QInputEvent* event, quint32 nativeModifiers)
{
    std::uint64_t flags = platform::keycodes::modifierFlagsFromX11State(nativeModifiers);
    const Qt::KeyboardModifiers qt = event->modifiers();
    if (qt & Qt::ShiftModifier)
        flags |= platform::kModifierFlagShift;
    if (qt & Qt::ControlModifier)
        flags |= platform::kModifierFlagCommand;
    if (qt & Qt::AltModifier)
        flags |= platform::kModifierFlagOption;
    if (qt & Qt::MetaModifier)
        flags |= platform::kModifierFlagControl;
    return flags & platform::kEventModifierFlagsMask;
}

}  // namespace

CanvasView::CanvasView(QSize size, QWidget* parent) : QWidget(parent)
{
    resize(size);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMouseTracking(false);
    // A screen-sized bitmap takes tens of megabytes to clear: made on the global queue, handed back here.
    QPointer<CanvasView> self(this);
    const QSize pixels(int(size.width()), int(size.height()));
    platform::DispatchQueue::global().async([self, pixels] {
        QImage bitmap(pixels, QImage::Format_RGBA8888_Premultiplied);
        if (!bitmap.isNull())
            bitmap.fill(Qt::transparent);
        platform::DispatchQueue::main().async([self, bitmap] {
            if (self)
                self->takeBitmap(bitmap);
        });
    });
}

CanvasView::~CanvasView() = default;

void CanvasView::takeBitmap(const QImage& bitmap)
{
    if (bitmap.isNull()) {
        appkit::auxiliaryLog("Tessaro Painter", QStringLiteral("no bitmap of %1 x %2 could be made; the canvas stays empty")
                                                    .arg(width())
                                                    .arg(height()));
        return;
    }
    m_bitmap = bitmap;
    update();
    emit bitmapReady();
}

QPointF CanvasView::viewPoint(QPointF qtPosition) const
{
    return {qtPosition.x(), height() - qtPosition.y()};
}

void CanvasView::mouseDown(QPointF point)
{
    if (!hasBitmap())
        return;
    m_lastPoint.reset();
    m_strokeErases = m_tool == Tool::eraser;
    m_strokeColor = m_strokeErases ? QColor(Qt::transparent) : m_brushColor;
    mouseDragged(point);
}

void CanvasView::mouseDragged(QPointF point)
{
    if (!hasBitmap())
        return;
    const std::vector<QPointF> stamps = painter::stampPoints(m_lastPoint, point);
    m_lastPoint = point;
    if (stamps.empty())
        return;
    QPainter painter(&m_bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_strokeColor);
    painter.setCompositionMode(m_strokeErases ? QPainter::CompositionMode_Source
                                              : QPainter::CompositionMode_SourceOver);
    const double side = m_brushSize;
    const double bitmapHeight = m_bitmap.height();
    QRectF dirty;
    for (const QPointF& stamp : stamps) {
        // The bitmap's rows run from the top.
        const QRectF square(stamp.x() - side / 2, bitmapHeight - stamp.y() - side / 2, side, side);
        painter.drawEllipse(square);
        dirty = dirty.isNull() ? square : dirty.united(square);
    }
    painter.end();
    markDirty(dirty.toAlignedRect().adjusted(-1, -1, 1, 1));
}

void CanvasView::eraseBitmap()
{
    if (!hasBitmap())
        return;
    m_bitmap.fill(Qt::transparent);
    markDirty(rect());
}

void CanvasView::markDirty(const QRect& rect)
{
    const QRect clipped = rect.intersected(m_bitmap.rect());
    update(clipped);
    emit bitmapChanged(clipped);
}

QRegion CanvasView::opaqueRegion(const QRect& rect) const
{
    QRegion region;
    if (!hasBitmap())
        return region;
    const QRect area = rect.intersected(m_bitmap.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* row = m_bitmap.constScanLine(y);
        int runStart = -1;
        for (int x = area.left(); x <= area.right() + 1; ++x) {
            const bool opaque = x <= area.right() && row[4 * x + 3] >= 128;
            if (opaque && runStart < 0)
                runStart = x;
            else if (!opaque && runStart >= 0) {
                region += QRect(runStart, y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    return region;
}

void CanvasView::resetCursorRects(bool takesMouseEvents)
{
    if (!takesMouseEvents) {
        unsetCursor();
        return;
    }
    const int side = int(std::ceil(m_brushSize)) + 2;
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(QRectF(1.5, 1.5, side - 3, side - 3));
    painter.end();
    setCursor(QCursor(pixmap, side / 2, side / 2));
}

void CanvasView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        mouseDown(viewPoint(event->position()));
}

void CanvasView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(viewPoint(event->position()));
}

void CanvasView::wheelEvent(QWheelEvent* event)
{
    if (!m_delegate || modifierFlags(event, 0) != platform::kModifierFlagShift)
        return;
    // One notch is one line, as the platform counts; some Qt versions turn a Shift-scroll sideways.
    const QPoint angle = event->angleDelta();
    const double v = (angle.y() != 0 ? angle.y() : angle.x()) / 120.0;
    const double change = painter::brushSizeChangeForScroll(v);
    if (change > 0)
        m_delegate->increaseBrushSize(change);
    else if (change < 0)
        m_delegate->decreaseBrushSize(-change);
}

void CanvasView::keyPressEvent(QKeyEvent* event)
{
    if (!m_delegate)
        return;
    std::optional<std::uint16_t> code;
    if (event->nativeScanCode() != 0)
        code = platform::keycodes::virtualKeyCodeFromX11Keycode(event->nativeScanCode());
    else if (event->key() == Qt::Key_Escape)
        code = platform::VirtualKey::Escape;
    else if (event->key() == Qt::Key_Backspace)
        code = platform::VirtualKey::Delete;
    using Action = painter::CanvasKeyAction;
    for (const Action action :
         painter::canvasKeyActions(event->text(), code, modifierFlags(event, event->nativeModifiers()))) {
        switch (action) {
        case Action::SelectEraser:
            m_delegate->selectToolSegment(2);
            break;
        case Action::SelectBrush:
            m_delegate->selectToolSegment(1);
            break;
        case Action::SelectPointer:
            m_delegate->selectToolSegment(0);
            break;
        case Action::DecreaseSize:
            m_delegate->decreaseBrushSize(1);
            break;
        case Action::IncreaseSize:
            m_delegate->increaseBrushSize(1);
            break;
        case Action::EraseCanvas:
            m_delegate->eraseCanvas();
            break;
        }
    }
}

void CanvasView::paintEvent(QPaintEvent* event)
{
    if (!hasBitmap())
        return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : event->region())
        painter.drawImage(r, m_bitmap, r);
}
