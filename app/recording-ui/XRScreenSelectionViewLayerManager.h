#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

#include <cstdint>

class QPainter;

// Draws one selection view: the frozen picture dimmed, the selected area undimmed inside an accent border, the
// eight handles, the corner marks of a full-screen selection, the info box, the pulsing frame of the window under
// the pointer, and on a screen that is not chosen the label "Click to Record this Screen" over a blurred patch.
// Model rectangles are the view's points, y up from its lower left; drawn sizes are the view's own (logical)
// pixels, so the handles, the border and the texts keep their size at every scale. Main thread only.
class XRScreenSelectionViewLayerManager
{
public:
    static constexpr double kBorderWidth = 6.0;
    static constexpr double kGrabHandleSize = 20.0;
    static constexpr double kNotChosenLabelWidth = 340.0;
    static constexpr double kNotChosenLabelHeight = 80.0;
    static constexpr int kLabelBlurRadius = 6;

    // `boundsSize` in points; `devicePixelRatio` points per drawn pixel.
    void setGeometry(QSizeF boundsSize, double devicePixelRatio);
    void setBackgroundImage(const QImage& image);
    const QImage& backgroundImage() const { return m_background; }

    void setSelectionRect(const QRectF& rect, bool isFullScreen);
    QRectF selectionRect() const { return m_selection; }
    bool isFullScreen() const { return m_isFullScreen; }
    void setIsChosen(bool chosen) { m_isChosen = chosen; }
    bool isChosen() const { return m_isChosen; }
    void setHighlightIsNotChosen(bool pressed) { m_labelPressed = pressed; }
    void setSelectionHidden(bool hidden) { m_selectionHidden = hidden; }

    // Empty for none.
    void setHighlightedWindowRect(const QRectF& rect) { m_highlight = rect; }
    // Where the control window lies over this view (model numbers; empty for none): the info box keeps clear.
    void setCoveredRect(const QRectF& rect) { m_covered = rect; }
    QRectF coveredRect() const { return m_covered; }
    QRectF highlightedWindowRect() const { return m_highlight; }
    void hideWindowHighlighting() { m_hidingHighlight = true; }
    void showWindowHighlighting() { m_hidingHighlight = false; }
    bool isWindowHighlightShown() const { return m_isChosen && !m_hidingHighlight && !m_highlight.isEmpty(); }
    // 0.4 to 0.9 and back every 0.75 s, eased, at `nowMs` on the animation clock.
    static double highlightOpacityAt(qint64 nowMs);

    // The 20 × 20 square (in drawn pixels) a handle is grabbed by, in points.
    QRectF rectForGrabHandle(std::uint32_t handle) const;

    // The info box's frame in points, from its texts' measured size.
    QRectF infoBoxRect() const;
    // The drawn area (in the view's logical pixels) a selection occupies with its border, handles and info box.
    QRectF dirtyRectForSelection() const;
    QRectF dirtyRectForHighlight() const;
    QRectF notChosenLabelRect() const;

    void paint(QPainter& painter, const QRectF& exposed, double highlightOpacity) const;

    // Model (points, y up) to drawn (logical, y down) and back.
    QRectF toDrawn(const QRectF& model) const;
    QPointF toModel(QPointF drawn) const;

    static QColor accentColor();

private:
    void paintInfoBox(QPainter& painter) const;
    void paintNotChosenLabel(QPainter& painter) const;
    void updateBlurredLabelPatch();

    QSizeF m_bounds;
    double m_ratio = 1.0;
    QImage m_background;
    QImage m_blurredLabelPatch;
    QRectF m_selection;
    QRectF m_covered;
    QRectF m_highlight;
    bool m_isFullScreen = false;
    bool m_isChosen = false;
    bool m_labelPressed = false;
    bool m_hidingHighlight = false;
    bool m_selectionHidden = false;
};
