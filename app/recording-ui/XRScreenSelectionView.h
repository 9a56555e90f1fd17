#pragma once

#include "app/recording-ui/XRScreenSelectionViewLayerManager.h"
#include "app/recording-ui/XRSelectionScreen.h"
#include "app/recording-ui/geometry/XRSelectionGeometry.h"
#include "appkit/Screenshots.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace appkit {
class MVAnimation;
}
class XRScreenSelectionView;

// The selection controller, as the views see it.
class XRScreenSelectionViewDelegate
{
public:
    virtual ~XRScreenSelectionViewDelegate() = default;
    // A view that is not chosen was clicked.
    virtual void screenSelectionViewAskedToBeChosen(XRScreenSelectionView* view) = 0;
    virtual void screenSelectionViewRectChanged(XRScreenSelectionView* view, const QRectF& rect) = 0;
    // Return or Enter (action 1) or Escape (action 0).
    virtual void screenSelectionViewDidEnd(XRScreenSelectionView* view, int action, const QRectF& rect) = 0;
};

// Covers one screen: the frozen picture, dimmed outside the selected area, where the user draws an area, moves
// it, drags its handles (Shift keeps the aspect, Alt resizes about the centre), clicks another application's
// window to take its frame (Shift adds it), double-clicks for the whole screen, nudges with the arrows and, from
// the context menu, fits another window onto the area. Rectangles are the screen's points, y up from its lower
// left corner. Only the chosen view draws; the others ask to be chosen when clicked. Main thread only.
class XRScreenSelectionView : public QWidget
{
    Q_OBJECT
public:
    explicit XRScreenSelectionView(const XRSelectionScreen& screen, QWidget* parent = nullptr);
    ~XRScreenSelectionView() override;

    XRScreenSelectionViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(XRScreenSelectionViewDelegate* delegate) { m_delegate = delegate; }
    const XRSelectionScreen& screen() const { return m_screen; }

    void setSelectionRect(const QRectF& rect, QSizeF aspect, std::int32_t sizing);
    QRectF selectionRect() const { return m_selectionRect; }
    QSizeF selectionAspect() const { return {m_selectionAspectWidth, m_selectionAspectHeight}; }
    std::int32_t selectionSizing() const { return m_selectionSizing; }
    // The view's bounds in points.
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_screen.frame.size()); }

    void setIsChosen(bool chosen);
    bool isChosen() const { return m_isChosen; }
    // The part of the view under the control window, in global Qt coordinates (empty for none).
    void setCoveringWindowGeometry(const QRect& globalGeometry);
    void hideSelection();
    void showSelectionWithAnimation();
    void stopAnimation();
    bool isAnimating() const;

    void setBackgroundImage(const QImage& image);
    QImage backgroundImage() const { return m_layerManager.backgroundImage(); }
    const XRScreenSelectionViewLayerManager& layerManager() const { return m_layerManager; }

    // Reads the window server's list again, leaving out this application's windows and any that is not
    // ordinary. Tests may give their own list reader.
    void recollectWindowInformation();
    void setWindowListReader(std::function<QList<appkit::WindowDescription>()> reader) { m_windowListReader = std::move(reader); }
    // The window under a point in global coordinates: its number (0 for none), frame (global) and owner.
    std::uint32_t windowUnderPoint(QPointF globalPoint, QRectF* bounds, std::int64_t* pid) const;
    std::uint32_t highlightedWindowID() const { return m_highlightedWindowID; }

    // Moves the window under the pointer onto the selection, then takes the picture and the window list again.
    void fitWindowToSelection(std::int64_t pid, std::uint32_t windowNumber);

    // View points (y up) of a position in the widget, rounded to whole points.
    QPointF modelPointFromWidget(QPointF widgetPoint) const;
    // The same for a pointer event, from the server's own device-pixel position where it agrees with the event's.
    QPointF modelPointFromEvent(const QPointF& widgetPoint) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setSelectionRectWithCurrentShape(const QRectF& rect);
    void press(QPointF point, bool commandHeld, int clickCount);
    void highlightWindowUnderMouse(std::optional<QPointF> modelPoint = std::nullopt);
    void updateCursor(QPointF modelPoint);
    void updatePulse();
    QPointF globalFromModel(QPointF point) const { return point + m_screen.frame.topLeft(); }

    XRSelectionScreen m_screen;
    XRScreenSelectionViewDelegate* m_delegate = nullptr;
    bool m_isChosen = false;
    QPointer<appkit::MVAnimation> m_selectionAnimation;
    QRectF m_selectionAnimatingToRect;
    QPointF m_initialPoint;
    QPointF m_lastPoint;
    bool m_mouseDraggedMinimumAmount = false;
    QElapsedTimer m_mouseDownTimer;
    bool m_mouseIsDragging = false;
    bool m_mouseDidDrag = false;
    int m_clickCount = 0;
    std::uint32_t m_grabbedHandle = 0;
    XRSelectionMode m_mode = XRSelectionModeNone;
    // The selection, its aspect and the press point when a handle drag began.
    QRectF m_resizeStartRect;
    double m_resizeAspect = 1.0;
    QPointF m_resizePressPoint;
    QRectF m_highlightedWindowRect;
    std::uint32_t m_highlightedWindowID = 0;
    QList<appkit::WindowDescription> m_windowInformation;
    std::function<QList<appkit::WindowDescription>()> m_windowListReader;
    QRectF m_selectionRect;
    float m_selectionAspectWidth = 16;
    float m_selectionAspectHeight = 9;
    std::int32_t m_selectionSizing = 0;
    XRScreenSelectionViewLayerManager m_layerManager;
    QTimer m_pulseTimer;
};
