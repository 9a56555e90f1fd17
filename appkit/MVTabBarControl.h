#pragma once

#include "appkit/MVTabBarCell.h"
#include "appkit/MVTabBarLayout.h"
#include "appkit/MVTabStyle.h"
#include "appkit/MVTabView.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <memory>

class QAction;
class QMenu;
class QMimeData;

// A horizontal tab bar over a tab view: one tab per item, laid out across the bar's width (tabs that do not fit
// are listed in the overflow button's menu), selected on press and closed on a release inside their close box,
// reordered by dragging and torn off into windows of their own or onto other bars of this process. Everything it
// shows is drawn by its style. Main thread only.

namespace appkit {

class AnimationClock;
class MVTabBarAddTabButton;
class MVTabBarOverflowButton;

// The name of the data a dragged tab carries: nothing but the type, and never outside this process.
extern const QString MVTabBarCellPboardType;
// The private MIME type under which that name travels.
QString tabBarCellMimeType();

// What a destination bar hears of a tab dragged over it.
struct MVTabDraggingInfo
{
    class MVTabBarControl* source = nullptr;
    // The pointer in the destination bar's coordinates.
    QPointF location;
    const QMimeData* pasteboard = nullptr;
};

// Informal: each method is sent only when implements() says so, except the window-transfer methods, which are
// required once untitledWindowForTabView (source side) or tabViewValidateDrop (destination side) is implemented.
// A delegate that is not one of these hears nothing.
class MVTabBarControlDelegate
{
public:
    enum class Method {
        ShouldSelectTabViewItem,
        WillSelectTabViewItem,
        DidSelectTabViewItem,
        DidChangeNumberOfTabViewItems,
        ShouldCloseTabViewItem,
        WillCloseTabViewItem,
        DidCloseTabViewItem,
        DidReorderTabs,
        AddNewTab,
        MenuForClickingOnTab,
        AlternateTitle,
        UntitledWindow,
        ValidateDrop,
    };
    virtual ~MVTabBarControlDelegate() = default;
    virtual bool implements(Method) const { return false; }

    virtual bool tabViewShouldSelectTabViewItem(MVTabView*, MVTabViewItem*) { return true; }
    virtual void tabViewWillSelectTabViewItem(MVTabView*, MVTabViewItem*) {}
    virtual void tabViewDidSelectTabViewItem(MVTabView*, MVTabViewItem*) {}
    virtual void tabViewDidChangeNumberOfTabViewItems(MVTabView*) {}
    virtual bool tabViewShouldCloseTabViewItem(MVTabView*, MVTabViewItem*) { return true; }
    virtual void tabViewWillCloseTabViewItem(MVTabView*, MVTabViewItem*) {}
    virtual void tabViewDidCloseTabViewItem(MVTabView*, MVTabViewItem*) {}
    virtual void tabViewDidReorderTabs(MVTabView*) {}
    virtual void addNewTabInTabView(MVTabView*) {}
    // The menu is the caller's to show; the delegate keeps ownership.
    virtual QMenu* tabViewMenuForClickingOnTab(MVTabView*, MVTabViewItem*) { return nullptr; }
    virtual QString tabViewAlternateTitleForTabViewItem(MVTabView*, MVTabViewItem*) { return {}; }

    // Window transfer. The untitled window is only given the source window's frame; `tabView` may be filled.
    virtual QWidget* untitledWindowForTabView(MVTabView*, MVTabView** /*tabView*/) { return nullptr; }
    virtual QVariant tabViewContextForTabViewItem(MVTabView*, MVTabViewItem*) { return {}; }
    virtual void tabViewWillRemoveTabViewItem(MVTabView*, MVTabViewItem*, const QVariant& /*context*/,
                                              QWidget* /*fromWindow*/) {}
    // The window that now shows the item; it is positioned and shown by the bar.
    virtual QWidget* tabViewCreateWindowForTabViewItem(MVTabView*, const MVTabViewItemPtr&, const QVariant&) { return nullptr; }
    virtual void tabViewDidDisplayWindow(MVTabView*, QWidget* /*window*/, MVTabViewItem*, const QVariant&) {}
    virtual bool tabViewValidateDrop(MVTabView*, const MVTabDraggingInfo&, MVTabViewItem*, const QVariant&,
                                     QWidget* /*fromWindow*/) { return false; }
    virtual void tabViewWillInsertTabViewItem(MVTabView*, MVTabViewItem*, const QVariant&, QWidget* /*fromWindow*/) {}
    virtual void tabViewDidInsertTabViewItem(MVTabView*, MVTabViewItem*, const QVariant&, QWidget* /*fromWindow*/) {}
};

class MVTabBarControl : public QWidget, public MVTabViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kDefaultCellMinWidth = 100;
    static constexpr int kDefaultCellMaxWidth = 500;
    // A press must move further than this sideways before a reorder begins.
    static constexpr double kInternalDragThreshold = 10.0;
    // A dragged tab tears off once the pointer is further than this outside the bar.
    static constexpr double kExternalDragMargin = 40.0;

