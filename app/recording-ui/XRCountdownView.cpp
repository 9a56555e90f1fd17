#include "app/recording-ui/XRCountdownView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPaintEvent>
#include <QRadialGradient>

#include <cmath>

namespace {

constexpr double kArmWidth = 12;
constexpr double kRingWidth = 12;
constexpr double kCrosshairWidth = 8;
constexpr int kHintFontSize = 28;
// Below this the hint wraps rather than shrinking further, so it stays readable on the narrowest screens.
constexpr int kSmallestHintFontSize = 16;
constexpr int kHintPadding = 24;
constexpr int kHintTop = 40;
// The hint's box keeps this far from the screen's edges where it has to shrink.
constexpr int kHintMargin = 16;

QFont boldFont(int pixelSize)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, pixelSize));
    font.setBold(true);
    return font;
}

}  // namespace

XRCountdownView::XRCountdownView(std::function<double()> nowSeconds, bool composited, QWidget* parent)
    : QWidget(parent), m_nowSeconds(std::move(nowSeconds)), m_composited(composited)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_sweepTimer.setInterval(1000 / 30);
    connect(&m_sweepTimer, &QTimer::timeout, this, [this] { sweepTick(); });
}

void XRCountdownView::setStopHint(const QString& displayString)
{
    m_hint = displayString.isEmpty() ? QString() : QStringLiteral("Press %1 to Stop Recording").arg(displayString);
    layOutHint();
    updateMask();
    update();
}

void XRCountdownView::spinWithCount(int count)
{
    m_sweepStart = m_nowSeconds();
    m_count = count;
    m_armVisible = true;
    m_sweepTimer.start();
    sweepTick();
}

void XRCountdownView::stopSpinning()
{
    m_sweepTimer.stop();
    const QRect arm = armRect(m_armAngle);
    m_armVisible = false;
    updateMask();
    update(arm);
}

void XRCountdownView::sweepTick()
{
    const double elapsed = m_nowSeconds() - m_sweepStart;
    if (elapsed > 1.0)
        m_sweepTimer.stop();
    const QRect before = armRect(m_armAngle);
    // Starts pointing up and turns clockwise once a second.
    m_armAngle = M_PI / 2 - 2 * M_PI * std::min(elapsed, 1.0);
    const QString text = m_count >= 1 && m_count <= 5 ? QString::number(m_count) : QString();
    const bool textChanged = text != m_countText;
    m_countText = text;
    updateMask();
    const QRect after = armRect(m_armAngle);
    update(textChanged ? QRegion(before) | QRegion(after) | QRegion(countRect()) : QRegion(before) | QRegion(after));
}

QPainterPath XRCountdownView::armPath(double angle) const
{
    const QPointF centre = QRectF(rect()).center();
    // y down on screen: an angle counted up from the x axis turns the other way.
    const QPointF end = centre + QPointF(std::cos(angle), -std::sin(angle)) * (width() / 2.0);
    QPainterPath line;
    line.moveTo(centre);
    line.lineTo(end);
    QPainterPathStroker stroker;
    stroker.setWidth(kArmWidth);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(line);
}

QRect XRCountdownView::armRect(double angle) const
{
    return armPath(angle).boundingRect().toAlignedRect().adjusted(-2, -2, 2, 2);
}

QRect XRCountdownView::countRect() const
{
    const int side = int(std::lround(height() * 0.2));
    return QRect(width() / 2 - side / 2, height() / 2 - side / 2, side, side);
}

void XRCountdownView::layOutHint()
{
    m_hintRect = {};
    m_hintWraps = false;
    if (m_hint.isEmpty())
        return;
    // The text's size plus the padding, on one line in the bold 28-point font where the view is wide enough; on a
    // narrower screen (640 points and less) that box would run past both edges and cut the text off.
    const int available = std::max(1, width() - 2 * kHintMargin - kHintPadding);
    int size = kHintFontSize;
    QSize text = QFontMetrics(boldFont(size)).size(Qt::TextSingleLine, m_hint);
    while (text.width() > available && size > kSmallestHintFontSize)
        text = QFontMetrics(boldFont(--size)).size(Qt::TextSingleLine, m_hint);
    m_hintFont = boldFont(size);
    if (text.width() > available) {
        m_hintWraps = true;
        text = QFontMetrics(m_hintFont)
                   .boundingRect(QRect(0, 0, available, 100000), Qt::AlignHCenter | Qt::TextWordWrap, m_hint)
                   .size();
    }
    const QSize box = text + QSize(kHintPadding, kHintPadding);
    m_hintRect = QRect(width() / 2 - box.width() / 2, kHintTop, box.width(), box.height());
}

