// The drag side of the tab bar: reordering tabs inside a bar, tearing a tab off into a window of its own or onto
// another bar of this process, and moving a tab to a new window without a drag.
//
// A drag is an in-process loop: from the press that starts it until the release, the source bar holds the mouse
// grab and takes every pointer move itself (the platform's drag-and-drop would carry nothing here and never leaves
// the process); a 1/60 s timer paces the redraws of sliding tabs. The destination is the bar under the pointer
// among this process's bars, told of the tab entering, moving over, leaving and being dropped.

#include "appkit/MVTabBarControl.h"

#include "appkit/MVProgressSpinner.h"
#include "appkit/MVTabBarDragEffect.h"
#include "appkit/MVTabBarOverflowButton.h"

#include <QApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>

namespace appkit {
namespace {

// The drag's data: the type alone, for this process only.
QMimeData* dragPasteboard()
{
    static QMimeData* pasteboard = new QMimeData;
    return pasteboard;
}

}  // namespace

void MVTabBarControl::mouseDragged(QMouseEvent* event)
{
    if (m_ignoreMouseDraggedEvents || m_cellBeingDragged || !m_mouseDownCell)
        return;
    // A full-screen window cannot give its only tab away.
    if (m_tabView && m_tabView->numberOfTabViewItems() == 1 && window()->isFullScreen())
        return;
    const QPoint global = event->globalPosition().toPoint();
    if (shouldStartExternalDrag(global))
        beginExternalDrag(m_mouseDownCell.get(), global);
    else if (shouldStartInternalDrag(event->position())) {
        dragCellInternally(m_mouseDownCell.get());
        // The move that started the drag is its first step.
        tileForDragging(event->position());
    } else
        return;
    m_ignoreMouseDraggedEvents = true;
}

bool MVTabBarControl::shouldStartInternalDrag(QPointF point) const
{
    const double dx = m_mouseDownPoint.x() - point.x();
    return dx * dx > kInternalDragThreshold * kInternalDragThreshold;
}

bool MVTabBarControl::shouldStartExternalDrag(QPoint globalPosition) const
{
    if (!delegateImplements(MVTabBarControlDelegate::Method::UntitledWindow))
        return false;
    const QRect bounds(mapTo(window(), QPoint(0, 0)), size());
    const QPoint p = window()->mapFromGlobal(globalPosition);
    return p.x() < bounds.left() - kExternalDragMargin || p.x() > bounds.left() + bounds.width() + kExternalDragMargin
           || p.y() < bounds.top() - kExternalDragMargin || p.y() > bounds.top() + bounds.height() + kExternalDragMargin;
}

void MVTabBarControl::takeIndicatorsAndTrackingAway()
{
    // No hover feedback while a tab is dragged.
    for (const MVTabBarCellPtr& cell : m_cells) {
        if (MVProgressSpinner* spinner = cell->progressIndicator())
            spinner->setParent(nullptr);
        removeTrackingRectsOfCell(cell.get());
    }
}

// Reordering.

void MVTabBarControl::dragCellInternally(MVTabBarCell* cell)
{
    m_cellBeingDragged = sharedCell(cell);
    m_cellOrderBeforeDrag = m_cells;
    takeIndicatorsAndTrackingAway();
    m_dragMode = DragMode::Reorder;
    m_periodicTimer.start();
    grabMouse();
}

void MVTabBarControl::reorderDragMoved(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (shouldStartExternalDrag(global)) {
        m_periodicTimer.stop();
        m_dragMode = DragMode::None;
        const MVTabBarCellPtr cell = m_cellBeingDragged;
        beginExternalDrag(cell.get(), global);
        return;
    }
    tileForDragging(event->position());
}

void MVTabBarControl::reorderDragEnded()
{
    m_periodicTimer.stop();
    m_dragMode = DragMode::None;
    releaseMouse();
    tile();
    putTabsInOrder();
    m_cellBeingDragged.reset();
    m_cellOrderBeforeDrag.clear();
    m_ignoreMouseDraggedEvents = false;
}

void MVTabBarControl::tileForDragging(QPointF point)
{
    tile_reorderCellsDuringDrag(point);
    tile_animatedSetVisibleCellFrames();
    endTilingPass();
    update();
}

void MVTabBarControl::tile_reorderCellsDuringDrag(QPointF point)
{
    const MVTabBarCellPtr dragged = m_cellBeingDragged;
    if (!dragged)
        return;
    QRectF shown = dragged->frame();
    shown.moveLeft(draggedTabX(point.x(), m_mouseDownPointInCell.x(), shown.width(), m_style->leftMarginForTabBar(),
                               m_state.availableWidth));
    dragged->setAnimatedFrame(shown);
    // A tab passes a neighbour as soon as its edge crosses the neighbour's middle.
    int index = indexOfCell(dragged.get());
    while (index > 0) {
        const QRectF neighbour = m_cells[index - 1]->frame();
        if (!(shown.left() < neighbour.x() + neighbour.width() / 2))
            break;
        m_cells.swapItemsAt(index, index - 1);
        --index;
    }
    while (index >= 0 && index + 1 < m_cells.size() && !m_cells[index + 1]->isInOverflowMenu()) {
        const QRectF neighbour = m_cells[index + 1]->frame();
        if (!(shown.x() + shown.width() > neighbour.x() + neighbour.width() / 2))
            break;
        m_cells.swapItemsAt(index, index + 1);
        ++index;
    }
}

void MVTabBarControl::tile_animatedSetVisibleCellFrames()
{
    QRectF frame = genericTabCellFrame();
    const int lastVisible = numberOfVisibleTabCells() - 1;
    for (int i = 0; i <= lastVisible && i < m_cells.size(); ++i) {
        const MVTabBarCellPtr& cell = m_cells[i];
        frame.setWidth(i == lastVisible ? m_state.lastVisibleWidth(m_cellMaxWidth) : m_state.suggestedWidth);
        if (cell == m_cellBeingDragged)
            cell->setFrameKeepingShownPlace(frame);
        else
            cell->setFrame(frame, true);
        frame.moveLeft(frame.x() + cell->frame().width());
    }
}

void MVTabBarControl::putTabsInOrder()
{
    if (!m_tabView || m_cells == m_cellOrderBeforeDrag)
        return;
    // Detached, so the tab view's changes do not rebuild the cells halfway through.
    m_tabView->setDelegate(nullptr);
    const MVTabViewItemPtr selected = m_tabView->sharedItem(m_tabView->selectedTabViewItem());
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        const MVTabViewItemPtr item = m_cells[i]->representedObject();
        if (!item)
            continue;
        m_tabView->removeTabViewItem(item.get());
        m_tabView->insertTabViewItem(item, static_cast<int>(i));
    }
    if (selected)
        m_tabView->selectTabViewItem(selected.get());
    m_tabView->setDelegate(this);
    if (delegateImplements(MVTabBarControlDelegate::Method::DidReorderTabs))
        barDelegate()->tabViewDidReorderTabs(m_tabView);
}

