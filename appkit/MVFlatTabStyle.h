#pragma once

#include "appkit/MVTabStyle.h"
#include "foundation/GradientAdditions.h"

#include <QColor>
#include <QPalette>

// The tab style every bar starts with: plain grey gradients and one-point separators in a light and a dark
// palette, with a look for active windows (main or key) and one for the others. Main thread only.

namespace appkit {

class MVFlatTabStyle : public MVTabStyle
{
public:
    // One palette's colours; gradients run from the first colour to the second.
    struct Colors
    {
        Gradient activeTabGradient;
        Gradient inactiveTabGradient;
        Gradient hoveredTabGradient;
        Gradient backgroundGradient;
        QColor activeTabCloseButtonBackgroundColor;
        QColor activeTabCloseButtonBackgroundClickedColor;
        QColor inactiveTabCloseButtonBackgroundColor;
        QColor inactiveTabCloseButtonBackgroundClickedColor;
        QColor bordersColor;
        QColor bottomBorderColor;
    };
    // The active-window (AW) and inactive-window (IW) colours of the light or dark palette.
    static Colors colorsFor(bool dark, bool activeWindow);

    MVFlatTabStyle();

    bool isDark() const { return m_isDark; }
    // Loads the palette that matches the application's darkness now.
    void updateColors();
    void updateColors(bool dark);

    double leftMarginForTabBar() const override { return 0.0; }
    double rightMarginForTabBar() const override { return 26.0; }
    double overflowButtonWidth() const override { return 24.0; }
    QRectF overflowButtonFrame(const QRectF& barFrame) const override;
    QRectF addTabButtonFrame(const QRectF& barFrame) const override;
    QRectF titleRectForTabCell(MVTabBarCell* cell) const override;
    QRectF closeButtonRectForTabCell(MVTabBarCell* cell) const override;
    QRectF progressIndicatorRectForTabCell(MVTabBarCell* cell) const override;
    TabTitle attributedStringValueForTabCell(MVTabBarCell* cell) override;
    void drawTabCell(MVTabBarCell* cell, MVTabBarControl* bar, QPainter& painter) override;
    void drawTabCellInterior(MVTabBarCell* cell, MVTabBarControl* bar, QPainter& painter) override;
    void drawTabBar(MVTabBarControl* bar, QPainter& painter, const QRectF& dirtyRect) override;
    void drawAddTabButton(MVTabBarControl* bar, MVTabBarAddTabButton* button, QPainter& painter,
                          const QRectF& dirtyRect) override;
    bool drawOverflowButton(MVTabBarControl* bar, MVTabBarOverflowButton* button, QPainter& painter,
                            const QRectF& dirtyRect) override;
    QImage pulledImageForTabCell(MVTabBarCell* cell) override;

private:
    struct TitleAttributes
    {
        QFont font;
        QColor selected;
        QColor unselected;
    };
    const Colors& colors(const MVTabBarControl* bar) const;
    // Built from the bar's palette, and again whenever that palette's text colour or darkness changes.
    const TitleAttributes& titleAttributes(const MVTabBarControl* bar);
    void drawTitle(MVTabBarCell* cell, QPainter& painter, const QRectF& titleRect, double shownHeight);

    Colors m_active;
    Colors m_inactive;
    bool m_isDark = false;
    TitleAttributes m_titleAttributes;
    QColor m_titleAttributesText;
    bool m_titleAttributesDark = false;
    bool m_haveTitleAttributes = false;
};

}  // namespace appkit
