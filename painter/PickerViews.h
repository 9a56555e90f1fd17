#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <array>
#include <functional>

// The palette's two pickers: items in a row, a faint ring under the pointer, a bright ring on the selection, and
// the action sent on release. Item frames are y up from the view's bottom left. Main thread only.
class PickerView : public QWidget
{
    Q_OBJECT
public:
    // The index of the last item whose frame holds `point` (y up), or -1.
    int itemAt(QPointF point) const;
    int hilightedIndex() const { return m_hilightedIndex; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }

protected:
    explicit PickerView(QSize size, QWidget* parent);
    virtual int itemCount() const = 0;
    virtual QRectF itemFrame(int index) const = 0;
    virtual int selectedIndex() const = 0;
    virtual void setSelectedIndex(int index) = 0;
    virtual void drawItem(QPainter& painter, int index, const QRectF& qtFrame) = 0;

    // The ring round item `index`: bright when selected, faint when under the pointer, none otherwise.
    void drawRing(QPainter& painter, int index, const QRectF& qtFrame);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointF modelPoint(QPointF qtPosition) const { return {qtPosition.x(), height() - qtPosition.y()}; }
    void hover(QPointF qtPosition);

    int m_hilightedIndex = -1;
    std::function<void()> m_action;
};

class BrushSizePickerView : public PickerView
{
    Q_OBJECT
public:
    static constexpr std::array<double, 3> sizes{2, 4, 8};

    explicit BrushSizePickerView(QWidget* parent = nullptr);
    int selectedSizeIndex() const { return m_selectedSizeIndex; }
    void setSelectedSizeIndex(int index);
    int hilightedSizeIndex() const { return hilightedIndex(); }
    static QRectF frameForSize(int index) { return {2.0 + 16 * index, 2, 14, 14}; }

protected:
    int itemCount() const override { return int(sizes.size()); }
    QRectF itemFrame(int index) const override { return frameForSize(index); }
    int selectedIndex() const override { return m_selectedSizeIndex; }
    void setSelectedIndex(int index) override { m_selectedSizeIndex = index; }
    void drawItem(QPainter& painter, int index, const QRectF& qtFrame) override;

private:
    int m_selectedSizeIndex = 1;
};

class ColorPickerView : public PickerView
{
    Q_OBJECT
public:
    static constexpr int numberOfColors = 8;
    static const std::array<QColor, numberOfColors>& colors();

    explicit ColorPickerView(QWidget* parent = nullptr);
    int selectedColorIndex() const { return m_selectedColorIndex; }
    void setSelectedColorIndex(int index);
    int hilightedColorIndex() const { return hilightedIndex(); }
    static QRectF frameForColor(int index) { return {2.0 + 18 * index, 2, 14, 14}; }

protected:
    int itemCount() const override { return numberOfColors; }
    QRectF itemFrame(int index) const override { return frameForColor(index); }
    int selectedIndex() const override { return m_selectedColorIndex; }
    void setSelectedIndex(int index) override { m_selectedColorIndex = index; }
    void drawItem(QPainter& painter, int index, const QRectF& qtFrame) override;

private:
    int m_selectedColorIndex = 0;
};
