#pragma once

#include <QRect>
#include <QRectF>
#include <QWidget>

#include <atomic>
#include <mutex>

// The frame around a recorded area: a dark ring with a soft shadow outside the area, the area itself clear. The
// ring and its shadow keep at least one physical pixel away from the area at every scale, so a recorded frame
// never holds a pixel of them. The rectangle may be set from any thread; everything else is main thread only.
class XRMovieBoundsView : public QWidget
{
    Q_OBJECT
public:
    // Room around the area, in points, for the ring and its shadow.
    static constexpr int kMarginPoints = 20;
    // The ring's width in points, and the clear gap between the area and the ring in physical pixels.
    static constexpr double kRingPoints = 2.0;
    static constexpr int kGapPixels = 1;

    // Where one side of the ring lies, in physical pixels outward from the area's edge: pixels [first, last].
    struct RingExtent {
        int first = 0;
        int last = 0;
    };
    static RingExtent ringExtent(double devicePixelRatio);

    explicit XRMovieBoundsView(QWidget* parent = nullptr);

    // Screen coordinates (y up, X pixels). Equal rectangles do nothing; off the main thread the rectangle is
    // stored and one queued update moves the window.
    void setScreenSelectionRect(const QRectF& rect);
    QRectF screenSelectionRect() const;

    // The area in root pixels as last applied to the window, and the window's root position it was drawn for.
    QRect rootArea() const { return m_rootArea; }
    QPoint drawnRootPosition() const { return m_windowRootPosition; }
    // Counts of applied moves and of moves that changed the window's size (for tests).
    int moveCount() const { return m_moveCount; }
    int resizeCount() const { return m_resizeCount; }

    // Applies the stored rectangle to the window now (main thread).
    void applyStoredRect();
    // Before the window is mapped: its shape, or under a compositing manager its opacity, keeps every pixel of
    // it out of sight until the first picture is drawn.
    void prepareToShow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateShape();

    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    QRectF m_rect;
    std::atomic<bool> m_updatePosted{false};

    // Main thread.
    QRectF m_appliedRect;
    QRect m_rootArea;
    QPoint m_windowRootPosition;
    QSize m_windowSize;
    double m_scale = 1.0;
    bool m_composited = false;
    bool m_shapePending = false;
    int m_moveCount = 0;
    int m_resizeCount = 0;
};
