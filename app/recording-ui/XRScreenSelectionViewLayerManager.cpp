#include "app/recording-ui/XRScreenSelectionViewLayerManager.h"

#include "app/recording-ui/geometry/XRResizeRect.h"
#include "app/recording-ui/geometry/XRSelectionGeometry.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint32_t kHandles[] = {XRRectHandleTop, XRRectHandleRight, XRRectHandleBottom, XRRectHandleLeft,
                                      XRRectHandleTopLeft, XRRectHandleTopRight, XRRectHandleBottomRight,
                                      XRRectHandleBottomLeft};
constexpr double kMarkSize = 80.0;
constexpr double kMarkInset = 80.0;

QFont infoFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(18);
    font.setBold(true);
    return font;
}

QSizeF textSize(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).boundingRect(QRectF(0, 0, 10000, 10000), Qt::AlignLeft | Qt::AlignTop, text).size();
}

// Three box blurs of the radius, close to a Gaussian of it; the label patch is small, so this stays cheap.
QImage blurred(const QImage& source, int radius)
{
    QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    if (w == 0 || h == 0)
        return image;
    std::vector<QRgb> line(std::size_t(std::max(w, h)));
    const auto pass = [&](bool horizontal) {
        const int length = horizontal ? w : h, lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> QRgb& {
                return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l))[i]
                                  : reinterpret_cast<QRgb*>(image.scanLine(i))[l];
            };
            for (int i = 0; i < length; ++i)
                line[std::size_t(i)] = at(i);
            int r = 0, g = 0, b = 0;
            const auto add = [&](int i, int sign) {
                const QRgb p = line[std::size_t(std::clamp(i, 0, length - 1))];
                r += sign * qRed(p), g += sign * qGreen(p), b += sign * qBlue(p);
            };
            for (int i = -radius; i <= radius; ++i)
                add(i, 1);
            const int n = 2 * radius + 1;
            for (int i = 0; i < length; ++i) {
                at(i) = qRgb(r / n, g / n, b / n);
                add(i + radius + 1, 1);
                add(i - radius, -1);
            }
        }
    };
    for (int i = 0; i < 3; ++i) {
        pass(true);
        pass(false);
    }
    return image;
}

}  // namespace

