#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QWidget>

#include <optional>

// What the canvas needs of the palette that drives it. All size changes go through it, so the size picker
// follows.
class CanvasViewDelegate
{
public:
    virtual ~CanvasViewDelegate() = default;
    virtual void selectToolSegment(int segment) = 0;
    virtual void decreaseBrushSize(double amount) = 0;
    virtual void increaseBrushSize(double amount) = 0;
    virtual void eraseCanvas() = 0;
};

// The drawing: a bitmap of one pixel per point the size of the view, painted with a round brush or cleared with
// a round eraser. Points of its model are y up from the bottom left, like every canvas of the suite. The bitmap
// is made off the main thread; until it arrives, strokes and erasing do nothing. Main thread only.
class CanvasView : public QWidget
{
    Q_OBJECT
public:
    enum class Tool { brush, eraser };
    static constexpr double minBrushSize = 2;
    static constexpr double maxBrushSize = 100;

    explicit CanvasView(QSize size, QWidget* parent = nullptr);
    ~CanvasView() override;

    bool hasBitmap() const { return !m_bitmap.isNull(); }
    const QImage& bitmap() const { return m_bitmap; }

    CanvasViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(CanvasViewDelegate* delegate) { m_delegate = delegate; }
    QColor brushColor() const { return m_brushColor; }
    void setBrushColor(const QColor& color) { m_brushColor = color; }
    double brushSize() const { return m_brushSize; }
    void setBrushSize(double size) { m_brushSize = size; }
    Tool tool() const { return m_tool; }
    void setTool(Tool tool) { m_tool = tool; }

    // A stroke at a point of the view, y up.
    void mouseDown(QPointF point);
    void mouseDragged(QPointF point);
    // Every pixel transparent.
    void eraseBitmap();
    // The brush cursor, shown only while the window takes the mouse.
    void resetCursorRects(bool takesMouseEvents);

    // The pixels at least half opaque within `rect` (view coordinates, y down), for windows that must be shaped
    // without a compositing manager.
    QRegion opaqueRegion(const QRect& rect) const;

signals:
    void bitmapReady();
    // The view coordinates (y down) whose pixels changed.
    void bitmapChanged(const QRect& rect);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void takeBitmap(const QImage& bitmap);
    QPointF viewPoint(QPointF qtPosition) const;
    void markDirty(const QRect& rect);

    QImage m_bitmap;
    CanvasViewDelegate* m_delegate = nullptr;
    std::optional<QPointF> m_lastPoint;
    QColor m_brushColor = QColor::fromRgbF(0, 1, 0, 1);
    double m_brushSize = 10;
    Tool m_tool = Tool::brush;
    QColor m_strokeColor;
    bool m_strokeErases = false;
};
