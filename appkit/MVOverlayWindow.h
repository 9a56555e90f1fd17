#pragma once

#include "appkit/AnimationClock.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace appkit {


// A borderless, transparent window that floats above ordinary windows, for drawing over the screen. It does not
// take the keyboard focus (showing it leaves the active window active) until told it may.
class MVOverlayWindow : public QWidget
{
    Q_OBJECT
public:
    // The level the window asks for: above pop-up menus, as far as the window manager allows.
    static constexpr int kWindowLevel = 102;

    explicit MVOverlayWindow(QWidget* parent = nullptr);
    // A new overlay window at `contentRect` (Qt global geometry); the caller owns it.
    static MVOverlayWindow* overlayWindowWithContentRect(const QRect& contentRect);

    bool canBecomeKeyWindow() const { return m_canBecomeKeyWindow; }
    void setCanBecomeKeyWindow(bool can);
    bool canBecomeMainWindow() const { return m_canBecomeMainWindow; }
    void setCanBecomeMainWindow(bool can) { m_canBecomeMainWindow = can; }
    int windowLevel() const { return kWindowLevel; }

private:
    bool m_canBecomeKeyWindow = false;
    bool m_canBecomeMainWindow = false;
};

// Shows a snapshot scaled into its bounds, replacing what is below.
class MVZoomableWindowView : public QWidget
{
    Q_OBJECT
public:
    explicit MVZoomableWindowView(QWidget* parent = nullptr);
    void setImage(const QImage& image) { m_image = image; }
    QImage image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
};

// A window that grows out of a point into its frame and shrinks back into a point, showing a snapshot of itself
// while it moves. Frames are in screen coordinates (y up). Zooms block until done; one asked for during a zoom
// is ignored. Main thread only.
class MVZoomableWindow : public QWidget
{
    Q_OBJECT
public:
    explicit MVZoomableWindow(QWidget* parent = nullptr);

    void setContentView(QWidget* content);
    QWidget* contentView() const { return m_content; }

    double zoomInDuration() const { return m_zoomInDuration; }
    void setZoomInDuration(double seconds) { m_zoomInDuration = seconds; }
    double zoomOutDuration() const { return m_zoomOutDuration; }
    void setZoomOutDuration(double seconds) { m_zoomOutDuration = seconds; }
    bool overshootsWhenZoomingIn() const { return m_overshoots; }
    void setOvershootsWhenZoomingIn(bool overshoots) { m_overshoots = overshoots; }
    int zoomsFrom() const { return m_zoomsFrom; }
    void setZoomsFrom(int zoomsFrom) { m_zoomsFrom = zoomsFrom; }
    bool isZooming() const { return m_zooming; }
    void setAnimationClock(AnimationClock* clock) { m_clock = clock; }

    void zoomInFrom(QPointF point, const QRectF& frame);
    void zoomOutFrom(const QRectF& frame, QPointF point);

    // The frame a zoom in overshoots to: 20 points wider and higher, standing 10 out on every side when zoomsFrom
    // is 1, else 20 out at the right and the top.
    static QRectF overshootFrame(const QRectF& target, int zoomsFrom);

private:
    bool takeSnapshot(const QRectF& frame);
    void showSnapshot();
    void restoreContent();
    void animate(const QRectF& from, const QRectF& to, double seconds, int curve);

    QPointer<QWidget> m_content;
    MVZoomableWindowView* m_imageView = nullptr;
    QImage m_snapshot;
    QPointer<AnimationClock> m_clock;
    double m_zoomInDuration = 0.0;
    double m_zoomOutDuration = 0.0;
    bool m_overshoots = false;
    int m_zoomsFrom = 0;
    bool m_zooming = false;
};

}  // namespace appkit
