#pragma once

#include <QProxyStyle>

// The suite's widget style: Fusion, with the few things Fusion gets wrong for us mended.
// - On a dark palette Fusion outlines check boxes and radio buttons in a shade of the window colour that is as dark
//   as their fill, so an unchecked box vanishes; they get an edge that reads on the window.
// - A tool button whose menu opens on a click draws its arrow over the end of its text and reserves no room for it;
//   it gets the arrow's room beside the text and the arrow in it, centred on the text. A tool button that opens a
//   popover of its own instead of a menu asks for the same arrow with the property named by kPopUpArrowProperty.
// Main thread only, like every style.
class MVKitStyle : public QProxyStyle
{
public:
    // A bool property of a tool button: draw it as a pop-up button though it has no menu.
    static constexpr const char* kPopUpArrowProperty = "mvPopUpArrow";

    // Over Fusion, or over `base` when given (the style takes it).
    explicit MVKitStyle(QStyle* base = nullptr);

    // The edge a check box or radio button gets on `palette`, or an invalid colour where Fusion's own edge reads.
    static QColor indicatorEdgeColor(const QPalette& palette, bool enabled);
    // The width a tool button's arrow takes beside its text, at the style's metrics.
    int menuArrowRoom(const QStyleOption* option, const QWidget* widget) const;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
};
