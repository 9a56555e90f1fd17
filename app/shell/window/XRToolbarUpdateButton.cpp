#include "app/shell/window/XRToolbarUpdateButton.h"

#include "app/shell/support/XRShellStrings.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

constexpr int kIconPoints = 20;

QIcon iconFrom(int tenths, const QColor& fill)
{
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        QImage image = XRToolbarUpdateButton::downloadImage(tenths, ratio);
        if (fill.isValid()) {
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), fill);
        }
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace

XRToolbarUpdateButton::XRToolbarUpdateButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setIconSize(QSize(kIconPoints, kIconPoints));
    setToolTip(shellString(QStringLiteral("Updates")));
    setIcon(iconFrom(10, QColor()));
}

XRToolbarUpdateButton::~XRToolbarUpdateButton() = default;

QImage XRToolbarUpdateButton::downloadImage(int tenths, qreal devicePixelRatio)
{
    const int side = qRound(kIconPoints * devicePixelRatio);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x50, 0x50, 0x50);

    // A downward arrow into a tray; the arrow fills from the bottom by the level.
    QPainterPath arrow;
    arrow.moveTo(7.5, 2);
    arrow.lineTo(12.5, 2);
    arrow.lineTo(12.5, 9);
    arrow.lineTo(16, 9);
    arrow.lineTo(10, 15);
    arrow.lineTo(4, 9);
    arrow.lineTo(7.5, 9);
    arrow.closeSubpath();
    const qreal level = std::clamp(tenths, 0, 10) / 10.0;
    const QRectF bounds = arrow.boundingRect();
    painter.save();
    painter.setClipRect(QRectF(bounds.left(), bounds.bottom() - bounds.height() * level, bounds.width(),
                               bounds.height() * level));
    painter.fillPath(arrow, ink);
    painter.restore();
    painter.setPen(QPen(ink, 1.2));
    painter.drawPath(arrow);
    painter.drawPolyline(QPolygonF({QPointF(2.5, 13), QPointF(2.5, 17.5), QPointF(17.5, 17.5), QPointF(17.5, 13)}));
    return image;
}

void XRToolbarUpdateButton::loadImages()
{
    if (m_imagesLoaded)
        return;
    for (int tenths = 0; tenths <= 10; ++tenths)
        m_images[tenths] = iconFrom(tenths, QColor());
    m_imagesLoaded = true;
}

void XRToolbarUpdateButton::showImage(int image)
{
    m_shownImage = image;
    if (image == kFilledImage)
        setIcon(iconFrom(10, QColor(0x28, 0xa7, 0x45)));
    else
        setIcon(m_images[image]);
}

void XRToolbarUpdateButton::setChecking(bool checking)
{
    m_checking = checking;
    setAutoRaise(true);
    if (checking) {
        loadImages();
        setToolTip(shellString(QStringLiteral("Checking for Updates")));
        showImage(0);
        startCycling();
    } else {
        stopCycling();
        setToolTip(shellString(QStringLiteral("Update Available")));
        showImage(kFilledImage);
    }
}

void XRToolbarUpdateButton::startCycling()
{
    if (isHidden() || !m_checking) {
        stopCycling();
        return;
    }
    stopCycling();
    m_timer = new QTimer(this);
    m_timer->setInterval(kTickIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &XRToolbarUpdateButton::cycle);
    m_timer->start();
}

void XRToolbarUpdateButton::stopCycling()
{
    delete m_timer;
    m_timer = nullptr;
}

bool XRToolbarUpdateButton::isCycling() const
{
    return m_timer != nullptr;
}

void XRToolbarUpdateButton::cycle()
{
    // Counted before use and never reset, so a later check goes on from where the last one stopped.
    m_cycle = (m_cycle + 1) % kCycleLength;
    loadImages();
    if (m_cycle <= 10)
        showImage(static_cast<int>(m_cycle));
    else if (m_cycle >= 21 && m_cycle <= 30)
        showImage(static_cast<int>(30 - m_cycle));
}

void XRToolbarUpdateButton::setVisible(bool visible)
{
    QToolButton::setVisible(visible);
    startCycling();
}

void XRToolbarUpdateButton::changeEvent(QEvent* event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        startCycling();
}
