#pragma once

#include "app/movies-ui/XRTimecodeFormatter.h"

#include <QWidget>

class QLabel;

// The floating time above a playhead while it is dragged: a small dark plate of its own window, 8 points above
// the playhead.
class XRFloatingTimecode
{
public:
    XRFloatingTimecode();
    ~XRFloatingTimecode();
    // `playhead` in `view`'s coordinates.
    void show(QWidget* view, const QRect& playhead, double seconds);
    void hide();
    bool isShown() const;
    QWidget* window() const;

private:
    QLabel* m_label;
    XRTimecodeFormatter m_formatter{2};
};

// The horizontal scrubber of the preview controls: a thin track with a playhead; a click or a drag on it sets
// the time, reporting start, each time and stop, in that order.
class XRMoviePreviewScrubberView : public QWidget
{
    Q_OBJECT
public:
    explicit XRMoviePreviewScrubberView(QWidget* parent = nullptr);

    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds);
    double duration() const { return m_duration; }
    void setDuration(double seconds);

    // Y-down widget geometry of the parts (their y-up numbers are symmetric about the bar's middle).
    QRectF barRect() const { return QRectF(0, 0, width(), 20); }
    QRectF trackRect() const;
    QRectF playheadRect() const;
    double timeForX(double x) const;
    // ±10 s, as assistive technologies step a slider.
    void accessibilityIncrement();
    void accessibilityDecrement();
    bool isDragging() const { return m_dragging; }

    QSize sizeHint() const override { return QSize(300, 20); }

signals:
    void didStartDragging();
    void didSetCurrentTime(double seconds);
    void didStopDragging();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void scrubTo(double x);

    double m_currentTime = 0;
    double m_duration = 0;
    bool m_dragging = false;
    XRFloatingTimecode m_floating;
};
