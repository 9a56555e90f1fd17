#include "foundation/BezierPathAdditions.h"

#include "platform/Assert.h"
#include "platform/Exception.h"

#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace appkit {
namespace {

// The magic number of a quarter circle as one cubic: control points this fraction of the way to the corner.
constexpr double kQuarterArcKappa = 0.5522847498307936;

void quarterArc(QPainterPath& path, QPointF corner, QPointF end)
{
    const QPointF start = path.currentPosition();
    path.cubicTo(start + (corner - start) * kQuarterArcKappa, end + (corner - end) * kQuarterArcKappa, end);
}

// Three box blurs in each direction approximate a Gaussian of standard deviation `sigma`.
int boxRadiusForSigma(double sigma)
{
    if (sigma <= 0.0)
        return 0;
    const double width = std::sqrt(4.0 * sigma * sigma + 1.0);
    return std::max(0, static_cast<int>(std::lround((width - 1.0) / 2.0)));
}

// `source` holds `count` pixels in a row; the result goes to every `targetStride`-th pixel of `target`.
void boxBlurPass(const quint32* source, quint32* target, int count, int targetStride, int radius)
{
    // Running sums over each of the four premultiplied channels; pixels outside are transparent.
    const int window = 2 * radius + 1;
    int sums[4] = {0, 0, 0, 0};
    auto add = [&](quint32 pixel, int sign) {
        for (int c = 0; c < 4; ++c)
            sums[c] += sign * static_cast<int>((pixel >> (8 * c)) & 0xFF);
    };
    for (int i = 0; i < std::min(radius, count); ++i)
        add(source[i], 1);
    for (int i = 0; i < count; ++i) {
        if (i + radius < count)
            add(source[i + radius], 1);
        if (i - radius - 1 >= 0)
            add(source[i - radius - 1], -1);
        quint32 pixel = 0;
        for (int c = 0; c < 4; ++c)
            pixel |= static_cast<quint32>((sums[c] + window / 2) / window) << (8 * c);
        target[static_cast<qsizetype>(i) * targetStride] = pixel;
    }
}

void blur(QImage& image, double sigma)
{
    const int radius = boxRadiusForSigma(sigma);
    if (radius <= 0 || image.isNull())
        return;
    const int width = image.width();
    const int height = image.height();
    const int stride = static_cast<int>(image.bytesPerLine() / 4);
    std::vector<quint32> line(static_cast<size_t>(std::max(width, height)));
    auto* pixels = reinterpret_cast<quint32*>(image.bits());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            quint32* row = pixels + static_cast<qsizetype>(y) * stride;
            std::copy(row, row + width, line.begin());
            boxBlurPass(line.data(), row, width, 1, radius);
        }
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < height; ++y)
                line[static_cast<size_t>(y)] = pixels[static_cast<qsizetype>(y) * stride + x];
            boxBlurPass(line.data(), pixels + x, height, stride, radius);
        }
    }
}

// Paints the blurred shadow that `caster` (in the painter's user coordinates) throws, limited to `clip` when
// one is given. The blur is done at device resolution on an image no larger than what can show.
void paintShadow(QPainter& painter, const QPainterPath& caster, const Shadow& shadow, const QPainterPath* clip)
{
    if (!shadow.color.isValid() || shadow.color.alpha() == 0 || caster.isEmpty())
        return;
    const QTransform toDevice = painter.combinedTransform();
    const double scale = std::sqrt(std::abs(toDevice.determinant()));
    // The blur radius reaches about two standard deviations.
    const double sigma = std::max(0.0, shadow.blurRadius) * scale / 2.0;
    const QPainterPath moved = caster.translated(shadow.offset.width(), shadow.offset.height());
    const QPainterPath devicePath = toDevice.map(moved);

    const double reach = 3 * sigma;
    QRectF visible = devicePath.boundingRect().adjusted(-reach, -reach, reach, reach);
    if (clip)
        visible &= toDevice.mapRect(clip->boundingRect()).adjusted(-1, -1, 1, 1);
    if (painter.device())
        visible &= QRectF(0, 0, painter.device()->width(), painter.device()->height());
    const QRect shown = visible.toAlignedRect();
    if (shown.isEmpty())
        return;
    // The blur reads up to `reach` around every pixel it writes, so the picture holds that much more of the caster
    // than is shown.
    const int border = static_cast<int>(std::ceil(reach));
    const QRect pixels = shown.adjusted(-border, -border, border, border);

    QImage image(pixels.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter imagePainter(&image);
        imagePainter.setRenderHint(QPainter::Antialiasing);
        imagePainter.translate(-pixels.topLeft());
        imagePainter.fillPath(devicePath, shadow.color);
    }
    blur(image, sigma);

    painter.save();
    if (clip)
        painter.setClipPath(*clip, Qt::IntersectClip);
    painter.resetTransform();
    painter.setViewTransformEnabled(false);
    painter.drawImage(shown.topLeft(), image, QRect(shown.topLeft() - pixels.topLeft(), shown.size()));
    painter.restore();
}

}  // namespace

