#include "appkit/WindowAdditions.h"

#include "foundation/ScreenAdditions.h"
#include "platform/KeyCodes.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QTextEdit>
#include <QToolBar>

#include <cmath>

namespace appkit {
namespace {

QPoint desktopOrigin()
{
    const QScreen* primary = screenWithMenubar();
    return primary ? primary->geometry().topLeft() : QPoint();
}

bool isTextEditor(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
           || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

}  // namespace

QRect qtRectFromScreenRect(const QRectF& rect)
{
    const QRectF display = convertRectFromNSScreenToCGDisplay(rect);
    return display.translated(desktopOrigin()).toRect();
}

QRectF screenRectFromQtRect(const QRect& rect)
{
    return convertRectFromCGDisplayToNSScreen(QRectF(rect.translated(-desktopOrigin())));
}

QRectF windowFrame(const QWidget* window)
{
    return window ? screenRectFromQtRect(window->geometry()) : QRectF();
}

void setWindowFrame(QWidget* window, const QRectF& frame)
{
    if (window)
        window->setGeometry(qtRectFromScreenRect(frame));
}

int toolbarHeight(const QMainWindow* window)
{
    if (!window)
        return 0;
    int height = 0;
    for (QToolBar* bar : window->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (bar->isVisible() && window->toolBarArea(bar) == Qt::TopToolBarArea)
            height = std::max(height, bar->geometry().bottom() + 1);
    return height;
}

void resizeForContentSize(QWidget* window, QSize size)
{
    if (!window)
        return;
    const int toolbars = toolbarHeight(qobject_cast<QMainWindow*>(window));
    // Qt's geometry counts down from the top: keeping its y keeps the top edge.
    const QRect geometry = window->geometry();
    window->setGeometry(geometry.x(), geometry.y(), size.width(), size.height() + toolbars);
}

QPointF mv_convertPointToScreen(const QWidget* window, QPointF point)
{
    return window ? point + windowFrame(window).topLeft() : point;
}

QPointF mv_convertPointFromScreen(const QWidget* window, QPointF point)
{
    return window ? point - windowFrame(window).topLeft() : point;
}

QPointF anchoredOrigin(QPointF origin, QSizeF oldSize, QSizeF newSize, QPointF anchor)
{
    return QPointF(std::floor(origin.x() - anchor.x() * (newSize.width() - oldSize.width())),
                   std::floor(origin.y() - anchor.y() * (newSize.height() - oldSize.height())));
}

void mv_setFrameSize(QWidget* window, QSizeF size, QPointF anchor)
{
    const QRectF frame = windowFrame(window);
    setWindowFrame(window, QRectF(anchoredOrigin(frame.topLeft(), frame.size(), size, anchor), size));
}

bool mv_endTextEditing(QWidget* window, int mode)
{
    if (!window)
        return true;
    QWidget* edited = window->focusWidget();
    if (!edited || !isTextEditor(edited))
        return true;
    QPointer<QWidget> remembered(edited);
    const Qt::FocusPolicy policy = window->focusPolicy();
    window->setFocusPolicy(Qt::StrongFocus);
    window->setFocus(Qt::OtherFocusReason);
    const bool ended = !edited->hasFocus();
    window->setFocusPolicy(policy);
    if (!ended) {
        // The forced form: take the focus away from whatever holds it.
        edited->clearFocus();
        return !edited->hasFocus();
    }
    if (mode == 1 && remembered)
        remembered->setFocus(Qt::OtherFocusReason);
    return true;
}

void mv_removeAllSubviews(QWidget* view)
{
    if (!view)
        return;
    const QList<QWidget*> children = view->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        delete child;
}

QSize mv_sizeSoSubview(const QWidget* view, const QWidget* subview, QSize wanted)
{
    return view->size() + wanted - subview->size();
}

void mv_resizeSoSubview(QWidget* view, const QWidget* subview, QSize wanted)
{
    view->resize(mv_sizeSoSubview(view, subview, wanted));
}

void mv_resizeToWidth(QWidget* view, int width)
{
    view->resize(width, view->height());
}

void mv_moveOriginTo(QWidget* view, QPoint origin)
{
    view->move(origin);
}

bool mv_layerTreeContainsLayer(const QWidget* widget, const QWidget* other)
{
    return widget && other && (widget == other || widget->isAncestorOf(other));
}

bool mv_isDescendantOfLayer(const QWidget* widget, const QWidget* other)
{
    return widget && other && widget != other && other->isAncestorOf(widget);
}

QWidget* mv_hitTest(QWidget* widget, QPoint point)
{
    if (!widget || !widget->rect().contains(point))
        return nullptr;
    QWidget* child = widget->childAt(point);
    return child ? child : widget;
}

bool mv_isOptionLeftClick(int eventType, quint64 modifierFlags)
{
    return eventType == 2 && (modifierFlags & 0x9E0000) == platform::kModifierFlagOption;
}

bool mv_isOptionLeftClick(const QMouseEvent* event)
{
    if (!event || event->type() != QEvent::MouseButtonRelease || event->button() != Qt::LeftButton)
        return false;
    quint32 state = 0;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers & Qt::ShiftModifier)
        state |= platform::kX11ShiftMask;
    if (modifiers & Qt::ControlModifier)
        state |= platform::kX11ControlMask;
    if (modifiers & Qt::AltModifier)
        state |= platform::kX11Mod1Mask;
    if (modifiers & Qt::MetaModifier)
        state |= platform::kX11Mod4Mask;
    return mv_isOptionLeftClick(2, platform::keycodes::modifierFlagsFromX11State(state));
}

}  // namespace appkit
