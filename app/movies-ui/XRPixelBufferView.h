#pragma once

#include "platform/PixelBuffer.h"

#include <QWidget>

#include <functional>
#include <mutex>

// Shows one video pixel buffer scaled to fill the widget. The buffer is wrapped in place (no copy) and drawn
// smoothly by QPainter; handing in the buffer already shown repaints nothing. An overlay painter draws on top
// (the preview's meter).
//
// setPixelBuffer() may come from any thread; painting is on the GUI thread.
class XRPixelBufferView : public QWidget
{
    Q_OBJECT
public:
    explicit XRPixelBufferView(QWidget* parent = nullptr);

    void setPixelBuffer(platform::PixelBufferRef buffer);
    platform::PixelBufferRef pixelBuffer() const;
    // How many times a new buffer asked for a repaint (for the views' tests).
    int displayRequests() const { return m_displayRequests; }

    void setOverlayPainter(std::function<void(QPainter&, const QRect&)> painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable std::mutex m_mutex;  // guards m_buffer
    platform::PixelBufferRef m_buffer;
    std::function<void(QPainter&, const QRect&)> m_overlay;
    int m_displayRequests = 0;
};
