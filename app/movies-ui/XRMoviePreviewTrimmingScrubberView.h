#pragma once

#include "app/movies-ui/XRMoviePreviewScrubberView.h"
#include "app/movies-ui/XRTrimmingGeometry.h"

#include <QWidget>

// The trimming bar: the whole recording with two yellow handles around the kept part and a playhead inside it.
// Dragging a handle moves that end (a click beside the kept part grabs the nearer handle without a jump),
// dragging inside it scrubs; Shift drags ten times finer from where it was pressed. Times are seconds of the
// recording's own timeline.
class XRMoviePreviewTrimmingScrubberView : public QWidget
{
    Q_OBJECT
public:
    explicit XRMoviePreviewTrimmingScrubberView(QWidget* parent = nullptr);

    double duration() const { return m_duration; }
    void setDuration(double seconds);
    double currentMovieTime() const { return m_currentMovieTime; }
    void setCurrentMovieTime(double seconds);
    double trimStartTime() const { return m_trimStartTime; }
    void setTrimStartTime(double seconds);
    double trimEndTime() const { return m_trimEndTime; }
    void setTrimEndTime(double seconds);
    int draggingPart() const { return m_draggingPart; }

    // The bar in its own y-up coordinates (its bounds are the widget's).
    XRTrimmingGeometry geometry() const;
    // Widget (y-down) rectangles for tests and accessibility.
    QRect startHandleRectInWidget() const;
    QRect endHandleRectInWidget() const;
    QRect playheadRectInWidget() const;

    // Assistive technologies: ±10 s on a handle, clamped so the start never passes the end.
    void setAccessibilityValue(bool startHandle, double value);

    QSize sizeHint() const override { return QSize(400, 24); }

signals:
    void scrubberDidSetCurrentTime(double seconds);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void handleDrag(double pointerX, Qt::KeyboardModifiers modifiers);
    void updateFloatingTime();

    double m_duration = 0;
    double m_currentMovieTime = 0;
    double m_trimStartTime = 0;
    double m_trimEndTime = 0;
    int m_draggingPart = XRTrimmingGeometry::None;
    double m_grabOffset = 0;
    bool m_fineMode = false;
    double m_fineAnchor = 0;
    double m_lastPointerX = 0;
    XRFloatingTimecode m_floating;
};
