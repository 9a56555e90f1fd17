#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>

#include <functional>
#include <vector>

class QSplitter;
class QWidget;

// Delegates of split views (MVNSSplitView): limits and collapse rules per subview, per-divider choices, and the
// re-sizing of the subviews when the split view changes size, proportionally, uniformly or by priority.
//
// The arithmetic lives in pure functions over the subviews' lengths along the split view's axis (widths when the
// subviews stand side by side), so it can be checked without widgets; the split view applies the lengths. A
// limit of 0 means none. Main thread only.

namespace appkit {

class MVNSSplitView;

struct SplitSubview
{
    double length = 0.0;
    double minSize = 0.0;
    double maxSize = 0.0;
    bool collapsed = false;
};

// The lengths after distributing `delta` among the subviews. A subview at its limit in the direction of the
// change, or collapsed, takes nothing; what no subview can take is dropped. Every way to divide by zero (a lone
// resizable subview reaching its limit, resizable subviews all 0 long, none resizable) ends the distribution
// instead, so the results are always finite.
std::vector<double> splitResizeProportional(const std::vector<SplitSubview>& subviews, double delta);
std::vector<double> splitResizeUniform(const std::vector<SplitSubview>& subviews, double delta);
// Hands the change to the subviews in the order of `priorityIndexes` (indexes outside the list are skipped).
std::vector<double> splitResizePriority(const std::vector<SplitSubview>& subviews, const std::vector<int>& priorityIndexes,
                                        double delta);
// The length the subviews occupy: the lengths of those not collapsed, plus a divider after each but the last.
double splitOccupiedLength(const std::vector<SplitSubview>& subviews, double dividerThickness);
// Which dividers take space: divider i hides when marked and subview i or i + 1 is collapsed.
std::vector<bool> splitVisibleDividers(const std::vector<SplitSubview>& subviews, const std::vector<bool>& hideWhenCollapsed);

// Limits of a drag of the divider between `before` and `after`, whose leading and trailing edges are given along
// the axis.
struct SplitDividerNeighbours
{
    double beforeLeading = 0.0, beforeTrailing = 0.0;
    double afterLeading = 0.0, afterTrailing = 0.0;
    double beforeMin = 0.0, beforeMax = 0.0;
    double afterMin = 0.0, afterMax = 0.0;
};
double splitConstrainMinCoordinate(double proposedMinimum, const SplitDividerNeighbours& neighbours);
double splitConstrainMaxCoordinate(double proposedMaximum, const SplitDividerNeighbours& neighbours);

// What MVNSSplitView asks of its delegate; each hook answers as the split view would without a delegate.
class MVSplitViewDelegateHooks
{
public:
    virtual ~MVSplitViewDelegateHooks() = default;
    // Whether resizeSubviews() replaces the split view's own distribution.
    virtual bool implementsResizeSubviews() const { return false; }
    // The split view changed size; `lengthsBefore` are the subviews' lengths before the change.
    virtual void resizeSubviews(MVNSSplitView*, const QList<int>& /*lengthsBefore*/) {}
    virtual double constrainMinCoordinate(MVNSSplitView*, double proposed, int /*dividerIndex*/) { return proposed; }
    virtual double constrainMaxCoordinate(MVNSSplitView*, double proposed, int /*dividerIndex*/) { return proposed; }
    virtual bool canCollapseSubview(MVNSSplitView*, QWidget*) { return false; }
    virtual bool shouldCollapseSubview(MVNSSplitView*, QWidget*, int /*dividerIndex*/) { return true; }
    virtual bool shouldHideDivider(MVNSSplitView*, int /*dividerIndex*/) { return false; }
    virtual QRectF effectiveRect(MVNSSplitView*, const QRectF& proposed, const QRectF& /*drawn*/, int /*dividerIndex*/) { return proposed; }
    virtual QRectF additionalEffectiveRect(MVNSSplitView*, int /*dividerIndex*/) { return {}; }
};

using SplitEffectiveRectHandler = std::function<QRectF(MVNSSplitView*, const QRectF& proposed, const QRectF& drawn, int divider)>;
using SplitAdditionalRectHandler = std::function<QRectF(MVNSSplitView*, int divider)>;

class MVNSSplitViewDelegate : public QObject, public MVSplitViewDelegateHooks
{
    Q_OBJECT
public:
    enum ResizingStyle { Proportional = 0, Uniform = 1, Priority = 2 };

    // Give the split view after its subviews are in place: subviews added later have no limits.
    explicit MVNSSplitViewDelegate(QSplitter* splitView = nullptr, QObject* parent = nullptr);
    ~MVNSSplitViewDelegate() override;

    QSplitter* splitView() const { return m_splitView; }
    // Forgets the old split view's limits and per-divider choices (the priorities and the style stay). It does
    // not make itself the split view's delegate.
    void setSplitView(QSplitter* splitView);