Shadow shadowWithColor(const QColor& color, double blurRadius, QSizeF offset)
{
    return Shadow{color, blurRadius, offset};
}

platform::BezierPath mv_bezierPathWithCGPath(const QPainterPath* path)
{
    if (!path)
        platform::raise(platform::NSInternalInconsistencyException,
                        QStringLiteral("CG path was nil in bezierPathWithCGPath"));
    return platform::BezierPath(*path);
}

std::optional<QPainterPath> mv_quartzPath(const platform::BezierPath& path)
{
    if (path.isEmpty())
        return std::nullopt;
    return path.painterPath();
}

void setQuartzPathInContext(const platform::BezierPath& path, QPainter* painter)
{
    if (!painter)
        platform::raise(platform::NSInternalInconsistencyException,
                        QStringLiteral("no context for [NSBezierPath setQuartzPathInContext:isNewPath:]"));
    painter->setPen(path.pen(painter->pen().brush()));
}

platform::BezierPath strokedPath(const platform::BezierPath& path)
{
    QPainterPathStroker stroker;
    path.configureStroker(stroker);
    platform::BezierPath outline(stroker.createStroke(path.painterPath()));
    outline.setLineWidth(path.lineWidth());
    outline.setLineCapStyle(path.lineCapStyle());
    outline.setLineJoinStyle(path.lineJoinStyle());
    outline.setMiterLimit(path.miterLimit());
    outline.setLineDash(path.lineDash(), path.lineDashPhase());
    return outline;
}

void strokeOutside(const platform::BezierPath& path, QPainter& painter)
{
    const double width = path.lineWidth();
    const QRectF bounds = path.bounds().adjusted(-4 * width, -4 * width, 4 * width, 4 * width);
    const platform::BezierPath outside = bezierPathCutOutOfBounds(path, bounds);
    platform::BezierPath doubled = path;
    doubled.setLineWidth(2 * width);
    painter.save();
    painter.setClipPath(outside.painterPath(), Qt::IntersectClip);
    painter.strokePath(doubled.painterPath(), doubled.pen(painter.pen().brush()));
    painter.restore();
}

void strokeInside(const platform::BezierPath& path, QPainter& painter)
{
    platform::BezierPath doubled = path;
    doubled.setLineWidth(2 * path.lineWidth());
    painter.save();
    painter.setClipPath(path.painterPath(), Qt::IntersectClip);
    painter.strokePath(doubled.painterPath(), doubled.pen(painter.pen().brush()));
    painter.restore();
}

double shadowMargin(double blurRadius)
{
    return 2 * blurRadius > 5 ? 2 * blurRadius : 5;
}

void drawInnerShadow(const platform::BezierPath& path, QPainter& painter, const Shadow& shadow)
{
    const double margin = shadowMargin(shadow.blurRadius);
    const QRectF outer = path.bounds().adjusted(-margin, -margin, margin, margin);
    const platform::BezierPath ring = bezierPathCutOutOfBounds(path, outer);
    paintShadow(painter, ring.painterPath(), shadow, &path.painterPath());
}

void drawOuterShadow(const platform::BezierPath& path, QPainter& painter, const Shadow& shadow)
{
    const double margin = shadowMargin(shadow.blurRadius);
    const QRectF outer = path.bounds().adjusted(-margin, -margin, margin, margin);
    const platform::BezierPath ring = bezierPathCutOutOfBounds(path, outer);
    paintShadow(painter, path.painterPath(), shadow, &ring.painterPath());
}

