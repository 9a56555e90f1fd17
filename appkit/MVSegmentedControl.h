#pragma once

#include "appkit/MVSegmentedCell.h"
#include "appkit/MVSegmentedStyles.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <set>
#include <utility>
#include <vector>

// A segmented control drawn by one of six styles: an ordered list of segments, a selection under one of four
// tracking modes, mouse tracking that sends each segment's action with the segment as sender, side-by-side layout
// and a tool tip per segment. Its geometry counts y upwards from the bottom (segment frames, the style's
// drawing). The control and its segments archive with the keys "tag", "style", "trackingMode", "segments" and
// "selectedSegments". Main thread only.

namespace appkit {

class MVSegmentedControl : public QWidget
{
    Q_OBJECT
public:
    // 0 select one, 1 select any, 2 momentary, 3 select any but at least one.
    enum TrackingMode { SelectOne = 0, SelectAny = 1, Momentary = 2, SelectAnyAtLeastOne = 3 };

    // Style 3, tracking mode 0, two segments 40 points wide with empty titles.
    explicit MVSegmentedControl(QWidget* parent = nullptr);
    ~MVSegmentedControl() override;

    int style() const { return m_style; }
    // 0 to 6; any other number ends the program ("Unknown style").
    void setStyle(int style);
    MVSegmentedStyleDelegate* styleDelegate() const { return m_styleDelegate.get(); }
    int trackingMode() const { return m_trackingMode; }
    void setTrackingMode(int mode);

    QObject* target() const { return m_target; }
    void setTarget(QObject* target);
    QByteArray action() const { return m_action; }
    void setAction(const QByteArray& action);
    qint64 tag() const { return m_tag; }
    void setTag(qint64 tag) { m_tag = tag; }

    int segmentCount() const { return static_cast<int>(m_segments.size()); }
    void setSegmentCount(int count);
    MVSegmentedCell* segmentAtIndex(int index) const;
    // -1 when the segment is not held.
    int indexOfSegment(const MVSegmentedCell* segment) const;
    int indexOfSegmentWithTag(qint64 tag) const;
    QList<MVSegmentedCell*> segments() const;

    void setSelectedSegment(int index);
    void setSelected(bool selected, int index);
    bool isSelectedForSegment(int index) const { return m_selectedSegments.count(index) != 0; }
    // The lowest selected index, -1 when none is selected.
    int selectedSegment() const { return m_selectedSegments.empty() ? -1 : *m_selectedSegments.begin(); }
    std::set<int> selectedSegments() const { return m_selectedSegments; }
    bool selectSegmentWithTag(qint64 tag);

    void setTarget(QObject* target, int segment);
    void setAction(const QByteArray& action, int segment);
    void setMenu(QMenu* menu, int segment);
    void setTag(qint64 tag, int segment);
    void setIdentifier(const QVariant& identifier, int segment);
    void setWidth(double width, int segment);
    void setImage(const platform::Image& image, int segment);
    void setTitle(const QString& title, int segment);
    void setEnabled(bool enabled, int segment);
    void setToolTip(const QString& toolTip, int segment);
    // The segment's own target and action, else the control's.
    QObject* targetForSegment(int segment) const;
    QByteArray actionForSegment(int segment) const;
    double widthForSegment(int segment) const;
    platform::Image imageForSegment(int segment) const;
    QString titleForSegment(int segment) const;
    bool isEnabledForSegment(int segment) const;
    QMenu* menuForSegment(int segment) const;
    QString toolTipForSegment(int segment) const;
    qint64 tagForSegment(int segment) const;
    QVariant identifierForSegment(int segment) const;

    void makeNextSegmentKey() {}
    void makePreviousSegmentKey() {}

    bool autoresizes() const;
    bool needsLayout() const { return m_needsLayout; }
    void setNeedsLayout(bool needsLayout);
    void layoutSegments();
    double intrinsicWidth() const;
    QSize sizeHint() const override;
    void sizeToFit();
    QSizeF desiredSize() const;

    // Tool-tip rectangles, registered by layout: the segment under a point, and its text ("" for a segment the
    // control no longer holds).
    void removeAllToolTips() { m_toolTipRects.clear(); }
    void addToolTipRect(const QRectF& rect, MVSegmentedCell* segment);
    QString stringForToolTip(const MVSegmentedCell* segment) const;

    // The first segment whose frame holds the point (y up), or null.
    MVSegmentedCell* segmentAtPoint(QPointF point) const;
    // Position of the segment at `index` among `count`: -1 first (or only), 1 last, 0 between.
    static int positionOfSegment(int index, int count);

    // Archives of the control, and a control made from one (null with *error when the archive is unreadable).
    QByteArray archivedData(platform::Error* error) const;
    static std::unique_ptr<MVSegmentedControl> unarchived(const QByteArray& data, platform::Error* error);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class SegmentedControlCoding;
    struct DecodedState;
    explicit MVSegmentedControl(const DecodedState& state);

    bool allowsMultipleSelection() const { return m_trackingMode == SelectAny || m_trackingMode == SelectAnyAtLeastOne; }
    bool silentlyDeselectAllSegments();
    int indexOfFirstEnabledSegment() const;
    void checkSegmentSelection();
    void select(int index);
    void deselect(int index);
    std::shared_ptr<MVSegmentedCell> newSegment();
    QPointF yUp(QPointF qtPoint) const { return QPointF(qtPoint.x(), height() - qtPoint.y()); }
    void drawSegments(QPainter& painter, const QRectF& rect);

    std::unique_ptr<MVSegmentedStyleDelegate> m_styleDelegate;
    int m_style = 3;
    QPointer<QObject> m_target;
    QByteArray m_action;
    qint64 m_tag = 0;
    std::vector<std::shared_ptr<MVSegmentedCell>> m_segments;
    std::set<int> m_selectedSegments;
    int m_trackingMode = SelectOne;
    bool m_needsLayout = true;
    bool m_isDeselectingOtherSegments = false;
    QPointer<MVSegmentedCell> m_mouseDownSegment;
    std::vector<std::pair<QRectF, QPointer<MVSegmentedCell>>> m_toolTipRects;
};

}  // namespace appkit
