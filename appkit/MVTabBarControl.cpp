#include "appkit/MVTabBarControl.h"

#include "appkit/MVAnimation.h"
#include "appkit/MVFlatTabStyle.h"
#include "appkit/MVProgressSpinner.h"
#include "appkit/MVTabBarAddTabButton.h"
#include "appkit/MVTabBarOverflowButton.h"
#include "appkit/ResourceBundle.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace appkit {
namespace {

QList<MVTabBarControl*>& liveBars()
{
    static QList<MVTabBarControl*> bars;
    return bars;
}

// The platform's mouse-in-rectangle test of a flipped view: the top and left edges belong to the rectangle.
bool mouseInRect(QPointF point, const QRectF& rect)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

constexpr int kRedrawIntervalMs = 1000 / 60;

}  // namespace

const QString MVTabBarCellPboardType = QStringLiteral("MVTabBarCellPboardType");

QString tabBarCellMimeType()
{
    return QStringLiteral("application/x-morvane-") + MVTabBarCellPboardType;
}

MVTabBarControl::MVTabBarControl(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_overflowButton = new MVTabBarOverflowButton(this);
    m_addTabButton = new MVTabBarAddTabButton(this);
    connect(m_addTabButton, &QAbstractButton::clicked, this, &MVTabBarControl::addTabButtonAction);
    m_overflowButton->hide();
    m_addTabButton->hide();
    m_style = std::make_shared<MVFlatTabStyle>();
    m_redrawDuringDragTimer.setInterval(kRedrawIntervalMs);
    connect(&m_redrawDuringDragTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    m_periodicTimer.setInterval(kRedrawIntervalMs);
    connect(&m_periodicTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    liveBars().append(this);
}

MVTabBarControl::~MVTabBarControl()
{
    liveBars().removeAll(this);
    if (m_tabView && m_tabView->delegate() == this)
        m_tabView->setDelegate(nullptr);
    for (const MVTabBarCellPtr& cell : m_cells)
        cell->setControlView(nullptr);
}

QList<MVTabBarControl*> MVTabBarControl::allTabBars()
{
    return liveBars();
}

AnimationClock* MVTabBarControl::animationClock() const
{
    return m_clock ? m_clock.data() : AnimationClock::system();
}

void MVTabBarControl::setTabView(MVTabView* tabView)
{
    if (m_tabView && m_tabView->delegate() == this)
        m_tabView->setDelegate(nullptr);
    m_tabView = tabView;
    if (m_tabView) {
        m_tabView->setDelegate(this);
        tabViewDidChangeNumberOfTabViewItems(m_tabView);
    }
}

void MVTabBarControl::setStyle(std::shared_ptr<MVTabStyle> style)
{
    m_style = std::move(style);
}

void MVTabBarControl::setCellMinWidth(int width)
{
    m_cellMinWidth = width;
    // A minimum above the maximum leaves no width that fits: the maximum follows.
    if (m_cellMaxWidth < width)
        m_cellMaxWidth = width;
}

void MVTabBarControl::setCellMaxWidth(int width)
{
    m_cellMaxWidth = width;
    if (m_cellMinWidth > width)
        m_cellMinWidth = width;
}

MVTabBarControlDelegate* MVTabBarControl::barDelegate() const
{
    return dynamic_cast<MVTabBarControlDelegate*>(m_delegate.data());
}

bool MVTabBarControl::delegateImplements(MVTabBarControlDelegate::Method method) const
{
    MVTabBarControlDelegate* delegate = barDelegate();
    return delegate && delegate->implements(method);
}

QString MVTabBarControl::alternateTitleForCell(MVTabBarCell* cell) const
{
    if (!delegateImplements(MVTabBarControlDelegate::Method::AlternateTitle) || !cell->representedObject())
        return {};
    return barDelegate()->tabViewAlternateTitleForTabViewItem(m_tabView, cell->representedObject().get());
}

MVTabBarCellPtr MVTabBarControl::sharedCell(const MVTabBarCell* cell) const
{
    for (const MVTabBarCellPtr& shared : m_cells)
        if (shared.get() == cell)
            return shared;
    return nullptr;
}

int MVTabBarControl::indexOfCell(const MVTabBarCell* cell) const
{
    for (qsizetype i = 0; i < m_cells.size(); ++i)
        if (m_cells[i].get() == cell)
            return static_cast<int>(i);
    return -1;
}

// Cells.

MVTabBarCell* MVTabBarControl::addTabCellForTabViewItem(const MVTabViewItemPtr& item)
{
    auto cell = std::make_shared<MVTabBarCell>(this);
    MVTabBarCell* raw = cell.get();
    cell->setRepresentedObject(item);
    cell->setProgressIndicatorHidden(true);
    if (item->reportsProcessing()) {
        auto applyProcessing = [this, raw](bool processing) {
            raw->progressIndicator()->setAnimating(processing);
            raw->setProgressIndicatorHidden(!processing);
            tile();
        };
        raw->progressIndicator()->setAnimating(item->isProcessing());
        raw->setProgressIndicatorHidden(!item->isProcessing());
        connect(item.get(), &MVTabViewItem::processingChanged, raw, applyProcessing);
    }
    cell->setStringValue(item->label());
    connect(item.get(), &MVTabViewItem::labelChanged, raw, [raw](const QString& label) { raw->setStringValue(label); });
    cell->setImage(item->image());
    connect(item.get(), &MVTabViewItem::imageChanged, raw, [this, raw] {
        if (MVTabViewItemPtr represented = raw->representedObject())
            raw->setImage(represented->image());
        update();
    });
    cell->setBackgroundColor(item->color());
    connect(item.get(), &MVTabViewItem::colorChanged, raw, [this, raw] {
        if (MVTabViewItemPtr represented = raw->representedObject())
            raw->setBackgroundColor(represented->color());
        update();
    });
    m_cells.append(cell);
    return raw;
}

void MVTabBarControl::removeTabCell(MVTabBarCell* cell)
{
    const MVTabBarCellPtr kept = sharedCell(cell);
    if (MVTabViewItemPtr item = cell->representedObject())
        item->disconnect(cell);
    if (MVProgressSpinner* spinner = cell->progressIndicator())
        spinner->setParent(nullptr);
    removeTrackingRectsOfCell(cell);
    m_cells.removeAll(kept);
}

void MVTabBarControl::selectTabCell(MVTabBarCell* cell)
{
    if (m_tabView && cell->representedObject())
        m_tabView->selectTabViewItem(cell->representedObject().get());
    tile();
}

void MVTabBarControl::closeTabCell(MVTabBarCell* cell)
{
    if (m_cells.size() == 1 && !m_canCloseOnlyTab)
        return;
    const MVTabViewItemPtr item = cell->representedObject();
    if (!item || !m_tabView)
        return;
    MVTabBarControlDelegate* delegate = barDelegate();
    if (delegateImplements(MVTabBarControlDelegate::Method::ShouldCloseTabViewItem)
        && !delegate->tabViewShouldCloseTabViewItem(m_tabView, item.get())) {
        cell->setCloseButtonPressed(false);
        update();
        return;
    }
    if (delegateImplements(MVTabBarControlDelegate::Method::WillCloseTabViewItem))
        barDelegate()->tabViewWillCloseTabViewItem(m_tabView, item.get());
    if (m_tabView)
        m_tabView->removeTabViewItem(item.get());
    if (delegateImplements(MVTabBarControlDelegate::Method::DidCloseTabViewItem))
        barDelegate()->tabViewDidCloseTabViewItem(m_tabView, item.get());
}

QList<MVTabViewItemPtr> MVTabBarControl::tabViewItemsFromCells() const
{
    QList<MVTabViewItemPtr> items;
    for (const MVTabBarCellPtr& cell : m_cells)
        items.append(cell->representedObject());
    return items;
}

MVTabBarCell* MVTabBarControl::tabBarCellForTabViewItem(const MVTabViewItem* item) const
{
    for (const MVTabBarCellPtr& cell : m_cells)
        if (cell->representedObject().get() == item)
            return cell.get();
    return nullptr;
}

MVTabBarCell* MVTabBarControl::lastVisibleTabCell() const
{
    MVTabBarCell* last = nullptr;
    for (const MVTabBarCellPtr& cell : m_cells) {
        if (cell->isInOverflowMenu())
            return last;
        last = cell.get();
    }
    return last;
}

int MVTabBarControl::numberOfVisibleTabCells() const
{
    for (qsizetype i = 0; i < m_cells.size(); ++i)
        if (m_cells[i]->isInOverflowMenu())
            return static_cast<int>(i);
    return static_cast<int>(m_cells.size());
}

QRectF MVTabBarControl::genericTabCellFrame() const
{
    return QRectF(m_style->leftMarginForTabBar(), 0, availableCellWidth(), height());
}

QRectF MVTabBarControl::tabCellsAreaRect() const
{
    return genericTabCellFrame();
}

double MVTabBarControl::availableCellWidth() const
{
    return width() - m_style->leftMarginForTabBar() - m_style->rightMarginForTabBar();
}

MVTabBarCell* MVTabBarControl::cellForPoint(QPointF point, QRectF* cellFrame) const
{
    QList<double> widths;
    for (const MVTabBarCellPtr& cell : m_cells)
        widths.append(cell->width());
    const int index = tabSlotAtPoint(tabCellsAreaRect(), widths, point, cellFrame);
    return index < 0 ? nullptr : m_cells[index].get();
}

// Keeping in step with the tab view.

void MVTabBarControl::tabViewDidChangeNumberOfTabViewItems(MVTabView* tabView)
{
    const QList<MVTabViewItemPtr> items = tabView->tabViewItems();
    for (qsizetype i = m_cells.size() - 1; i >= 0; --i) {
        const MVTabBarCellPtr cell = m_cells[i];
        if (!items.contains(cell->representedObject()))
            removeTabCell(cell.get());
    }
    QList<MVTabBarCellPtr> ordered;
    for (const MVTabViewItemPtr& item : items) {
        MVTabBarCell* cell = tabBarCellForTabViewItem(item.get());
        if (!cell)
            cell = addTabCellForTabViewItem(item);
        ordered.append(sharedCell(cell));
    }
    m_cells = ordered;
    tile();
    if (delegateImplements(MVTabBarControlDelegate::Method::DidChangeNumberOfTabViewItems))
        barDelegate()->tabViewDidChangeNumberOfTabViewItems(tabView);
}

bool MVTabBarControl::tabViewShouldSelectTabViewItem(MVTabView* tabView, MVTabViewItem* item)
{
    if (delegateImplements(MVTabBarControlDelegate::Method::ShouldSelectTabViewItem))
        return barDelegate()->tabViewShouldSelectTabViewItem(tabView, item);
    return true;
}

void MVTabBarControl::tabViewWillSelectTabViewItem(MVTabView* tabView, MVTabViewItem* item)
{
    if (delegateImplements(MVTabBarControlDelegate::Method::WillSelectTabViewItem))
        barDelegate()->tabViewWillSelectTabViewItem(tabView, item);
}

void MVTabBarControl::tabViewDidSelectTabViewItem(MVTabView* tabView, MVTabViewItem* item)
{
    if (!m_cells.isEmpty())
        tile();
    if (delegateImplements(MVTabBarControlDelegate::Method::DidSelectTabViewItem))
        barDelegate()->tabViewDidSelectTabViewItem(tabView, item);
}

// Layout.

void MVTabBarControl::chooseVisibleCells()
{
    m_state = chooseTabWidths(availableCellWidth(), static_cast<int>(m_cells.size()), m_cellMinWidth, m_cellMaxWidth,
                              m_style->overflowButtonWidth());
    m_visibleCells = m_cells.mid(0, m_state.visibleCount);
    m_overflowCells = m_cells.mid(m_state.visibleCount);
    for (const MVTabBarCellPtr& cell : m_overflowCells)
        cell->setIsInOverflowMenu(true);
    for (const MVTabBarCellPtr& cell : m_visibleCells)
        cell->setIsInOverflowMenu(false);
}

void MVTabBarControl::endTilingPass()
{
    m_visibleCells.clear();
    m_overflowCells.clear();
}

void MVTabBarControl::tile()
{
    if (!m_tabView || m_tabView->numberOfTabViewItems() != m_cells.size())
        return;
    for (const MVTabBarCellPtr& cell : m_cells)
        removeTrackingRectsOfCell(cell.get());
    chooseVisibleCells();
    const QList<QRectF> frames = visibleTabFrames(genericTabCellFrame(), m_state, m_cellMaxWidth);
    const MVTabViewItem* selected = m_tabView->selectedTabViewItem();
    for (qsizetype i = 0; i < m_visibleCells.size(); ++i) {
        const MVTabBarCellPtr& cell = m_visibleCells[i];
        cell->setFrame(frames[i]);
        cell->setState(cell->representedObject().get() == selected);
        cell->setIsInOverflowMenu(false);
        cell->setHasCloseButton(m_cells.size() > 1 || m_canCloseOnlyTab);
        setUpTrackingAndIndicator(cell.get(), cell);
    }
    placeOverflowCells();
    updateOverflowMenuAndAddButton();
    endTilingPass();
    update();
}

void MVTabBarControl::placeOverflowCells()
{
    QRectF frame = genericTabCellFrame();
    frame.moveLeft(width());
    frame.setWidth(m_state.suggestedWidth);
    for (const MVTabBarCellPtr& cell : m_overflowCells) {
        cell->setFrame(frame);
        frame.moveLeft(frame.x() + m_state.suggestedWidth);
    }
}

std::optional<QPointF> MVTabBarControl::pointerInBar() const
{
    return m_lastPointer;
}

void MVTabBarControl::setUpTrackingAndIndicator(MVTabBarCell* cell, const MVTabBarCellPtr& shared)
{
    const std::optional<QPointF> pointer = pointerInBar();
    const bool inside = pointer && mouseInRect(*pointer, cell->frame());
    bool overClose = false;
    if (cell->hasCloseButton()) {
        const QRectF closeRect = m_style->closeButtonRectForTabCell(cell);
        overClose = pointer && mouseInRect(*pointer, closeRect);
        cell->setCloseButtonTrackingTag(addTrackingRect(closeRect, shared, overClose));
    }
    cell->setCloseButtonOver(overClose);
    cell->setCellTrackingTag(addTrackingRect(cell->frame(), shared, inside));
    cell->setEnabled(true);
    cell->setHighlighted(inside);
    cell->setIsCloseButtonSuppressed(!(inside && cell->hasCloseButton()));
    if (!cell->isProgressIndicatorHidden()) {
        MVProgressSpinner* spinner = cell->progressIndicator();
        spinner->setGeometry(m_style->progressIndicatorRectForTabCell(cell).toAlignedRect());
        if (!spinner->parentWidget())
            spinner->setParent(this);
        spinner->show();
        m_overflowButton->raise();
        m_addTabButton->raise();
    }
}

void MVTabBarControl::updateOverflowMenuAndAddButton()
{
    const QRectF frame(0, 0, width(), height());
    m_overflowButton->setGeometry(m_style->overflowButtonFrame(frame).toAlignedRect());
    m_overflowButton->setVisible(!m_overflowCells.isEmpty());
    QMenu* menu = m_overflowButton->menu();
    menu->clear();
    // The pull-down's title item: it names the menu and is not listed.
    QAction* titleItem = menu->addAction(localizedString(QStringLiteral("Overflow")));
    titleItem->setVisible(false);
    const MVTabViewItem* selected = m_tabView ? m_tabView->selectedTabViewItem() : nullptr;
    for (const MVTabBarCellPtr& cell : m_overflowCells) {
        cell->setIsInOverflowMenu(true);
        QAction* item = menu->addAction(cell->stringValue());
        item->setData(QVariant::fromValue(static_cast<void*>(cell.get())));
        item->setCheckable(true);
        item->setChecked(cell->representedObject().get() == selected);
        connect(item, &QAction::triggered, this, [this, item] { overflowMenuAction(item); });
    }
    m_addTabButton->setGeometry(m_style->addTabButtonFrame(frame).toAlignedRect());
    m_addTabButton->setVisible(delegateImplements(MVTabBarControlDelegate::Method::AddNewTab));
    m_overflowButton->raise();
    m_addTabButton->raise();
}

void MVTabBarControl::overflowMenuAction(QAction* action)
{
    auto* chosen = static_cast<MVTabBarCell*>(action->data().value<void*>());
    const MVTabBarCellPtr cell = sharedCell(chosen);
    if (cell && m_tabView && cell->representedObject())
        m_tabView->selectTabViewItem(cell->representedObject().get());
    tile();
}

void MVTabBarControl::addTabButtonAction()
{
    if (delegateImplements(MVTabBarControlDelegate::Method::AddNewTab))
        barDelegate()->addNewTabInTabView(m_tabView);
}

void MVTabBarControl::selectNextTab()
{
    if (!m_tabView)
        return;
    if (m_tabView->indexOfTabViewItem(m_tabView->selectedTabViewItem()) == m_tabView->numberOfTabViewItems() - 1)
        m_tabView->selectFirstTabViewItem();
    else
        m_tabView->selectNextTabViewItem();
}

void MVTabBarControl::selectPreviousTab()
{
    if (!m_tabView)
        return;
    if (m_tabView->indexOfTabViewItem(m_tabView->selectedTabViewItem()) == 0)
        m_tabView->selectLastTabViewItem();
    else
        m_tabView->selectPreviousTabViewItem();
}

// Tracking rectangles: the bar's stand-in for the platform's, fed by the pointer moves the bar sees.

int MVTabBarControl::addTrackingRect(const QRectF& rect, const MVTabBarCellPtr& owner, bool assumeInside)
{
    const int tag = m_nextTrackingTag++;
    m_trackingRects.append({tag, rect, owner, assumeInside});
    return tag;
}

void MVTabBarControl::removeTrackingRect(int tag)
{
    if (tag == 0)
        return;
    m_trackingRects.removeIf([tag](const TrackingRect& rect) { return rect.tag == tag; });
}

void MVTabBarControl::removeTrackingRectsOfCell(MVTabBarCell* cell)
{
    removeTrackingRect(cell->closeButtonTrackingTag());
    removeTrackingRect(cell->cellTrackingTag());
    cell->setCloseButtonTrackingTag(0);
    cell->setCellTrackingTag(0);
}

void MVTabBarControl::updateHover(std::optional<QPointF> pointer)
{
    // Copied: an owner's handler may re-lay the bar out.
    const QList<TrackingRect> rects = m_trackingRects;
    for (const TrackingRect& rect : rects) {
        const bool inside = pointer && mouseInRect(*pointer, rect.rect);
        if (inside == rect.inside)
            continue;
        for (TrackingRect& live : m_trackingRects)
            if (live.tag == rect.tag)
                live.inside = inside;
        if (MVTabBarCellPtr owner = rect.owner.lock())
            inside ? owner->mouseEntered(rect.tag) : owner->mouseExited(rect.tag);
    }
}

// Events.

void MVTabBarControl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    m_style->drawTabBar(this, painter, event->rect());
    if (m_redrawDuringDragTimer.isActive()
        && std::all_of(m_cells.begin(), m_cells.end(), [](const MVTabBarCellPtr& cell) { return cell->isInPlace(); }))
        m_redrawDuringDragTimer.stop();
}

void MVTabBarControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    tile();
}

