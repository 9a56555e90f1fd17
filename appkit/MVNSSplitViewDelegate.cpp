#include "appkit/MVNSSplitViewDelegate.h"

#include "appkit/MVNSSplitView.h"
#include "platform/Assert.h"
#include "platform/Exception.h"

#include <QSplitter>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace appkit {
namespace {

double roundHalfAway(double value)
{
    return value < 0 ? -std::floor(-value + 0.5) : std::floor(value + 0.5);
}

double limitInDirection(const SplitSubview& subview, double delta)
{
    if (delta < 0)
        return subview.minSize;
    if (delta > 0)
        return subview.maxSize;
    return 0.0;
}

// Resizable: not collapsed, and not within half a point of its limit in the direction of the change.
std::vector<bool> resizableSubviews(const std::vector<SplitSubview>& subviews, double delta)
{
    std::vector<bool> resizable(subviews.size());
    for (size_t i = 0; i < subviews.size(); ++i) {
        const double limit = limitInDirection(subviews[i], delta);
        resizable[i] = !subviews[i].collapsed && !(limit > 0 && std::abs(subviews[i].length - limit) <= 0.5);
    }
    return resizable;
}

bool respectsLimits(const SplitSubview& subview, double length)
{
    return !(subview.minSize > 0 && length < subview.minSize) && !(subview.maxSize > 0 && length > subview.maxSize);
}

// The remainder goes to the first subview, in order, that may take it.
void giveRemainder(std::vector<double>& sizes, const std::vector<SplitSubview>& subviews, const std::vector<bool>& eligible,
                   double remaining)
{
    if (remaining == 0.0)
        return;
    for (size_t i = 0; i < sizes.size(); ++i) {
        if (eligible[i] && respectsLimits(subviews[i], sizes[i] + remaining)) {
            sizes[i] += remaining;
            return;
        }
    }
}

}  // namespace

std::vector<double> splitResizeProportional(const std::vector<SplitSubview>& subviews, double delta)
{
    std::vector<double> sizes;
    for (const SplitSubview& subview : subviews)
        sizes.push_back(subview.length);
    if (!std::isfinite(delta))
        return sizes;
    const std::vector<bool> resizable = resizableSubviews(subviews, delta);
    double total = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < subviews.size(); ++i) {
        if (resizable[i]) {
            total += subviews[i].length;
            ++count;
        }
    }
    if (count == 0)
        return sizes;
    std::vector<double> shares(subviews.size(), 0.0);
    for (size_t i = 0; i < subviews.size(); ++i) {
        // Resizable subviews all 0 long share equally rather than by 0 ÷ 0.
        if (resizable[i])
            shares[i] = total > 0 ? subviews[i].length / total : 1.0 / double(count);
    }
    double remaining = delta;
    bool done = false;
    while (!done && std::abs(remaining) > 0.5) {
        const double change = remaining;
        bool changed = false;
        for (size_t i = 0; i < sizes.size() && !done; ++i) {
            const double share = shares[i];
            if (share <= 0)
                continue;
            const double old = sizes[i];
            double updated = old + roundHalfAway(change * share);
            bool hitLimit = false;
            if (subviews[i].minSize > 0) {
                hitLimit = hitLimit || (change < 0 && updated <= subviews[i].minSize);
                updated = std::max(updated, subviews[i].minSize);
            }
            if (subviews[i].maxSize > 0) {
                hitLimit = hitLimit || (change > 0 && updated >= subviews[i].maxSize);
                updated = std::min(updated, subviews[i].maxSize);
            }
            sizes[i] = updated;
            if (hitLimit) {
                shares[i] = 0.0;
                // The freed share spreads over the others in proportion; a subview that held all of it leaves
                // nobody to spread to (and 1 − s would be 0).
                if (share < 1.0) {
                    for (size_t j = 0; j < shares.size(); ++j) {
                        if (j != i)
                            shares[j] += shares[j] * share / (1.0 - share);
                    }
                }
            }
            changed = changed || updated != old;
            remaining -= updated - old;
            done = std::abs(remaining) <= 0.5;
        }
        if (!changed)
            break;
    }
    giveRemainder(sizes, subviews, resizable, remaining);
    return sizes;
}

