#pragma once

#include "appkit/MVTabStyle.h"
#include "appkit/ResourceBundle.h"
#include "platform/Image.h"

#include <QHash>
#include <QStringList>

// The tab style of image pieces: a selected tab is a left cap, a tiled fill and a right cap; other tabs show only
// separators over the bar's fill. Pieces come in a set for the main window and one for other windows. Main
// thread only.

namespace appkit {

class MVTexturedTabStyle : public MVTabStyle
{
public:
    using Pieces = QHash<QString, platform::Image>;

    // The piece names, in loading order.
    static const QStringList& pieceNames();

    // Pieces from the kit's own pictures, or from another bundle's "MVTabBar_Textured_" pictures.
    explicit MVTexturedTabStyle(const ResourceBundle& bundle = kitBundle());

    const Pieces& activeWindowImages() const { return m_activeWindowImages; }
    const Pieces& inactiveWindowImages() const { return m_inactiveWindowImages; }
    // The set chosen at the last drawing of a bar or of one of its buttons; null before the first.
    const Pieces* currentImages() const { return m_currentImages; }

    double leftMarginForTabBar() const override { return 10.0; }
    double rightMarginForTabBar() const override { return 26.0; }
    double overflowButtonWidth() const override { return 20.0; }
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

    // Which caps a tab other than the selected one draws (the selected one draws both and its fill).
    struct Caps
    {
        bool left = false;
        bool right = false;
        bool operator==(const Caps&) const = default;
    };
    static Caps capsForTab(MVTabBarControl* bar, int index);

    // Tiles `image` across `rect` from its left edge; the last tile is squeezed, not cut.
    static void DrawTiledImage(QPainter& painter, const platform::Image& image, const QRectF& rect);

private:
    void loadImage(const ResourceBundle& bundle, const QString& name);
    void chooseImages(const MVTabBarControl* bar);
    platform::Image piece(const QString& name) const;
    void drawPiece(QPainter& painter, const QString& name, QPointF origin) const;
    void drawTitle(MVTabBarCell* cell, QPainter& painter, const QRectF& titleRect);

    Pieces m_activeWindowImages;
    Pieces m_inactiveWindowImages;
    const Pieces* m_currentImages = nullptr;
};

}  // namespace appkit
