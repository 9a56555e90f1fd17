#include "appkit/MVProgressSpinner.h"

#include <QPainter>

#include <cmath>

namespace appkit {

MVProgressSpinner::MVProgressSpinner(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(16, 16);
    m_timer.setInterval(1000 / 12);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void MVProgressSpinner::setAnimating(bool animating)
{
    if (animating == m_timer.isActive())
        return;
    if (animating)
        m_timer.start();
    else
        m_timer.stop();
    update();
}

void MVProgressSpinner::paintSpinner(QPainter& painter, const QRectF& rect) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center());
    const double radius = std::min(rect.width(), rect.height()) / 2.0;
    QColor ink = palette().color(QPalette::WindowText);
    for (int spoke = 0; spoke < 12; ++spoke) {
        // The spoke at the current step is darkest; the ones behind it fade.
        const int age = (m_step - spoke + 12) % 12;
        ink.setAlphaF(0.25 + 0.75 * (12 - age) / 12.0);
        painter.setPen(QPen(ink, radius / 5.0, Qt::SolidLine, Qt::RoundCap));
        const double angle = spoke * M_PI / 6.0;
        painter.drawLine(QPointF(std::sin(angle), -std::cos(angle)) * radius * 0.45,
                         QPointF(std::sin(angle), -std::cos(angle)) * radius * 0.9);
    }
    painter.restore();
}

void MVProgressSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintSpinner(painter, rect());
}

}  // namespace appkit