std::vector<double> splitResizeUniform(const std::vector<SplitSubview>& subviews, double delta)
{
    std::vector<double> sizes;
    for (const SplitSubview& subview : subviews)
        sizes.push_back(subview.length);
    if (!std::isfinite(delta))
        return sizes;
    std::vector<bool> resizable = resizableSubviews(subviews, delta);
    long count = std::count(resizable.begin(), resizable.end(), true);
    double remaining = delta;
    bool done = false;
    // With no resizable subview left there is nothing to divide the change among.
    while (!done && count > 0 && std::abs(remaining) > 0.5) {
        const double quotient = remaining / double(count);
        const double share = quotient > 0 ? std::ceil(quotient) : std::floor(quotient);
        bool changed = false;
        for (size_t i = 0; i < sizes.size() && !done; ++i) {
            if (!resizable[i])
                continue;
            const double old = sizes[i];
            double updated = old + share;
            if (subviews[i].minSize > 0 && updated < subviews[i].minSize) {
                updated = subviews[i].minSize;
                resizable[i] = false;
                --count;
            } else if (subviews[i].maxSize > 0 && updated > subviews[i].maxSize) {
                updated = subviews[i].maxSize;
                resizable[i] = false;
                --count;
            }
            sizes[i] = updated;
            changed = changed || updated != old;
            remaining -= updated - old;
            done = std::abs(remaining) <= 0.5;
        }
        if (!changed)
            break;
    }
    giveRemainder(sizes, subviews, resizable, remaining);
    return sizes;
}

std::vector<double> splitResizePriority(const std::vector<SplitSubview>& subviews, const std::vector<int>& priorityIndexes,
                                        double delta)
{
    std::vector<double> sizes;
    for (const SplitSubview& subview : subviews)
        sizes.push_back(subview.length);
    if (!std::isfinite(delta))
        return sizes;
    double remaining = delta;
    for (;;) {
        const double before = remaining;
        bool stop = false;
        for (int index : priorityIndexes) {
            if (index < 0 || size_t(index) >= subviews.size() || subviews[size_t(index)].collapsed)
                continue;
            const SplitSubview& subview = subviews[size_t(index)];
            const double length = sizes[size_t(index)];
            const double maximum = subview.maxSize > 0 ? subview.maxSize : DBL_MAX;
            const double updated = std::max(subview.minSize, std::min(length + remaining, maximum));
            remaining -= updated - length;
            sizes[size_t(index)] = updated;
            if (std::abs(remaining) <= 0.1) {
                stop = true;
                break;
            }
        }
        if (stop || std::abs(remaining) <= 0.1 || remaining == before)
            break;
    }
    return sizes;
}

double splitOccupiedLength(const std::vector<SplitSubview>& subviews, double dividerThickness)
{
    double length = 0.0;
    for (size_t i = 0; i < subviews.size(); ++i) {
        if (subviews[i].collapsed)
            continue;
        length += subviews[i].length;
        if (i + 1 < subviews.size())
            length += dividerThickness;
    }
    return length;
}

std::vector<bool> splitVisibleDividers(const std::vector<SplitSubview>& subviews, const std::vector<bool>& hideWhenCollapsed)
{
    std::vector<bool> visible;
    for (size_t i = 0; i + 1 < subviews.size(); ++i) {
        const bool hides = i < hideWhenCollapsed.size() && hideWhenCollapsed[i];
        visible.push_back(!(hides && (subviews[i].collapsed || subviews[i + 1].collapsed)));
    }
    return visible;
}

double splitConstrainMinCoordinate(double proposedMinimum, const SplitDividerNeighbours& n)
{
    const bool constrained = n.beforeMin > 0 || n.beforeMax > 0 || n.afterMin > 0 || n.afterMax > 0;
    if (!constrained)
        return proposedMinimum;
    return std::max(n.beforeLeading + n.beforeMin, n.afterMax > 0 ? n.afterTrailing - n.afterMax : 0.0);
}

double splitConstrainMaxCoordinate(double proposedMaximum, const SplitDividerNeighbours& n)
{
    const double start = n.beforeMax > 0 ? n.beforeLeading + n.beforeMax : proposedMaximum;
    const double end = std::max(n.afterTrailing, n.beforeTrailing);
    return std::min(start, end - n.afterMin);
}

MVNSSplitViewDelegate::MVNSSplitViewDelegate(QSplitter* splitView, QObject* parent) : QObject(parent)
{
    setSplitView(splitView);
}

