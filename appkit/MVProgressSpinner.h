#pragma once

#include <QTimer>
#include <QWidget>

// A small spinning progress indicator: twelve spokes turning while it animates, still (but shown) when stopped.
// Main thread only.

namespace appkit {

class MVProgressSpinner : public QWidget
{
    Q_OBJECT
public:
    explicit MVProgressSpinner(QWidget* parent = nullptr);

    bool isAnimating() const { return m_timer.isActive(); }
    void setAnimating(bool animating);
    // Draws the spinner at `rect` of another painter, as a picture of this one.
    void paintSpinner(QPainter& painter, const QRectF& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_step = 0;
};

}  // namespace appkit