    void setMinSize(double size, int subview);
    void setMaxSize(double size, int subview);
    double minSizeForSubviewAtIndex(int subview) const;
    double maxSizeForSubviewAtIndex(int subview) const;
    void setCanCollapse(bool canCollapse, int subview);
    bool canCollapseSubviewAtIndex(int subview) const;
    void setHidesDividerAtIndex(int divider, bool hides);
    bool hidesDividerWhenAdjacentSubviewCollapses(int divider) const { return m_hideDividerOnCollapse.value(divider, false); }
    void setCollapseSubviewAtIndex(int subview, int forDoubleClickOnDivider);
    // -1 when none was registered.
    int subviewIndexToCollapseForDoubleClickOnDividerAtIndex(int divider) const { return m_viewToCollapse.value(divider, -1); }

    std::vector<int> priorityIndexes() const { return m_priorityIndexes; }
    // As many indexes as subviews; otherwise raises NSInternalInconsistencyException "Priority indexes must equal
    // number of splitview subvies." and keeps the indexes it had.
    void setPriorityIndexes(const std::vector<int>& indexes);
    int resizingStyle() const { return m_resizingStyle; }
    void setResizingStyle(int style) { m_resizingStyle = style; }
    void setEffectiveRectHandler(SplitEffectiveRectHandler handler) { m_effectiveRectHandler = std::move(handler); }
    void setAdditionalEffectiveRectHandler(SplitAdditionalRectHandler handler) { m_additionalRectHandler = std::move(handler); }

    // The subviews as the arithmetic sees them, with lengths from the split view (or the lengths given).
    std::vector<SplitSubview> subviewsWithLengths(const QList<int>& lengths) const;
    // The lengths for a split view `newLength` long whose subviews were `lengthsBefore` long; empty when the
    // style leaves them alone.
    std::vector<double> resizedLengths(const QList<int>& lengthsBefore, double newLength, double dividerThickness) const;

    bool implementsResizeSubviews() const override { return true; }
    void resizeSubviews(MVNSSplitView* splitView, const QList<int>& lengthsBefore) override;
    double constrainMinCoordinate(MVNSSplitView* splitView, double proposed, int dividerIndex) override;
    double constrainMaxCoordinate(MVNSSplitView* splitView, double proposed, int dividerIndex) override;
    bool canCollapseSubview(MVNSSplitView* splitView, QWidget* subview) override;
    bool shouldCollapseSubview(MVNSSplitView* splitView, QWidget* subview, int dividerIndex) override;
    bool shouldHideDivider(MVNSSplitView*, int dividerIndex) override { return hidesDividerWhenAdjacentSubviewCollapses(dividerIndex); }
    QRectF effectiveRect(MVNSSplitView* splitView, const QRectF& proposed, const QRectF& drawn, int dividerIndex) override;
    QRectF additionalEffectiveRect(MVNSSplitView* splitView, int dividerIndex) override;

private:
    struct SubviewInfo
    {
        double minSize = 0.0;
        double maxSize = 0.0;
        bool canCollapse = false;
    };
    SplitDividerNeighbours neighboursOf(int dividerIndex) const;
    SubviewInfo& info(int subview);
    const SubviewInfo& info(int subview) const;

    QPointer<QSplitter> m_splitView;
    int m_resizingStyle = Proportional;
    std::vector<SubviewInfo> m_subviewInfos;
    std::vector<int> m_priorityIndexes;
    QHash<int, int> m_viewToCollapse;
    QHash<int, bool> m_hideDividerOnCollapse;
    SplitEffectiveRectHandler m_effectiveRectHandler;
    SplitAdditionalRectHandler m_additionalRectHandler;
};

// Only hides dividers next to collapsed subviews and lets handlers adjust the dividers' effective rectangles.
class MVNSSplitViewSimpleDelegate : public QObject, public MVSplitViewDelegateHooks
{
    Q_OBJECT
public:
    using QObject::QObject;
    bool hidesDividersWhenAdjacentSubviewCollapses() const { return m_hidesDividers; }
    void setHidesDividersWhenAdjacentSubviewCollapses(bool hides) { m_hidesDividers = hides; }
    void setEffectiveRectHandler(SplitEffectiveRectHandler handler) { m_effectiveRectHandler = std::move(handler); }
    void setAdditionalEffectiveRectHandler(SplitAdditionalRectHandler handler) { m_additionalRectHandler = std::move(handler); }

    bool shouldHideDivider(MVNSSplitView*, int) override { return m_hidesDividers; }
    QRectF effectiveRect(MVNSSplitView* splitView, const QRectF& proposed, const QRectF& drawn, int dividerIndex) override;
    QRectF additionalEffectiveRect(MVNSSplitView* splitView, int dividerIndex) override;

private:
    bool m_hidesDividers = true;
    SplitEffectiveRectHandler m_effectiveRectHandler;
    SplitAdditionalRectHandler m_additionalRectHandler;
};

}  // namespace appkit