MVNSSplitViewDelegate::~MVNSSplitViewDelegate()
{
    if (auto* view = qobject_cast<MVNSSplitView*>(m_splitView.data()); view && view->delegate() == this)
        view->setDelegate(nullptr);
}

void MVNSSplitViewDelegate::setSplitView(QSplitter* splitView)
{
    if (splitView == m_splitView && splitView)
        return;
    m_splitView = splitView;
    m_viewToCollapse.clear();
    m_hideDividerOnCollapse.clear();
    m_subviewInfos.assign(splitView ? size_t(splitView->count()) : 0, SubviewInfo{});
}

MVNSSplitViewDelegate::SubviewInfo& MVNSSplitViewDelegate::info(int subview)
{
    MV_ASSERT(subview >= 0 && size_t(subview) < m_subviewInfos.size());
    return m_subviewInfos[size_t(subview)];
}

const MVNSSplitViewDelegate::SubviewInfo& MVNSSplitViewDelegate::info(int subview) const
{
    MV_ASSERT(subview >= 0 && size_t(subview) < m_subviewInfos.size());
    return m_subviewInfos[size_t(subview)];
}

void MVNSSplitViewDelegate::setMinSize(double size, int subview) { info(subview).minSize = size; }
void MVNSSplitViewDelegate::setMaxSize(double size, int subview) { info(subview).maxSize = size; }
double MVNSSplitViewDelegate::minSizeForSubviewAtIndex(int subview) const { return info(subview).minSize; }
double MVNSSplitViewDelegate::maxSizeForSubviewAtIndex(int subview) const { return info(subview).maxSize; }
void MVNSSplitViewDelegate::setCanCollapse(bool canCollapse, int subview) { info(subview).canCollapse = canCollapse; }
bool MVNSSplitViewDelegate::canCollapseSubviewAtIndex(int subview) const { return info(subview).canCollapse; }
void MVNSSplitViewDelegate::setHidesDividerAtIndex(int divider, bool hides) { m_hideDividerOnCollapse.insert(divider, hides); }
void MVNSSplitViewDelegate::setCollapseSubviewAtIndex(int subview, int divider) { m_viewToCollapse.insert(divider, subview); }

void MVNSSplitViewDelegate::setPriorityIndexes(const std::vector<int>& indexes)
{
    const size_t subviews = m_splitView ? size_t(m_splitView->count()) : 0;
    if (indexes.size() != subviews) {
        platform::raise(platform::NSInternalInconsistencyException,
                        QStringLiteral("Priority indexes must equal number of splitview subvies."));
    }
    m_priorityIndexes = indexes;
}

std::vector<SplitSubview> MVNSSplitViewDelegate::subviewsWithLengths(const QList<int>& lengths) const
{
    std::vector<SplitSubview> subviews;
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        SplitSubview subview;
        subview.length = lengths[i];
        if (size_t(i) < m_subviewInfos.size()) {
            subview.minSize = m_subviewInfos[size_t(i)].minSize;
            subview.maxSize = m_subviewInfos[size_t(i)].maxSize;
        }
        const QWidget* widget = m_splitView ? m_splitView->widget(int(i)) : nullptr;
        subview.collapsed = (widget && widget->isHidden()) || lengths[i] == 0;
        subviews.push_back(subview);
    }
    return subviews;
}

std::vector<double> MVNSSplitViewDelegate::resizedLengths(const QList<int>& lengthsBefore, double newLength, double dividerThickness) const
{
    const std::vector<SplitSubview> subviews = subviewsWithLengths(lengthsBefore);
    if (subviews.empty())
        return {};
    // The old length comes from the subviews themselves: collapsed ones and their dividers do not count.
    const double delta = newLength - splitOccupiedLength(subviews, dividerThickness);
    switch (m_resizingStyle) {
    case Proportional:
        return splitResizeProportional(subviews, delta);
    case Uniform:
        return splitResizeUniform(subviews, delta);
    case Priority:
        return splitResizePriority(subviews, m_priorityIndexes, delta);
    default:
        return {};
    }
}