    explicit MVTabBarControl(QWidget* parent = nullptr);
    ~MVTabBarControl() override;

    MVTabView* tabView() const { return m_tabView; }
    // Becomes the tab view's delegate (the old one's is cleared) and rebuilds the tabs at once.
    void setTabView(MVTabView* tabView);
    // Not owned.
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    MVTabStyle* style() const { return m_style.get(); }
    void setStyle(std::shared_ptr<MVTabStyle> style);
    bool canCloseOnlyTab() const { return m_canCloseOnlyTab; }
    void setCanCloseOnlyTab(bool can) { m_canCloseOnlyTab = can; }
    // The setters keep the minimum at or below the maximum by moving the other limit along.
    int cellMinWidth() const { return m_cellMinWidth; }
    void setCellMinWidth(int width);
    int cellMaxWidth() const { return m_cellMaxWidth; }
    void setCellMaxWidth(int width);
    MVTabBarOverflowButton* overflowButton() const { return m_overflowButton; }
    MVTabBarAddTabButton* addTabButton() const { return m_addTabButton; }
    // The clock the tabs' slides run on (the system clock unless set).
    AnimationClock* animationClock() const;
    void setAnimationClock(AnimationClock* clock) { m_clock = clock; }

    // Lays the tabs out and redraws; nothing happens while the tabs and the tab view disagree in number.
    void tile();

    void selectNextTab();
    void selectPreviousTab();
    void moveTabToNewWindow(MVTabViewItem* item);
    void overflowMenuAction(QAction* action);
    void addTabButtonAction();

    const QList<MVTabBarCellPtr>& cells() const { return m_cells; }
    MVTabBarCell* lastVisibleTabCell() const;
    int numberOfVisibleTabCells() const;
    QRectF genericTabCellFrame() const;
    QRectF tabCellsAreaRect() const;
    double availableCellWidth() const;
    MVTabBarCell* cellForPoint(QPointF point, QRectF* cellFrame = nullptr) const;
    QList<MVTabViewItemPtr> tabViewItemsFromCells() const;
    MVTabBarCell* tabBarCellForTabViewItem(const MVTabViewItem* item) const;
    // The delegate's title for a tab under the pointer; null when it gives none.
    QString alternateTitleForCell(MVTabBarCell* cell) const;

    MVTabBarCell* addTabCellForTabViewItem(const MVTabViewItemPtr& item);
    void removeTabCell(MVTabBarCell* cell);
    void selectTabCell(MVTabBarCell* cell);
    void closeTabCell(MVTabBarCell* cell);

    // Whether the bar's window is hidden because its only tab is being dragged.
    bool isWindowHiddenBecauseItIsDragSource() const { return m_windowIsHiddenBecauseItIsDragSource; }
    MVTabViewItemPtr tabViewItemBeingDragged() const { return m_tabViewItemTornOff; }
    MVTabBarCellPtr tabBarCellTornOff() const { return m_cellTornOff; }
    bool isDraggingTab() const { return m_dragMode != DragMode::None; }

    // Destination side of a tab drag; the source bar calls these on the bar under the pointer.
    bool draggingEntered(const MVTabDraggingInfo& info);
    bool draggingUpdated(const MVTabDraggingInfo& info);
    void draggingExited(const MVTabDraggingInfo& info);
    bool prepareForDragOperation(const MVTabDraggingInfo&) { return true; }
    bool performDragOperation(const MVTabDraggingInfo& info);
    void concludeDragOperation(const MVTabDraggingInfo& info);

    // Every tab bar of this process that is alive, in creation order.
    static QList<MVTabBarControl*> allTabBars();

    // MVTabViewDelegate
    bool tabViewShouldSelectTabViewItem(MVTabView* tabView, MVTabViewItem* item) override;
    void tabViewWillSelectTabViewItem(MVTabView* tabView, MVTabViewItem* item) override;
    void tabViewDidSelectTabViewItem(MVTabView* tabView, MVTabViewItem* item) override;
    void tabViewDidChangeNumberOfTabViewItems(MVTabView* tabView) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class DragMode { None, Reorder, TearOff };
    struct TrackingRect
    {
        int tag = 0;
        QRectF rect;
        std::weak_ptr<MVTabBarCell> owner;
        bool inside = false;
    };

