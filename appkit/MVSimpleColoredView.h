#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

#include <vector>

// A view that fills itself with a background colour, replacing what lies below (a translucent colour is not
// blended), and draws a one-point border inside its bounds on any chosen sides. Side bits count in the view's
// unflipped, y-up sense: 1 left, 2 bottom, 4 right, 8 top. No setter repaints: set before showing, or update().

namespace appkit {

inline constexpr unsigned kBorderSideLeft = 1;
inline constexpr unsigned kBorderSideBottom = 2;
inline constexpr unsigned kBorderSideRight = 4;
inline constexpr unsigned kBorderSideTop = 8;

class MVSimpleColoredView : public QWidget
{
    Q_OBJECT
public:
    explicit MVSimpleColoredView(QWidget* parent = nullptr);

    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color) { m_borderColor = color; }
    bool drawsBackground() const { return m_drawsBackground; }
    void setDrawsBackground(bool draws) { m_drawsBackground = draws; }
    bool drawsBorder() const { return m_drawsBorder; }
    void setDrawsBorder(bool draws) { m_drawsBorder = draws; }
    unsigned borderSides() const { return m_borderSides; }
    void setBorderSides(unsigned sides) { m_borderSides = sides; }

    // The border strips for a view of `size`, in Qt's y-down widget coordinates, in drawing order.
    static std::vector<QRect> borderRects(QSize size, unsigned sides);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_backgroundColor = QColor::fromRgbF(0.89f, 0.89f, 0.89f);
    QColor m_borderColor = QColor::fromRgbF(0.83f, 0.83f, 0.83f);
    bool m_drawsBackground = true;
    bool m_drawsBorder = true;
    unsigned m_borderSides = kBorderSideBottom | kBorderSideTop;
};

}  // namespace appkit