// Tearing off: the source side.

void MVTabBarControl::beginExternalDrag(MVTabBarCell* cell, QPoint globalPosition)
{
    const MVTabBarCellPtr torn = sharedCell(cell);
    if (!torn)
        return;
    m_cellBeingDragged.reset();
    takeIndicatorsAndTrackingAway();
    m_cellTornOff = torn;
    m_tabViewItemTornOff = torn->representedObject();
    m_cells.removeAll(torn);
    tileForExternalDragging(mapFromGlobal(globalPosition));
    dragPasteboard()->clear();
    dragPasteboard()->setData(tabBarCellMimeType(), QByteArray());
    m_dragMode = DragMode::TearOff;
    m_dragDestination = nullptr;
    m_destinationAccepted = false;
    grabMouse();
    m_lastDragGlobalPoint = globalPosition;
    draggedImageBeganAt();
    externalDragMoved(globalPosition);
}

void MVTabBarControl::draggedImageBeganAt()
{
    MVTabBarDragEffect* effect = MVTabBarDragEffect::sharedTabBarDragEffect();
    QWidget* source = window();
    QImage picture;
    if (!m_cells.isEmpty()) {
        MVTabView* tabView = nullptr;
        if (QWidget* untitled = barDelegate() ? barDelegate()->untitledWindowForTabView(m_tabView, &tabView) : nullptr)
            untitled->setGeometry(source->geometry());
        picture = MVTabBarDragEffect::imageForWindow(source);
    } else {
        picture = MVTabBarDragEffect::imageForWindow(source);
        m_imageOfWindow = picture;
        // The window goes with its only tab. Hidden, not moved away: window managers clamp far moves on screen.
        m_hiddenWindowGeometry = source->geometry();
        m_hiddenWindowOpacity = source->windowOpacity();
        m_windowIsHiddenBecauseItIsDragSource = true;
        source->hide();
        // The hidden window cannot hold the pointer: the floating picture takes the grab and passes moves on.
        effect->window()->installEventFilter(this);
    }
    m_windowImageForAnimation = picture;
    effect->setPointerLocation(m_lastDragGlobalPoint);
    effect->beginEffectWithTabImage(m_style->pulledImageForTabCell(m_cellTornOff.get()), picture, false);
    if (m_windowIsHiddenBecauseItIsDragSource)
        effect->window()->grabMouse();
}

