#include "appkit/MVNSSplitView.h"

#include "appkit/KitPainting.h"
#include "foundation/AppearanceAdditions.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyleOption>

#include <cmath>

namespace appkit {

MVNSSplitView::MVNSSplitView(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    setChildrenCollapsible(true);
}

MVNSSplitView::~MVNSSplitView()
{
    for (int index = 0; index < count(); ++index) {
        if (QWidget* subview = widget(index))
            subview->removeEventFilter(this);
    }
}

void MVNSSplitView::setDrawsDivider(bool draws)
{
    m_drawsDivider = draws;
    update();
    for (int index = 0; index < count(); ++index)
        handle(index)->update();
}

void MVNSSplitView::setDividerLineEdge(unsigned edge)
{
    m_dividerLineEdge = edge;
    setDrawsDivider(m_drawsDivider);
}

void MVNSSplitView::setDrawsDividerHandle(bool draws)
{
    m_drawsDividerHandle = draws;
    setDrawsDivider(m_drawsDivider);
}

QColor MVNSSplitView::dividerColor() const
{
    if (m_dividerColor && m_dividerColor->isValid())
        return *m_dividerColor;
    return mv_isDark(palette()) ? QColor(Qt::black) : kit::grey(0.6);
}

double MVNSSplitView::dividerThickness() const
{
    return m_overridingThickness ? m_dividerThickness : handleWidth();
}

void MVNSSplitView::setDividerThickness(double thickness)
{
    m_overridingThickness = true;
    m_dividerThickness = thickness;
    if (std::isfinite(thickness))
        setHandleWidth(std::max(0, int(std::lround(thickness))));
}

void MVNSSplitView::setDividerStyle(int style)
{
    m_dividerStyle = style;
    setDrawsDivider(m_drawsDivider);
}

void MVNSSplitView::setSimpleDelegate(std::unique_ptr<MVNSSplitViewSimpleDelegate> delegate)
{
    m_simpleDelegate = std::move(delegate);
    m_delegate = m_simpleDelegate.get();
}

bool MVNSSplitView::isSubviewCollapsed(int index) const
{
    const QWidget* subview = widget(index);
    return !subview || subview->isHidden() || sizes().value(index) == 0;
}

void MVNSSplitView::applyLengths(const std::vector<double>& lengths, const std::vector<bool>& visibleDividers)
{
    QList<int> sizes;
    for (double length : lengths)
        sizes.append(std::isfinite(length) ? std::max(0, int(std::lround(length))) : 0);
    m_applyingLengths = true;
    for (size_t divider = 0; divider < visibleDividers.size(); ++divider) {
        if (QSplitterHandle* after = handle(int(divider) + 1))
            after->setHidden(!visibleDividers[divider]);
    }
    setSizes(sizes);
    m_applyingLengths = false;
}

void MVNSSplitView::drawDivider(QPainter& painter, const QRect& rect, QSplitterHandle* divider)
{
    if (!m_drawsDivider)
        return;
    if (m_drawingHandler) {
        m_drawingHandler(this, painter, rect);
        return;
    }
    const QColor color = dividerColor();
    if (m_dividerStyle == Thin) {
        painter.fillRect(rect, color);
        return;
    }
    if (m_drawsDividerHandle && divider) {
        QStyleOption option;
        option.initFrom(divider);
        option.rect = rect;
        if (orientation() == Qt::Horizontal)
            option.state |= QStyle::State_Horizontal;
        style()->drawControl(QStyle::CE_Splitter, &option, &painter, divider);
    }
    // Edges in the split view's own sense, y counting down: minimum y is the top.
    const int x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    QRect line;
    switch (m_dividerLineEdge) {
    case 0:
        line = QRect(x, y, 1, h);
        break;
    case 1:
        line = QRect(x, y, w, 1);
        break;
    case 2:
        line = QRect(x + w - 1, y, 1, h);
        break;
    case 3:
        line = QRect(x, y + h - 1, w, 1);
        break;
    default:
        line = rect;
        break;
    }
    painter.fillRect(line, color);
}

QSplitterHandle* MVNSSplitView::createHandle()
{
    return new MVNSSplitViewHandle(orientation(), this);
}

void MVNSSplitView::resizeEvent(QResizeEvent* event)
{
    // The lengths before our own layout moves anything, for the delegate's distribution.
    const QList<int> before = sizes();
    QSplitter::resizeEvent(event);
    if (m_delegate && m_delegate->implementsResizeSubviews() && !before.isEmpty())
        m_delegate->resizeSubviews(this, before);
}

void MVNSSplitView::childEvent(QChildEvent* event)
{
    // Dividers are still being made when they are added, so the filter tells them apart when events come.
    if (event->child()->isWidgetType()) {
        if (event->type() == QEvent::ChildAdded)
            event->child()->installEventFilter(this);
        else if (event->type() == QEvent::ChildRemoved)
            event->child()->removeEventFilter(this);
    }
    QSplitter::childEvent(event);
}

int MVNSSplitView::dividerForEffectiveArea(QPoint point) const
{
    if (!m_delegate)
        return -1;
    for (int divider = 0; divider + 1 < count(); ++divider) {
        const QSplitterHandle* after = handle(divider + 1);
        if (!after || after->isHidden())
            continue;
        const QRectF drawn(after->geometry());
        auto* self = const_cast<MVNSSplitView*>(this);
        const QRectF effective = m_delegate->effectiveRect(self, drawn, drawn, divider);
        const QRectF additional = m_delegate->additionalEffectiveRect(self, divider);
        if (effective.contains(point) || additional.contains(point))
            return divider;
    }
    return -1;
}

int MVNSSplitView::dividerPosition(int dividerIndex) const
{
    // Not the divider widget's own edge: a thin divider's widget reaches past it on both sides to be easier to grab.
    const QWidget* before = widget(dividerIndex);
    if (!before)
        return 0;
    const QRect frame = before->geometry();
    return orientation() == Qt::Horizontal ? frame.x() + frame.width() : frame.y() + frame.height();
}

double MVNSSplitView::constrainedDividerPosition(int dividerIndex, double position) const
{
    if (!m_delegate)
        return position;
    auto* self = const_cast<MVNSSplitView*>(this);
    const double minimum = m_delegate->constrainMinCoordinate(self, 0.0, dividerIndex);
    const double maximum = m_delegate->constrainMaxCoordinate(self, double(QWIDGETSIZE_MAX), dividerIndex);
    if (std::isfinite(minimum))
        position = std::max(position, minimum);
    if (std::isfinite(maximum))
        position = std::min(position, maximum);
    return position;
}

bool MVNSSplitView::eventFilter(QObject* watched, QEvent* event)
{
    // Subviews only: dividers handle their own presses.
    if (watched->parent() != this || !watched->isWidgetType() || qobject_cast<QSplitterHandle*>(watched))
        return QSplitter::eventFilter(watched, event);
    auto* subview = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
        // A subview that moved or resized changes what the dividers border.
        update();
        for (int index = 0; index < count(); ++index)
            handle(index)->update();
        break;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = subview->mapTo(this, mouse->position().toPoint());
        const int divider = mouse->button() == Qt::LeftButton ? dividerForEffectiveArea(point) : -1;
        if (divider >= 0) {
            m_areaDragDivider = divider;
            m_areaDragOffset = (orientation() == Qt::Horizontal ? point.x() : point.y()) - dividerPosition(divider);
            if (m_pinsWidthDuringDrag)
                pinWidth();
            return true;
        }
        break;
    }
    case QEvent::MouseMove:
        if (m_areaDragDivider >= 0) {
            const QPoint point = subview->mapTo(this, static_cast<QMouseEvent*>(event)->position().toPoint());
            const double position = (orientation() == Qt::Horizontal ? point.x() : point.y()) - m_areaDragOffset;
            moveSplitter(int(std::lround(constrainedDividerPosition(m_areaDragDivider, position))), m_areaDragDivider + 1);
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (m_areaDragDivider >= 0) {
            m_areaDragDivider = -1;
            unpinWidth();
            return true;
        }
        break;
    default:
        break;
    }
    return QSplitter::eventFilter(watched, event);
}

