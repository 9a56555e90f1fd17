#pragma once

#include <QHeaderView>
#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>

// The gray table header: its sections drawn with a gray gradient, lines and column separators (a blue look while
// pressed), bold titles with a light shadow, and the kit's sort indicators. Sorting is described as a list of sort
// descriptors, each naming a column's identifier (the model's header data under Qt::UserRole, else the column's
// number); a column shows its indicator when it is sorted and either leads the sort or is the selected column.
// Main thread only.

namespace appkit {

struct SortDescriptor
{
    QString key;
    bool ascending = true;
};

class MVGrayTableHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit MVGrayTableHeaderView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    QList<SortDescriptor> sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<SortDescriptor>& descriptors);
    QString columnIdentifier(int logicalIndex) const;

    struct SortIndicator
    {
        bool needed = false;
        int priority = 1;
        bool ascending = true;
    };
    // For the section drawn in `sectionRect`: whether its title makes room for an indicator, and the indicator's
    // priority (only 0 is drawn) and direction.
    SortIndicator sortIndicatorFor(const QRect& sectionRect) const;
    static QRectF sortIndicatorRectForBounds(const QRectF& bounds);
    // The section whose pressed look shows, -1 when none.
    int pressedSection() const { return m_pressedSection; }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void drawInterior(QPainter& painter, const QRect& frame, int logicalIndex) const;

    QList<SortDescriptor> m_sortDescriptors;
    int m_pressedSection = -1;
};

// The corner above a table's vertical scroller, matching the gray header.
class MVGrayTableCornerView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace appkit