    MVTabBarControlDelegate* barDelegate() const;
    bool delegateImplements(MVTabBarControlDelegate::Method method) const;
    MVTabBarCellPtr sharedCell(const MVTabBarCell* cell) const;
    int indexOfCell(const MVTabBarCell* cell) const;
    void mouseDown(QMouseEvent* event);
    void mouseUp(QMouseEvent* event);
    void rightMouseDown(QMouseEvent* event);

    // Layout passes.
    void chooseVisibleCells();
    void endTilingPass();
    void setUpTrackingAndIndicator(MVTabBarCell* cell, const MVTabBarCellPtr& shared);
    void updateOverflowMenuAndAddButton();
    void placeOverflowCells();
    int addTrackingRect(const QRectF& rect, const MVTabBarCellPtr& owner, bool assumeInside);
    void removeTrackingRect(int tag);
    void removeTrackingRectsOfCell(MVTabBarCell* cell);
    void updateHover(std::optional<QPointF> pointer);
    std::optional<QPointF> pointerInBar() const;

    // Dragging (the drag side's file).
    void mouseDragged(QMouseEvent* event);
    bool shouldStartInternalDrag(QPointF point) const;
    bool shouldStartExternalDrag(QPoint globalPosition) const;
    void dragCellInternally(MVTabBarCell* cell);
    void reorderDragMoved(QMouseEvent* event);
    void reorderDragEnded();
    void tileForDragging(QPointF point);
    void tile_reorderCellsDuringDrag(QPointF point);
    void tile_animatedSetVisibleCellFrames();
    void putTabsInOrder();
    void takeIndicatorsAndTrackingAway();
    void beginExternalDrag(MVTabBarCell* cell, QPoint globalPosition);
    void externalDragMoved(QPoint globalPosition);
    void externalDragEnded(QPoint globalPosition);
    void draggedImageBeganAt();
    void draggedImageEndedAt(QPoint globalPosition, bool dropped);
    void tileForExternalDragging(QPointF point);
    void restoreHiddenWindow();
    MVTabBarControl* destinationBarAt(QPoint globalPosition) const;
    MVTabDraggingInfo draggingInfoFor(MVTabBarControl* destination, QPoint globalPosition) const;
    void startRedrawTimer();

    QPointer<QObject> m_delegate;
    QPointer<MVTabView> m_tabView;
    QList<MVTabBarCellPtr> m_cells;
    MVTabBarOverflowButton* m_overflowButton = nullptr;
    MVTabBarAddTabButton* m_addTabButton = nullptr;
    std::shared_ptr<MVTabStyle> m_style;
    bool m_canCloseOnlyTab = false;
    int m_cellMinWidth = kDefaultCellMinWidth;
    int m_cellMaxWidth = kDefaultCellMaxWidth;
    bool m_ignoreMouseDraggedEvents = false;
    MVTabBarCellPtr m_cellBeingDragged;
    QTimer m_redrawDuringDragTimer;
    QPointF m_mouseDownPoint;
    bool m_haveMouseDown = false;
    QPointF m_mouseDownPointInCell;
    MVTabBarCellPtr m_mouseDownCell;
    bool m_windowIsHiddenBecauseItIsDragSource = false;
    MVTabBarCellPtr m_cellTornOff;
    MVTabViewItemPtr m_tabViewItemTornOff;
    QImage m_windowImageForAnimation;
    QList<MVTabBarCellPtr> m_cellOrderBeforeDrag;
    bool m_externalDraggingValidated = false;
    QImage m_imageOfWindow;
    // The hidden window's frame and opacity, put back in every end that keeps the tab in it.
    QRect m_hiddenWindowGeometry;
    double m_hiddenWindowOpacity = 1.0;

    // The layout pass's scratch state; the widths outlive the pass for the drag's tiling.
    TabBarWidthChoice m_state;
    QList<MVTabBarCellPtr> m_visibleCells;
    QList<MVTabBarCellPtr> m_overflowCells;

    QList<TrackingRect> m_trackingRects;
    int m_nextTrackingTag = 1;
    std::optional<QPointF> m_lastPointer;

    DragMode m_dragMode = DragMode::None;
    // The 1/60 s pacing of a reorder's redraws.
    QTimer m_periodicTimer;
    QPointer<MVTabBarControl> m_dragDestination;
    bool m_destinationAccepted = false;
    QPoint m_lastDragGlobalPoint;
    QPointer<AnimationClock> m_clock;
};

}  // namespace appkit