void MVNSSplitViewDelegate::resizeSubviews(MVNSSplitView* splitView, const QList<int>& lengthsBefore)
{
    if (!splitView || splitView != m_splitView)
        return;
    const double newLength = splitView->orientation() == Qt::Horizontal ? splitView->width() : splitView->height();
    std::vector<double> lengths = resizedLengths(lengthsBefore, newLength, splitView->dividerThickness());
    if (lengths.empty() && m_resizingStyle >= Proportional && m_resizingStyle <= Priority)
        return;
    if (lengths.empty()) {
        for (int length : lengthsBefore)
            lengths.push_back(length);
    }
    std::vector<bool> hide;
    for (int divider = 0; divider + 1 < int(lengths.size()); ++divider)
        hide.push_back(hidesDividerWhenAdjacentSubviewCollapses(divider));
    splitView->applyLengths(lengths, splitVisibleDividers(subviewsWithLengths(lengthsBefore), hide));
}

SplitDividerNeighbours MVNSSplitViewDelegate::neighboursOf(int dividerIndex) const
{
    SplitDividerNeighbours n;
    if (!m_splitView)
        return n;
    const bool horizontal = m_splitView->orientation() == Qt::Horizontal;
    auto edges = [&](int index, double* leading, double* trailing) {
        const QWidget* widget = m_splitView->widget(index);
        if (!widget)
            return;
        const QRect frame = widget->geometry();
        *leading = horizontal ? frame.x() : frame.y();
        *trailing = horizontal ? frame.x() + frame.width() : frame.y() + frame.height();
    };
    edges(dividerIndex, &n.beforeLeading, &n.beforeTrailing);
    edges(dividerIndex + 1, &n.afterLeading, &n.afterTrailing);
    if (dividerIndex >= 0 && size_t(dividerIndex) < m_subviewInfos.size()) {
        n.beforeMin = m_subviewInfos[size_t(dividerIndex)].minSize;
        n.beforeMax = m_subviewInfos[size_t(dividerIndex)].maxSize;
    }
    if (dividerIndex + 1 >= 0 && size_t(dividerIndex + 1) < m_subviewInfos.size()) {
        n.afterMin = m_subviewInfos[size_t(dividerIndex + 1)].minSize;
        n.afterMax = m_subviewInfos[size_t(dividerIndex + 1)].maxSize;
    }
    return n;
}

double MVNSSplitViewDelegate::constrainMinCoordinate(MVNSSplitView*, double proposed, int dividerIndex)
{
    return splitConstrainMinCoordinate(proposed, neighboursOf(dividerIndex));
}

double MVNSSplitViewDelegate::constrainMaxCoordinate(MVNSSplitView*, double proposed, int dividerIndex)
{
    return splitConstrainMaxCoordinate(proposed, neighboursOf(dividerIndex));
}

bool MVNSSplitViewDelegate::canCollapseSubview(MVNSSplitView*, QWidget* subview)
{
    const int index = m_splitView ? m_splitView->indexOf(subview) : -1;
    if (index < 0 || size_t(index) >= m_subviewInfos.size())
        return false;
    return m_subviewInfos[size_t(index)].canCollapse;
}

bool MVNSSplitViewDelegate::shouldCollapseSubview(MVNSSplitView*, QWidget* subview, int dividerIndex)
{
    const int registered = subviewIndexToCollapseForDoubleClickOnDividerAtIndex(dividerIndex);
    return registered < 0 || (m_splitView && m_splitView->indexOf(subview) == registered);
}

QRectF MVNSSplitViewDelegate::effectiveRect(MVNSSplitView* splitView, const QRectF& proposed, const QRectF& drawn, int dividerIndex)
{
    return m_effectiveRectHandler ? m_effectiveRectHandler(splitView, proposed, drawn, dividerIndex) : proposed;
}

QRectF MVNSSplitViewDelegate::additionalEffectiveRect(MVNSSplitView* splitView, int dividerIndex)
{
    return m_additionalRectHandler ? m_additionalRectHandler(splitView, dividerIndex) : QRectF();
}

QRectF MVNSSplitViewSimpleDelegate::effectiveRect(MVNSSplitView* splitView, const QRectF& proposed, const QRectF& drawn, int dividerIndex)
{
    return m_effectiveRectHandler ? m_effectiveRectHandler(splitView, proposed, drawn, dividerIndex) : proposed;
}

QRectF MVNSSplitViewSimpleDelegate::additionalEffectiveRect(MVNSSplitView* splitView, int dividerIndex)
{
    return m_additionalRectHandler ? m_additionalRectHandler(splitView, dividerIndex) : QRectF();
}

}  // namespace appkit