bool MVTabBarControl::eventFilter(QObject* watched, QEvent* event)
{
    if (m_dragMode == DragMode::TearOff && watched == MVTabBarDragEffect::sharedTabBarDragEffect()->window()) {
        if (event->type() == QEvent::MouseMove) {
            externalDragMoved(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            externalDragEnded(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

MVTabBarControl* MVTabBarControl::destinationBarAt(QPoint globalPosition) const
{
    QList<MVTabBarControl*> candidates;
    for (MVTabBarControl* bar : allTabBars()) {
        if (!bar->isVisible() || !bar->window()->isVisible())
            continue;
        if (QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size()).contains(globalPosition))
            candidates.append(bar);
    }
    if (candidates.size() > 1) {
        // Overlapping windows: the one the window system shows at the point.
        if (QWidget* top = QApplication::topLevelAt(globalPosition))
            for (MVTabBarControl* bar : candidates)
                if (bar->window() == top)
                    return bar;
    }
    return candidates.isEmpty() ? nullptr : candidates.first();
}

MVTabDraggingInfo MVTabBarControl::draggingInfoFor(MVTabBarControl* destination, QPoint globalPosition) const
{
    return {const_cast<MVTabBarControl*>(this), QPointF(destination->mapFromGlobal(globalPosition)), dragPasteboard()};
}

void MVTabBarControl::externalDragMoved(QPoint globalPosition)
{
    m_lastDragGlobalPoint = globalPosition;
    MVTabBarControl* destination = destinationBarAt(globalPosition);
    if (destination != m_dragDestination) {
        if (m_dragDestination)
            m_dragDestination->draggingExited(draggingInfoFor(m_dragDestination, globalPosition));
        m_dragDestination = destination;
        m_destinationAccepted = destination && destination->draggingEntered(draggingInfoFor(destination, globalPosition));
    } else if (destination) {
        m_destinationAccepted = destination->draggingUpdated(draggingInfoFor(destination, globalPosition));
    }
    MVTabBarDragEffect* effect = MVTabBarDragEffect::sharedTabBarDragEffect();
    effect->setPointerLocation(globalPosition);
    effect->updatePosition();
}

void MVTabBarControl::externalDragEnded(QPoint globalPosition)
{
    externalDragMoved(globalPosition);
    bool dropped = false;
    if (MVTabBarControl* destination = m_dragDestination; destination && m_destinationAccepted) {
        const MVTabDraggingInfo info = draggingInfoFor(destination, globalPosition);
        if (destination->prepareForDragOperation(info))
            dropped = destination->performDragOperation(info);
        destination->concludeDragOperation(info);
    }
    m_dragMode = DragMode::None;
    m_dragDestination = nullptr;
    m_destinationAccepted = false;
    QWidget* effectWindow = MVTabBarDragEffect::sharedTabBarDragEffect()->window();
    effectWindow->removeEventFilter(this);
    if (QWidget::mouseGrabber() == effectWindow || QWidget::mouseGrabber() == this)
        QWidget::mouseGrabber()->releaseMouse();
    draggedImageEndedAt(globalPosition, dropped);
}

void MVTabBarControl::restoreHiddenWindow()
{
    if (!m_windowIsHiddenBecauseItIsDragSource)
        return;
    QWidget* source = window();
    source->setGeometry(m_hiddenWindowGeometry);
    source->setWindowOpacity(m_hiddenWindowOpacity);
    source->show();
    m_windowIsHiddenBecauseItIsDragSource = false;
}

void MVTabBarControl::draggedImageEndedAt(QPoint globalPosition, bool dropped)
{
    MVTabBarDragEffect* effect = MVTabBarDragEffect::sharedTabBarDragEffect();
    const QPointF barPoint = mapFromGlobal(globalPosition);
    const qsizetype remaining = m_cells.size();
    const MVTabBarCellPtr torn = m_cellTornOff;
    const MVTabViewItemPtr item = m_tabViewItemTornOff;
    const QPoint startPoint = torn ? mapToGlobal(torn->frame().topLeft().toPoint()) : globalPosition;
    auto returnTornCell = [this, &torn, &item] {
        if (!torn || m_cells.contains(torn))
            return;
        const int index = m_tabView ? m_tabView->indexOfTabViewItem(item.get()) : -1;
        m_cells.insert(std::clamp<qsizetype>(index, 0, m_cells.size()), torn);
    };

    if (dropped) {
        effect->endEffectImmediately();
        // The only tab went to another bar: its window has nothing left to show.
        if (m_cells.isEmpty()) {
            m_windowIsHiddenBecauseItIsDragSource = false;
            window()->close();
        }
    } else if (rect().contains(barPoint.toPoint())) {
        returnTornCell();
        effect->endEffectImmediately();
        restoreHiddenWindow();
    } else if (effect->isInside()) {
        returnTornCell();
        effect->endEffectWithSlideBack(startPoint);
        restoreHiddenWindow();
    } else {
        QWidget* newWindow = nullptr;
        QVariant context;
        MVTabBarControlDelegate* delegate = barDelegate();
        const QPointF centre = mapTo(window(), QPointF(width() / 2.0, height() / 2.0));
        const QPoint barCentre(qRound(centre.x()), qRound(centre.y()));
        if (remaining > 0 && delegate && item) {
            context = delegate->tabViewContextForTabViewItem(m_tabView, item.get());
            delegate->tabViewWillRemoveTabViewItem(m_tabView, item.get(), context, window());
            if (torn)
                removeTabCell(torn.get());
            if (m_tabView)
                m_tabView->removeTabViewItem(item.get());
            newWindow = barDelegate() ? barDelegate()->tabViewCreateWindowForTabViewItem(m_tabView, item, context) : nullptr;
        } else {
            newWindow = window();
            returnTornCell();
        }
        if (newWindow) {
            // The bar's centre comes under the pointer; the window keeps its size and stays on its screen.
            QRect frame(globalPosition - barCentre, newWindow->size());
            if (const QScreen* screen = QGuiApplication::screenAt(globalPosition)) {
                const QRect area = screen->availableGeometry();
                frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
                frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
            }
            newWindow->setGeometry(frame);
            if (newWindow == window())
                m_windowIsHiddenBecauseItIsDragSource = false;
            effect->endEffectWithNewWindow(newWindow, m_windowImageForAnimation);
        } else {
            effect->endEffectImmediately();
            restoreHiddenWindow();
        }
        if (remaining > 0 && barDelegate() && item && newWindow)
            barDelegate()->tabViewDidDisplayWindow(m_tabView, newWindow, item.get(), context);
    }

    m_windowIsHiddenBecauseItIsDragSource = false;
    m_tabViewItemTornOff.reset();
    m_cellTornOff.reset();
    m_cellBeingDragged.reset();
    m_cellOrderBeforeDrag.clear();
    m_imageOfWindow = QImage();
    m_windowImageForAnimation = QImage();
    m_ignoreMouseDraggedEvents = false;
    tile();
}

// Tearing off: the destination side.

void MVTabBarControl::startRedrawTimer()
{
    if (!m_redrawDuringDragTimer.isActive())
        m_redrawDuringDragTimer.start();
}

void MVTabBarControl::tileForExternalDragging(QPointF point)
{
    const bool inside = rect().contains(point.toPoint());
    const bool havePlaceholder = m_cellBeingDragged && m_cellBeingDragged->isPlaceholder();
    if (inside && !havePlaceholder) {
        const MVTabBarCellPtr placeholder = MVTabBarCell::placeholder();
        MVTabBarCell* under = cellForPoint(point);
        const int index = under ? indexOfCell(under) : static_cast<int>(m_cells.size());
        m_cells.insert(index, placeholder);
        m_cellBeingDragged = placeholder;
    } else if (!inside && havePlaceholder) {
        m_cells.removeAll(m_cellBeingDragged);
        m_cellBeingDragged.reset();
    }
    chooseVisibleCells();
    if (m_cellBeingDragged && m_cellBeingDragged->isPlaceholder())
        tile_reorderCellsDuringDrag(point);
    tile_animatedSetVisibleCellFrames();
    placeOverflowCells();
    if (m_overflowCells.isEmpty())
        m_overflowButton->hide();
    endTilingPass();
    update();
    startRedrawTimer();
}

bool MVTabBarControl::draggingEntered(const MVTabDraggingInfo& info)
{
    m_externalDraggingValidated = false;
    if (m_windowIsHiddenBecauseItIsDragSource || !info.source || !info.pasteboard
        || !info.pasteboard->hasFormat(tabBarCellMimeType()))
        return false;
    if (info.source != this) {
        if (!delegateImplements(MVTabBarControlDelegate::Method::ValidateDrop))
            return false;
        const MVTabViewItemPtr item = info.source->tabViewItemBeingDragged();
        MVTabBarControlDelegate* sourceDelegate = info.source->barDelegate();
        const QVariant context = sourceDelegate ? sourceDelegate->tabViewContextForTabViewItem(m_tabView, item.get()) : QVariant();
        if (!barDelegate()->tabViewValidateDrop(m_tabView, info, item.get(), context, info.source->window()))
            return false;
    }
    m_externalDraggingValidated = true;
    tileForExternalDragging(info.location);
    MVTabBarDragEffect::sharedTabBarDragEffect()->setIsInsideTabBar(true);
    return true;
}

bool MVTabBarControl::draggingUpdated(const MVTabDraggingInfo& info)
{
    if (!m_externalDraggingValidated)
        return false;
    tileForExternalDragging(info.location);
    return true;
}

void MVTabBarControl::draggingExited(const MVTabDraggingInfo& info)
{
    if (!m_externalDraggingValidated)
        return;
    tileForExternalDragging(info.location);
    MVTabBarDragEffect::sharedTabBarDragEffect()->setIsInsideTabBar(false);
}

bool MVTabBarControl::performDragOperation(const MVTabDraggingInfo& info)
{
    MVTabBarControl* source = info.source;
    const int placeholderIndex = m_cellBeingDragged && m_cellBeingDragged->isPlaceholder() ? indexOfCell(m_cellBeingDragged.get()) : -1;
    if (source == this) {
        if (m_cellTornOff) {
            if (placeholderIndex >= 0)
                m_cells[placeholderIndex] = m_cellTornOff;
            else if (!m_cells.contains(m_cellTornOff))
                m_cells.append(m_cellTornOff);
        }
        m_cellBeingDragged.reset();
        tile();
        putTabsInOrder();
        return true;
    }
    const MVTabViewItemPtr item = source->tabViewItemBeingDragged();
    if (!item || !m_tabView)
        return true;
    MVTabBarControlDelegate* sourceDelegate = source->barDelegate();
    const QVariant context = sourceDelegate ? sourceDelegate->tabViewContextForTabViewItem(m_tabView, item.get()) : QVariant();
    if (sourceDelegate)
        sourceDelegate->tabViewWillRemoveTabViewItem(source->tabView(), item.get(), context, source->window());
    if (MVTabBarCellPtr torn = source->tabBarCellTornOff())
        source->removeTabCell(torn.get());
    if (source->tabView() && source->tabView()->indexOfTabViewItem(item.get()) >= 0)
        source->tabView()->removeTabViewItem(item.get());
    if (MVTabBarControlDelegate* delegate = barDelegate())
        delegate->tabViewWillInsertTabViewItem(m_tabView, item.get(), context, source->window());
    // Out of the cells first: the tab view's change rebuilds them from its items.
    if (placeholderIndex >= 0)
        m_cells.removeAt(placeholderIndex);
    m_tabView->insertTabViewItem(item, placeholderIndex >= 0 ? placeholderIndex : m_tabView->numberOfTabViewItems());
    tile();
    putTabsInOrder();
    if (MVTabBarControlDelegate* delegate = barDelegate())
        delegate->tabViewDidInsertTabViewItem(m_tabView, item.get(), context, source->window());
    m_tabView->selectTabViewItem(item.get());
    window()->raise();
    window()->activateWindow();
    return true;
}

void MVTabBarControl::concludeDragOperation(const MVTabDraggingInfo& info)
{
    if (info.source != this)
        m_cellBeingDragged.reset();
}

// Moving a tab to a new window without a drag.

void MVTabBarControl::moveTabToNewWindow(MVTabViewItem* tabViewItem)
{
    MVTabBarCell* cell = tabBarCellForTabViewItem(tabViewItem);
    MVTabBarControlDelegate* delegate = barDelegate();
    if (!cell || !m_tabView || !delegate)
        return;
    const MVTabViewItemPtr item = cell->representedObject();
    const QVariant context = delegate->tabViewContextForTabViewItem(m_tabView, item.get());
    delegate->tabViewWillRemoveTabViewItem(m_tabView, item.get(), context, window());
    removeTabCell(cell);
    m_tabView->removeTabViewItem(item.get());
    if (QWidget* newWindow = barDelegate() ? barDelegate()->tabViewCreateWindowForTabViewItem(m_tabView, item, context) : nullptr) {
        newWindow->show();
        newWindow->raise();
        newWindow->activateWindow();
        if (barDelegate())
            barDelegate()->tabViewDidDisplayWindow(m_tabView, newWindow, item.get(), context);
    }
    tile();
}

}  // namespace appkit
