#pragma once

#include "appkit/MVNSSplitViewDelegate.h"

#include <QColor>
#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>

#include <functional>
#include <memory>
#include <optional>

// A split view that draws its dividers its own way: a one-point line along a chosen edge of each divider, in a
// colour that follows dark and light drawing, optionally over the style's divider handle, or entirely through a
// drawing handler. It can set its own divider thickness, repaints whenever a subview moves or resizes, can hold
// its width while the user drags a divider, and asks an optional delegate (not owned, unless it is the simple
// delegate it keeps) for limits, sizes and the areas that drag a divider (presses on the split view's direct
// subviews are seen, not those on their children). Like the platform's split view it counts y downwards. Main
// thread only.

namespace appkit {

class MVNSSplitView : public QSplitter
{
    Q_OBJECT
public:
    // Divider styles: 1 thick, 2 thin (filled with the colour), 3 pane splitter.
    enum DividerStyle { Thick = 1, Thin = 2, PaneSplitter = 3 };
    // Edges of a divider: 0 minimum x, 1 minimum y, 2 maximum x, 3 maximum y.
    using DrawingHandler = std::function<void(MVNSSplitView*, QPainter&, const QRect&)>;

    explicit MVNSSplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);
    ~MVNSSplitView() override;

    bool drawsDivider() const { return m_drawsDivider; }
    void setDrawsDivider(bool draws);
    unsigned dividerLineEdge() const { return m_dividerLineEdge; }
    void setDividerLineEdge(unsigned edge);
    bool drawsDividerHandle() const { return m_drawsDividerHandle; }
    void setDrawsDividerHandle(bool draws);
    // The colour set, else black when drawing dark and white 0.6 otherwise. Setting does not repaint.
    QColor dividerColor() const;
    void setDividerColor(const std::optional<QColor>& color) { m_dividerColor = color; }
    // The style's thickness until one is set; from then on the one set.
    double dividerThickness() const;
    void setDividerThickness(double thickness);
    int dividerStyle() const { return m_dividerStyle; }
    void setDividerStyle(int style);
    DrawingHandler dividerDrawingHandler() const { return m_drawingHandler; }
    void setDividerDrawingHandler(DrawingHandler handler) { m_drawingHandler = std::move(handler); }
    bool addFixedWidthConstraintDuringDividerDrag() const { return m_pinsWidthDuringDrag; }
    void setAddFixedWidthConstraintDuringDividerDrag(bool pins) { m_pinsWidthDuringDrag = pins; }

    MVSplitViewDelegateHooks* delegate() const { return m_delegate; }
    // Not owned.
    void setDelegate(MVSplitViewDelegateHooks* delegate) { m_delegate = delegate; }
    MVNSSplitViewSimpleDelegate* simpleDelegate() const { return m_simpleDelegate.get(); }
    // Kept, and made the delegate.
    void setSimpleDelegate(std::unique_ptr<MVNSSplitViewSimpleDelegate> delegate);

    // Whether the subview counts as collapsed (hidden, or given no length).
    bool isSubviewCollapsed(int index) const;
    // Lays the subviews out at these lengths along the axis, and shows only the dividers that take space.
    void applyLengths(const std::vector<double>& lengths, const std::vector<bool>& visibleDividers);

    // Draws divider `index` into `rect` of `painter` (a divider's own coordinates).
    void drawDivider(QPainter& painter, const QRect& rect, QSplitterHandle* handle);

    // Whether the width is held (between the press on a divider and its release).
    bool isWidthPinned() const { return m_pinnedWidth.has_value(); }
    // The divider whose delegate-given effective or additional rectangle holds `point` (split view coordinates),
    // outside the divider itself; -1 when none does. A press there drags that divider.
    int dividerForEffectiveArea(QPoint point) const;
    // Where divider `dividerIndex` starts along the axis: the end of the subview before it.
    int dividerPosition(int dividerIndex) const;
    // A divider's new position kept within the delegate's limits.
    double constrainedDividerPosition(int dividerIndex, double position) const;

protected:
    QSplitterHandle* createHandle() override;
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class MVNSSplitViewHandle;
    void pinWidth();
    void unpinWidth();

    bool m_drawsDivider = true;
    bool m_overridingThickness = false;
    double m_dividerThickness = 1.0;
    std::optional<QColor> m_dividerColor;
    unsigned m_dividerLineEdge = 3;
    bool m_drawsDividerHandle = true;
    int m_dividerStyle = Thick;
    DrawingHandler m_drawingHandler;
    bool m_pinsWidthDuringDrag = false;
    MVSplitViewDelegateHooks* m_delegate = nullptr;
    std::unique_ptr<MVNSSplitViewSimpleDelegate> m_simpleDelegate;
    std::optional<std::pair<int, int>> m_pinnedWidth;  // the minimum and maximum widths to restore
    bool m_applyingLengths = false;
    // A drag begun in a divider's effective area over a subview: the divider and the press's offset from it.
    int m_areaDragDivider = -1;
    int m_areaDragOffset = 0;
};

// A divider of MVNSSplitView: paints through the split view, keeps drags within the delegate's limits.
class MVNSSplitViewHandle : public QSplitterHandle
{
    Q_OBJECT
public:
    MVNSSplitViewHandle(Qt::Orientation orientation, MVNSSplitView* parent);
    // The divider's index: the one after subview index − 1.
    int dividerIndex() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    MVNSSplitView* splitView() const;
    int m_pressOffset = 0;
};

}  // namespace appkit
