#include "appkit/KitPainting.h"

#include "foundation/GradientAdditions.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace appkit::kit {

QRectF flipped(const QRectF& rect, double height)
{
    return QRectF(rect.x(), height - rect.y() - rect.height(), rect.width(), rect.height());
}

void flipPainter(QPainter& painter, double height)
{
    painter.translate(0, height);
    painter.scale(1, -1);
}

QFont systemFont(double points, int weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(points))));
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont boldSystemFont(double points)
{
    return systemFont(points, QFont::Bold);
}

QSizeF textSize(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

QColor grey(double white, double alpha)
{
    return QColor::fromRgbF(float(white), float(white), float(white), float(alpha));
}

QColor grey255(int level, double alpha)
{
    return grey(level / 255.0, alpha);
}

void drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color, bool elide)
{
    if (text.isEmpty())
        return;
    // Map the box to device coordinates, then draw without the flip so the glyphs stay upright.
    const QRectF box = painter.transform().mapRect(rect);
    painter.save();
    painter.resetTransform();
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    const QString shown = elide ? metrics.elidedText(text, Qt::ElideRight, box.width()) : text;
    painter.drawText(QPointF(box.x(), box.y() + metrics.ascent()), shown);
    painter.restore();
}

void drawImage(QPainter& painter, const QImage& image, const QRectF& rect, double opacity)
{
    if (image.isNull())
        return;
    const QRectF box = painter.transform().mapRect(rect);
    painter.save();
    painter.resetTransform();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(box, image);
    painter.restore();
}

QRgb plusDarker(QRgb destination, QRgb source)
{
    const int sa = qAlpha(source), da = qAlpha(destination);
    const int ra = sa + da - (sa * da + 127) / 255;
    auto channel = [&](int s, int d) { return std::clamp(ra - ((da - d) + (sa - s)), 0, ra); };
    return qRgba(channel(qRed(source), qRed(destination)), channel(qGreen(source), qGreen(destination)),
                 channel(qBlue(source), qBlue(destination)), ra);
}

void fillPlusDarker(QPainter& painter, const QRectF& rect, const QColor& color)
{
    auto* image = dynamic_cast<QImage*>(painter.device());
    if (!image || image->format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const double ratio = image->devicePixelRatio();
    QTransform toPixels = painter.transform();
    toPixels *= QTransform::fromScale(ratio, ratio);
    const QRect pixels = toPixels.mapRect(rect).toAlignedRect() & image->rect();
    const QRgb source = color.rgba64().premultiplied().toArgb32();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            line[x] = plusDarker(line[x], source);
    }
}

void appendArcThroughCorner(QPainterPath& path, QPointF corner, QPointF next, double radius)
{
    const QPointF current = path.currentPosition();
    auto towards = [radius](QPointF from, QPointF to) {
        const QPointF delta = to - from;
        const double length = std::hypot(delta.x(), delta.y());
        return length > 0 ? from + delta * (std::min(radius, length) / length) : from;
    };
    const QPointF start = towards(corner, current);
    const QPointF end = towards(corner, next);
    // A cubic with the circle's control-point ratio draws the quarter circle within a hair.
    constexpr double kappa = 0.5522847498;
    path.lineTo(start);
    path.cubicTo(start + (corner - start) * kappa, end + (corner - end) * kappa, end);
}

void drawImagePlusDarker(QPainter& painter, const QImage& image, const QRectF& rect)
{
    auto* target = dynamic_cast<QImage*>(painter.device());
    if (!target || target->format() != QImage::Format_ARGB32_Premultiplied || image.isNull())
        return;
    const double ratio = target->devicePixelRatio();
    QTransform toPixels = painter.transform();
    toPixels *= QTransform::fromScale(ratio, ratio);
    const QRect pixels = toPixels.mapRect(rect).toAlignedRect();
    if (pixels.isEmpty())
        return;
    // Images stand upright whichever way the painter counts y.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                              .scaled(pixels.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect shown = pixels & target->rect();
    for (int y = shown.top(); y <= shown.bottom(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(target->scanLine(y));
        const auto* from = reinterpret_cast<const QRgb*>(source.constScanLine(y - pixels.top()));
        for (int x = shown.left(); x <= shown.right(); ++x)
            line[x] = plusDarker(line[x], from[x - pixels.left()]);
    }
}

QImage transparentLayer(const QWidget& widget)
{
    const qreal ratio = widget.devicePixelRatioF();
    QImage layer((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    return layer;
}

QImage gradientStrokeLayer(const QWidget& widget, const QPainterPath& path, const Gradient& gradient,
                           const QRectF& gradientRect, QPainter::CompositionMode mode)
{
    QImage layer = transparentLayer(widget);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(path, QPen(Qt::red, 1));
    painter.setCompositionMode(mode);
    gradient.drawInRect(painter, gradientRect, 90);
    return layer;
}

}  // namespace appkit::kit
