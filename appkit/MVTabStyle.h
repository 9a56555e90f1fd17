#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

// What a tab bar shows is drawn by its style, which also gives every margin and rectangle the bar lays out and
// hit-tests with. Every method is required. Rectangles are in the bar's coordinates (origin at the top left) and
// come from a tab's shown rectangle, so the pieces of a sliding tab move with it. Main thread only.

namespace appkit {

class MVTabBarAddTabButton;
class MVTabBarCell;
class MVTabBarControl;
class MVTabBarOverflowButton;

// A tab's title as drawn: text with its font, colour and optional shadow, centred and cut at its head when too
// long, an optional 16-point picture before it.
struct TabTitle
{
    struct Shadow
    {
        QColor color;
        QPointF offset;  // in the bar's coordinates: y down
        double blurRadius = 0.0;
    };

    QString text;
    QFont font;
    QColor foreground;
    std::optional<Shadow> shadow;
    QImage image;

    bool isNull() const { return text.isNull() && image.isNull(); }
    // The title's size on one line, the picture and its two spaces included.
    QSizeF size() const;
    void draw(QPainter& painter, const QRectF& rect) const;
};

class MVTabStyle
{
public:
    virtual ~MVTabStyle() = default;

    virtual double leftMarginForTabBar() const = 0;
    virtual double rightMarginForTabBar() const = 0;
    virtual double overflowButtonWidth() const = 0;
    virtual QRectF overflowButtonFrame(const QRectF& barFrame) const = 0;
    virtual QRectF addTabButtonFrame(const QRectF& barFrame) const = 0;
    virtual QRectF titleRectForTabCell(MVTabBarCell* cell) const = 0;
    virtual QRectF closeButtonRectForTabCell(MVTabBarCell* cell) const = 0;
    virtual QRectF progressIndicatorRectForTabCell(MVTabBarCell* cell) const = 0;
    virtual TabTitle attributedStringValueForTabCell(MVTabBarCell* cell) = 0;
    virtual void drawTabCell(MVTabBarCell* cell, MVTabBarControl* bar, QPainter& painter) = 0;
    virtual void drawTabCellInterior(MVTabBarCell* cell, MVTabBarControl* bar, QPainter& painter) = 0;
    virtual void drawTabBar(MVTabBarControl* bar, QPainter& painter, const QRectF& dirtyRect) = 0;
    virtual void drawAddTabButton(MVTabBarControl* bar, MVTabBarAddTabButton* button, QPainter& painter,
                                  const QRectF& dirtyRect) = 0;
    // False lets the button draw its platform look instead.
    virtual bool drawOverflowButton(MVTabBarControl* bar, MVTabBarOverflowButton* button, QPainter& painter,
                                    const QRectF& dirtyRect) = 0;
    virtual QImage pulledImageForTabCell(MVTabBarCell* cell) = 0;
};

// Shared by the kit's styles.
namespace tabstyle {

// The bar's window is main or key: it is the active window.
bool isWindowActive(const MVTabBarControl* bar);
// The platform's "stop" and "add" template pictures: a cross and a plus in `color`, `size` points square.
void drawStopTemplate(QPainter& painter, const QRectF& rect, const QColor& color);
void drawAddTemplate(QPainter& painter, const QRectF& rect, const QColor& color);
// The title centred vertically at `y`, `h` points high, as both styles lay it out.
QRectF titleRectAt(const QRectF& titleRect, double y, double height);
// Draws the tabs that show within the bar through `style`, the selected one last so that it lies over its
// neighbours while tabs slide.
void drawTabCells(MVTabStyle& style, MVTabBarControl* bar, QPainter& painter);
// The tab's title text: its own, or while the pointer is over it the bar's alternate title when there is one.
QString titleText(MVTabBarCell* cell, MVTabBarControl* bar);
// Paints the tab's spinner where `style` puts it, unless it is hidden or already shown as a child widget.
void drawProgressIndicator(const MVTabStyle& style, MVTabBarCell* cell, QPainter& painter);
// A transparent picture of a pulled tab's size (rounded up, at least one point each way) to draw it into.
QImage pulledTabCanvas(const QRectF& frame);

}  // namespace tabstyle

}  // namespace appkit