QColor XRScreenSelectionViewLayerManager::accentColor()
{
    return QApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

void XRScreenSelectionViewLayerManager::setGeometry(QSizeF boundsSize, double devicePixelRatio)
{
    m_bounds = boundsSize;
    m_ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    updateBlurredLabelPatch();
}

void XRScreenSelectionViewLayerManager::setBackgroundImage(const QImage& image)
{
    m_background = image;
    updateBlurredLabelPatch();
}

void XRScreenSelectionViewLayerManager::updateBlurredLabelPatch()
{
    m_blurredLabelPatch = QImage();
    if (m_background.isNull() || m_bounds.isEmpty())
        return;
    const QRectF label = notChosenLabelRect();
    const double sx = m_background.width() / (m_bounds.width() / m_ratio);
    const double sy = m_background.height() / (m_bounds.height() / m_ratio);
    const QRect source(int(label.x() * sx), int(label.y() * sy), int(label.width() * sx), int(label.height() * sy));
    m_blurredLabelPatch = blurred(m_background.copy(source), int(std::lround(kLabelBlurRadius * sx)));
}

void XRScreenSelectionViewLayerManager::setSelectionRect(const QRectF& rect, bool isFullScreen)
{
    m_selection = rect;
    m_isFullScreen = isFullScreen;
}

double XRScreenSelectionViewLayerManager::highlightOpacityAt(qint64 nowMs)
{
    const double phase = std::fmod(double(nowMs) / 750.0, 2.0);
    const double t = phase <= 1.0 ? phase : 2.0 - phase;
    const double eased = t * t * (3 - 2 * t);
    return 0.4 + 0.5 * eased;
}

QRectF XRScreenSelectionViewLayerManager::rectForGrabHandle(std::uint32_t handle) const
{
    return xrselection::rectForGrabHandle(handle, m_selection, kGrabHandleSize * m_ratio);
}

QRectF XRScreenSelectionViewLayerManager::toDrawn(const QRectF& r) const
{
    return QRectF(r.x() / m_ratio, (m_bounds.height() - r.y() - r.height()) / m_ratio, r.width() / m_ratio,
                  r.height() / m_ratio);
}

QPointF XRScreenSelectionViewLayerManager::toModel(QPointF p) const
{
    return QPointF(p.x() * m_ratio, m_bounds.height() - p.y() * m_ratio);
}

QRectF XRScreenSelectionViewLayerManager::infoBoxRect() const
{
    const QFont font = infoFont();
    const auto [labels, values] = xrselection::infoStrings(m_selection, m_isFullScreen);
    const QSizeF labelsSize = textSize(font, labels) * m_ratio;
    const double valuesWidth = textSize(font, values).width() * m_ratio;
    return xrselection::infoBoxFrame(m_selection, m_bounds, labelsSize, valuesWidth, m_covered);
}

QRectF XRScreenSelectionViewLayerManager::notChosenLabelRect() const
{
    const QSizeF drawn = m_bounds / m_ratio;
    return QRectF((drawn.width() - kNotChosenLabelWidth) / 2, (drawn.height() - kNotChosenLabelHeight) / 2,
                  kNotChosenLabelWidth, kNotChosenLabelHeight);
}

QRectF XRScreenSelectionViewLayerManager::dirtyRectForSelection() const
{
    // The border, the handles standing outside, the shadows: 24 pixels all round covers them.
    return toDrawn(m_selection).adjusted(-24, -24, 24, 24) | toDrawn(infoBoxRect()).adjusted(-4, -4, 4, 4);
}

QRectF XRScreenSelectionViewLayerManager::dirtyRectForHighlight() const
{
    return m_highlight.isEmpty() ? QRectF() : toDrawn(m_highlight).adjusted(-12, -12, 12, 12);
}

void XRScreenSelectionViewLayerManager::paint(QPainter& painter, const QRectF& exposed, double highlightOpacity) const
{
    const QRectF all(QPointF(0, 0), m_bounds / m_ratio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_ratio != std::floor(m_ratio));
    // Without a frozen picture (a live overlay over XWayland) the screen shows through, dimmed outside the area.
    const bool live = m_background.isNull();
    if (!live) {
        painter.drawImage(all, m_background);
        painter.fillRect(exposed, QColor(0, 0, 0, 128));
    } else {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(exposed, QColor(0, 0, 0, 128));
        if (m_isChosen && !m_selectionHidden)
            painter.fillRect(toDrawn(m_selection), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    if (!m_isChosen) {
        paintNotChosenLabel(painter);
        return;
    }
    if (m_selectionHidden)
        return;
    const QRectF selection = toDrawn(m_selection);
    const QColor accent = accentColor();

    if (!live) {
        painter.save();
        painter.setClipRect(selection);
        painter.drawImage(all, m_background);
        painter.restore();
    }

    painter.setRenderHint(QPainter::Antialiasing);
    if (isWindowHighlightShown()) {
        const QRectF frame = toDrawn(m_highlight).adjusted(-1.5, -1.5, 1.5, 1.5);
        painter.save();
        painter.setOpacity(highlightOpacity);
        QColor fill = accent;
        fill.setAlphaF(0.05f);
        QColor edge = accent;
        edge.setAlphaF(0.5f);
        painter.setPen(QPen(edge, 3));
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, 6, 6);
        painter.restore();
    }

    // The border lies just outside the selection.
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double half = kBorderWidth / 2;
    painter.setPen(QPen(accent, kBorderWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection.adjusted(-half, -half, half, half));

    if (m_isFullScreen) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0, 0, 0, 128), 4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        const double w = selection.width(), h = selection.height(), x = selection.x(), y = selection.y();
        const double in = kMarkInset, s = kMarkSize;
        // Each mark is an L along two sides of an 80-point square whose outer corner lies 80 points in.
        const QPointF topLeft[] = {{x + in, y + in + s}, {x + in, y + in}, {x + in + s, y + in}};
        const QPointF topRight[] = {{x + w - in - s, y + in}, {x + w - in, y + in}, {x + w - in, y + in + s}};
        const QPointF bottomLeft[] = {{x + in, y + h - in - s}, {x + in, y + h - in}, {x + in + s, y + h - in}};
        const QPointF bottomRight[] = {{x + w - in - s, y + h - in}, {x + w - in, y + h - in}, {x + w - in, y + h - in - s}};
        painter.drawPolyline(topLeft, 3);
        painter.drawPolyline(topRight, 3);
        painter.drawPolyline(bottomLeft, 3);
        painter.drawPolyline(bottomRight, 3);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }

    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.setBrush(accent);
    for (const std::uint32_t handle : kHandles) {
        const QRectF r = toDrawn(xrselection::handleRect(handle, m_selection, m_isFullScreen, 16 * m_ratio));
        painter.drawRect(r.adjusted(1, 1, -1, -1));
    }
    paintInfoBox(painter);
}

void XRScreenSelectionViewLayerManager::paintInfoBox(QPainter& painter) const
{
    const QFont font = infoFont();
    const auto [labels, values] = xrselection::infoStrings(m_selection, m_isFullScreen);
    const QSizeF labelsSize = textSize(font, labels);
    const QRectF box = toDrawn(infoBoxRect());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 178));
    painter.drawRoundedRect(box, 4, 4);
    painter.setFont(font);
    const double centreX = box.center().x();
    const double top = box.center().y() - labelsSize.height() / 2;
    const QRectF labelsRect(centreX - std::floor((2 * labelsSize.width() + 8) / 2), top, labelsSize.width(),
                            labelsSize.height());
    const QRectF valuesRect(centreX + 4, top, box.right() - centreX - 4, labelsSize.height());
    const auto shadowed = [&](const QRectF& rect, int flags, const QString& text) {
        painter.setPen(QColor(0, 0, 0, 160));
        painter.drawText(rect.translated(-1, -1), flags, text);
        painter.setPen(Qt::white);
        painter.drawText(rect, flags, text);
    };
    shadowed(labelsRect, Qt::AlignRight | Qt::AlignTop, labels);
    shadowed(valuesRect, Qt::AlignLeft | Qt::AlignTop, values);
    if (m_isFullScreen) {
        const QString title = QStringLiteral("Full Screen");
        const double height = std::ceil(textSize(font, title).height());
        shadowed(QRectF(box.x(), box.y() + 4 + 0.5 * height, box.width(), height), Qt::AlignHCenter | Qt::AlignTop,
                 title);
    }
    painter.restore();
}

void XRScreenSelectionViewLayerManager::paintNotChosenLabel(QPainter& painter) const
{
    const QRectF label = notChosenLabelRect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(label, 12, 12);
    painter.setClipPath(rounded);
    if (!m_blurredLabelPatch.isNull())
        painter.drawImage(label, m_blurredLabelPatch);
    painter.fillRect(label, m_labelPressed ? QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.4f) : QColor(0, 0, 0, 102));
    QFont font = QApplication::font();
    font.setPixelSize(18);
    font.setWeight(QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(label, Qt::AlignCenter, QStringLiteral("Click to Record this Screen"));
    painter.restore();
}