void drawShadow(QPainter& painter, const QPainterPath& shape, const Shadow& shadow)
{
    paintShadow(painter, shape, shadow, nullptr);
}

platform::BezierPath bezierPathCutOutOfBounds(const platform::BezierPath& path, const QRectF& bounds)
{
    platform::BezierPath cut = platform::BezierPath::rect(bounds);
    cut.appendPath(path);
    cut.setWindingRule(platform::BezierPath::WindingRule::EvenOdd);
    return cut;
}

platform::BezierPath bezierPathWithRoundedRect(const QRectF& rect, unsigned corners, double radius)
{
    if ((corners & kAllCorners) == kAllCorners)
        return platform::BezierPath::roundedRect(rect, radius, radius);
    if ((corners & kAllCorners) == 0)
        return platform::BezierPath::rect(rect);

    const double minX = rect.x(), minY = rect.y();
    const double maxX = rect.x() + rect.width(), maxY = rect.y() + rect.height();
    const double r = radius;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.moveTo((corners & kCornerMinXMinY) ? QPointF(minX + r, minY) : QPointF(minX, minY));
    if (corners & kCornerMaxXMinY) {
        path.lineTo(maxX - r, minY);
        quarterArc(path, QPointF(maxX, minY), QPointF(maxX, minY + r));
    } else {
        path.lineTo(maxX, minY);
    }
    if (corners & kCornerMaxXMaxY) {
        path.lineTo(maxX, maxY - r);
        quarterArc(path, QPointF(maxX, maxY), QPointF(maxX - r, maxY));
    } else {
        path.lineTo(maxX, maxY);
    }
    if (corners & kCornerMinXMaxY) {
        path.lineTo(minX + r, maxY);
        quarterArc(path, QPointF(minX, maxY), QPointF(minX, maxY - r));
    } else {
        path.lineTo(minX, maxY);
    }
    if (corners & kCornerMinXMinY) {
        path.lineTo(minX, minY + r);
        quarterArc(path, QPointF(minX, minY), QPointF(minX + r, minY));
    } else {
        path.lineTo(minX, minY);
    }
    path.closeSubpath();
    return platform::BezierPath(path);
}

platform::BezierPath bezierPathInset(double inset, const QRectF& rect, unsigned corners, double radius)
{
    return bezierPathWithRoundedRect(rect.adjusted(inset, inset, -inset, -inset), corners, radius - inset);
}

platform::BezierPath bezierPathWithString(const QString& text, const QFont& font)
{
    platform::BezierPath path;
    appendBezierPathWithString(path, text, font);
    return path;
}

void appendBezierPathWithString(platform::BezierPath& path, const QString& text, const QFont& font)
{
    if (path.isEmpty())
        path.moveTo(QPointF(0, 0));
    const QPointF origin = path.currentPoint();
    QPainterPath glyphs;
    glyphs.addText(0, 0, font, text);
    // Qt lays glyphs out y down from the baseline; the path counts y up.
    path.appendPath(QTransform(1, 0, 0, -1, origin.x(), origin.y()).map(glyphs));
}

QPointF firstPoint(const platform::BezierPath& path)
{
    const QPainterPath& elements = path.painterPath();
    QPointF remembered(0, 0);
    for (int i = 0; i < elements.elementCount(); ++i) {
        const QPainterPath::Element element = elements.elementAt(i);
        if (element.isMoveTo())
            remembered = element;
        else
            return remembered;
    }
    platform::assertionFailure(__func__, __FILE__, __LINE__, "no valid point");
}

QPointF lastPoint(const platform::BezierPath& path)
{
    const QPainterPath& elements = path.painterPath();
    // Walking backwards, the first element of a curve met is its end point.
    for (int i = elements.elementCount() - 1; i >= 0; --i) {
        const QPainterPath::Element element = elements.elementAt(i);
        if (!element.isMoveTo())
            return element;
    }
    platform::assertionFailure(__func__, __FILE__, __LINE__, "no valid point");
}

}  // namespace appkit