void XRCountdownView::resizeEvent(QResizeEvent*)
{
    layOutHint();
    // The strokes that never move, for the window's shape without a compositing manager.
    const QPointF c = QRectF(rect()).center();
    QRegion region;
    region += QRect(int(c.x() - kCrosshairWidth / 2), 0, int(kCrosshairWidth), height());
    region += QRect(0, int(c.y() - kCrosshairWidth / 2), width(), int(kCrosshairWidth));
    for (const double fraction : {kOuterRing, kInnerRing}) {
        const double r = height() * fraction / 2;
        const QRectF outer(c.x() - r - kRingWidth / 2 - 1, c.y() - r - kRingWidth / 2 - 1, 2 * r + kRingWidth + 2,
                           2 * r + kRingWidth + 2);
        const QRectF inner = outer.adjusted(kRingWidth + 2, kRingWidth + 2, -kRingWidth - 2, -kRingWidth - 2);
        region += QRegion(outer.toRect(), QRegion::Ellipse).subtracted(QRegion(inner.toRect(), QRegion::Ellipse));
    }
    m_staticRegion = region;
    updateMask();
}

void XRCountdownView::updateMask()
{
    if (m_composited || !window())
        return;
    QRegion region = m_staticRegion;
    if (m_armVisible)
        region += QRegion(armPath(m_armAngle).toFillPolygon().toPolygon());
    if (!m_countText.isEmpty())
        region += countRect();
    if (!m_hint.isEmpty())
        region += m_hintRect;
    window()->setMask(region.translated(mapTo(window(), QPoint(0, 0))));
}

void XRCountdownView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const QPointF c = bounds.center();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_composited) {
        QRadialGradient vignette(c, 600);
        vignette.setColorAt(0, QColor(0, 0, 0, 26));
        vignette.setColorAt(1, QColor(0, 0, 0, 128));
        painter.fillRect(event->rect(), vignette);
    } else {
        // Shaped to the strokes: what lies under them is black, so the strokes show as they would over a dark
        // vignette.
        painter.fillRect(event->rect(), Qt::black);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    if (m_armVisible) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 51));
        painter.drawPath(armPath(m_armAngle));
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 102), kCrosshairWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(c.x(), bounds.bottom()), QPointF(c.x(), bounds.top()));
    painter.drawLine(QPointF(bounds.left(), c.y()), QPointF(bounds.right(), c.y()));
    for (const double fraction : {kOuterRing, kInnerRing}) {
        const double r = height() * fraction / 2;
        if (m_composited) {
            painter.setPen(QPen(QColor(0, 0, 0, 77), kRingWidth + 4));
            painter.drawEllipse(c, r, r);
        }
        painter.setPen(QPen(QColor::fromRgbF(0.8f, 0.8f, 0.8f), kRingWidth));
        painter.drawEllipse(c, r, r);
    }

    if (!m_countText.isEmpty()) {
        const QRect square = countRect();
        painter.setFont(boldFont(int(std::lround(height() * 0.2))));
        painter.setPen(QColor(0, 0, 0, 128));
        painter.drawText(square.translated(0, 2), Qt::AlignCenter, m_countText);
        painter.setPen(Qt::white);
        painter.drawText(square, Qt::AlignCenter, m_countText);
    }
    if (!m_hint.isEmpty()) {
        const QRect box = m_hintRect;
        painter.setPen(QPen(QColor::fromRgbF(0.8f, 0.8f, 0.8f, 0.8f), 3));
        painter.setBrush(QColor(0, 0, 0, 153));
        painter.drawRoundedRect(QRectF(box).adjusted(1.5, 1.5, -1.5, -1.5), 12, 12);
        painter.setFont(m_hintFont);
        painter.setPen(Qt::white);
        int flags = Qt::AlignCenter;
        if (m_hintWraps)
            flags |= Qt::TextWordWrap;
        const int inset = kHintPadding / 2;
        painter.drawText(box.adjusted(inset, inset, -inset, -inset), flags, m_hint);
    }
}