void MVTabBarControl::changeEvent(QEvent* event)
{
    // The styles draw active and other windows, light and dark palettes apart.
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void MVTabBarControl::mousePressEvent(QMouseEvent* event)
{
    m_lastPointer = event->position();
    if (m_dragMode != DragMode::None)
        return;
    if (event->button() == Qt::LeftButton)
        mouseDown(event);
    else if (event->button() == Qt::RightButton)
        rightMouseDown(event);
}

void MVTabBarControl::mouseMoveEvent(QMouseEvent* event)
{
    m_lastPointer = event->position();
    switch (m_dragMode) {
    case DragMode::Reorder: reorderDragMoved(event); return;
    case DragMode::TearOff: externalDragMoved(event->globalPosition().toPoint()); return;
    case DragMode::None: break;
    }
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(event);
    else
        updateHover(event->position());
}

void MVTabBarControl::mouseReleaseEvent(QMouseEvent* event)
{
    m_lastPointer = event->position();
    if (event->button() != Qt::LeftButton)
        return;
    switch (m_dragMode) {
    case DragMode::Reorder: reorderDragEnded(); return;
    case DragMode::TearOff: externalDragEnded(event->globalPosition().toPoint()); return;
    case DragMode::None: break;
    }
    mouseUp(event);
}

void MVTabBarControl::leaveEvent(QEvent* event)
{
    if (m_dragMode == DragMode::None) {
        m_lastPointer.reset();
        updateHover(std::nullopt);
    }
    QWidget::leaveEvent(event);
}

void MVTabBarControl::mouseDown(QMouseEvent* event)
{
    const QPointF point = event->position();
    QRectF slot;
    MVTabBarCell* cell = cellForPoint(point, &slot);
    m_ignoreMouseDraggedEvents = false;
    m_haveMouseDown = true;
    m_mouseDownPoint = point;
    m_mouseDownCell = cell ? sharedCell(cell) : nullptr;
    m_mouseDownPointInCell = cell ? point - cell->frame().topLeft() : QPointF();
    if (!cell)
        return;
    if (mouseInRect(point, m_style->closeButtonRectForTabCell(cell))) {
        cell->setCloseButtonPressed(true);
        update();
    } else if (!cell->closeButtonPressed()) {
        selectTabCell(cell);
    }
}

void MVTabBarControl::mouseUp(QMouseEvent* event)
{
    m_ignoreMouseDraggedEvents = false;
    if (m_cellBeingDragged) {
        m_cellBeingDragged.reset();
        tile();
        return;
    }
    const QPointF point = event->position();
    MVTabBarCell* upCell = cellForPoint(point);
    MVTabBarCell* downCell = m_haveMouseDown ? cellForPoint(m_mouseDownPoint) : nullptr;
    if (!upCell && !downCell)
        return;
    if (upCell == downCell && upCell->closeButtonPressed()
        && mouseInRect(point, m_style->closeButtonRectForTabCell(upCell))) {
        closeTabCell(upCell);
        return;
    }
    if (m_mouseDownCell)
        m_mouseDownCell->setCloseButtonPressed(false);
    tile();
}

void MVTabBarControl::rightMouseDown(QMouseEvent* event)
{
    MVTabBarCell* cell = cellForPoint(event->position());
    if (!cell || !cell->representedObject()
        || !delegateImplements(MVTabBarControlDelegate::Method::MenuForClickingOnTab))
        return;
    if (QMenu* menu = barDelegate()->tabViewMenuForClickingOnTab(m_tabView, cell->representedObject().get()))
        menu->popup(mapToGlobal(event->position().toPoint()));
}

}  // namespace appkit
