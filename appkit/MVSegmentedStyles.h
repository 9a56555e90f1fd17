#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <memory>

class QPainter;

// The looks of MVSegmentedControl. The control owns one style object, made anew whenever its style number is set,
// and asks it to lay out and draw; a style keeps only its colours, gradients and images. Every rectangle here
// counts y upwards from the control's bottom, and the painter handed to the drawing calls is flipped to match,
// painting on an ARGB32 premultiplied layer (so plus-darker can be applied). Main thread only.

namespace appkit {

class MVSegmentedCell;
class MVSegmentedControl;

// A measured title: the text with the font and colour it is drawn in.
struct StyledTitle
{
    QString text;
    QFont font;
    QColor color;
    QSizeF size() const;
};

// Position of a segment: first (also a lone one), middle, last of two or more.
inline constexpr int kSegmentPositionFirst = -1;
inline constexpr int kSegmentPositionMiddle = 0;
inline constexpr int kSegmentPositionLast = 1;

class MVSegmentedStyleDelegate
{
public:
    virtual ~MVSegmentedStyleDelegate() = default;

    virtual bool autoresizes() const = 0;
    virtual void drawSegment(QPainter& painter, const MVSegmentedCell& segment, int position, const QRectF& frame,
                             const MVSegmentedControl& control) = 0;
    virtual QSizeF minimumSize() const = 0;

    // The optional parts of the protocol: the control calls each only when its implements…() says so.
    virtual bool implementsDesiredSizeOfControl() const { return false; }
    virtual QSizeF desiredSizeOfControl(const MVSegmentedControl&) const { return {}; }
    virtual bool implementsLayoutSegments() const { return false; }
    virtual void layoutSegments(const QList<MVSegmentedCell*>&, MVSegmentedControl&) {}
    virtual bool implementsDrawBackground() const { return false; }
    virtual void drawBackground(QPainter&, const QRectF&, const MVSegmentedControl&) {}
    virtual bool implementsDrawSegments() const { return false; }
    virtual void drawSegments(QPainter&, const QRectF&, MVSegmentedControl&) {}
    // The segment's measured title. Styles without a look of their own for titles measure in the system font of
    // 11 points, the size they draw at.
    virtual StyledTitle attributedStringForSegment(const MVSegmentedCell& segment, const MVSegmentedControl& control) const;
};

// The style object for a style number: 0 Aqua, 2 Metal, 3 small gray, 4 square gradient, 5 toolbar, 6 large flat;
// none for 1 (no such class). Any other number is a programming error: the assertion "Unknown style" ends the
// program.
std::unique_ptr<MVSegmentedStyleDelegate> createSegmentedStyle(int style);

// The toolbar style's width of a segment whose desired width is `desiredWidth`: that plus 20, but 80 when the sum
// is below 60.
double toolbarSegmentWidth(double desiredWidth);
// The large flat style's segment widths across `controlWidth`: floor(W ÷ n) each, the last taking the rest.
QList<double> largeFlatSegmentWidths(double controlWidth, int count);

}  // namespace appkit