void MVNSSplitView::pinWidth()
{
    if (m_pinnedWidth)
        return;
    m_pinnedWidth = std::pair(minimumWidth(), maximumWidth());
    setFixedWidth(width());
}

void MVNSSplitView::unpinWidth()
{
    if (!m_pinnedWidth)
        return;
    setMinimumWidth(m_pinnedWidth->first);
    setMaximumWidth(m_pinnedWidth->second);
    m_pinnedWidth.reset();
}

MVNSSplitViewHandle::MVNSSplitViewHandle(Qt::Orientation orientation, MVNSSplitView* parent) : QSplitterHandle(orientation, parent)
{
}

MVNSSplitView* MVNSSplitViewHandle::splitView() const
{
    return static_cast<MVNSSplitView*>(splitter());
}

int MVNSSplitViewHandle::dividerIndex() const
{
    MVNSSplitView* view = splitView();
    for (int index = 1; index < view->count(); ++index) {
        if (view->handle(index) == this)
            return index - 1;
    }
    return -1;
}

void MVNSSplitViewHandle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    splitView()->drawDivider(painter, rect(), this);
}

void MVNSSplitViewHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const QPoint inView = mapTo(splitView(), event->position().toPoint());
        m_pressOffset = (orientation() == Qt::Horizontal ? inView.x() : inView.y()) - splitView()->dividerPosition(dividerIndex());
        // A single click starts a drag: hold the split view's width until the release.
        if (splitView()->addFixedWidthConstraintDuringDividerDrag())
            splitView()->pinWidth();
    }
    QSplitterHandle::mousePressEvent(event);
}

void MVNSSplitViewHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    MVNSSplitView* view = splitView();
    const QPoint inView = view->mapFromGlobal(event->globalPosition().toPoint());
    const double position = (orientation() == Qt::Horizontal ? inView.x() : inView.y()) - m_pressOffset;
    view->moveSplitter(int(std::lround(view->constrainedDividerPosition(dividerIndex(), position))), dividerIndex() + 1);
}

void MVNSSplitViewHandle::mouseReleaseEvent(QMouseEvent* event)
{
    QSplitterHandle::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        splitView()->unpinWidth();
}

void MVNSSplitViewHandle::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double-click is no drag: the width is never held for it (Qt would treat it as a second press).
    event->accept();
    MVNSSplitView* view = splitView();
    view->unpinWidth();
    MVSplitViewDelegateHooks* delegate = view->delegate();
    const int divider = dividerIndex();
    if (!delegate || divider < 0)
        return;
    for (int index : {divider, divider + 1}) {
        QWidget* subview = view->widget(index);
        if (subview && delegate->canCollapseSubview(view, subview) && delegate->shouldCollapseSubview(view, subview, divider)) {
            QList<int> lengths = view->sizes();
            const int neighbour = index == divider ? divider + 1 : divider;
            lengths[neighbour] += lengths[index];
            lengths[index] = 0;
            view->setSizes(lengths);
            return;
        }
    }
}

}  // namespace appkit
