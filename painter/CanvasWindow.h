#pragma once

#include <QRegion>
#include <QTimer>
#include <QWidget>

class CanvasView;

// A borderless window over one whole screen, above ordinary windows, holding the canvas view. It takes the
// mouse in drawing mode and lets every event through in pointer mode. Without a compositing manager its outline
// follows the drawn pixels, and in drawing mode it holds the pointer so strokes reach it outside that outline.
class CanvasWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWindowLevel = 102;

    // `frame` in Qt's global geometry.
    explicit CanvasWindow(const QRect& frame);
    ~CanvasWindow() override;

    CanvasView* canvasView() const { return m_canvasView; }
    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
    void setIgnoresMouseEvents(bool ignores);
    void showCanvas();
    void orderOut();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    bool isShaped() const;
    void updateShape();
    void updateGrab();

    CanvasView* m_canvasView = nullptr;
    bool m_ignoresMouseEvents = false;
    bool m_grabbing = false;
    // A grab fails until the window manager has mapped the window, and another client may hold one: retried.
    QTimer m_grabRetry;
    QRegion m_drawnRegion;
};
