#include "foundation/ImageAdditions.h"

#include <QImageReader>
#include <QPainter>

namespace appkit {

QImage smallestBitmapRep(const platform::Image& image)
{
    QImage pick;
    for (const QImage& representation : image.representations()) {
        if (representation.isNull())
            continue;
        if (pick.isNull() || representation.width() < pick.width() || representation.height() < pick.height())
            pick = representation;
    }
    return pick;
}

QImage largestBitmapRep(const platform::Image& image)
{
    QImage pick;
    for (const QImage& representation : image.representations()) {
        if (representation.isNull())
            continue;
        if (pick.isNull() || representation.width() > pick.width() || representation.height() > pick.height())
            pick = representation;
    }
    return pick;
}

bool hasRetinaRepresentation(const platform::Image& image)
{
    const int width = static_cast<int>(image.size().width());
    const int height = static_cast<int>(image.size().height());
    // Every representation of an image stands for the image's whole size in points.
    for (const QImage& representation : image.representations())
        if (!representation.isNull() && representation.width() >= 2 * width && representation.height() >= 2 * height)
            return true;
    return false;
}

platform::Image imageWithSolidFillColor(const platform::Image& image, const QColor& color)
{
    platform::Image filled(image.size());
    for (const QImage& representation : image.representations()) {
        QImage copy = representation.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&copy);
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(QRect(QPoint(0, 0), copy.size()), color);
        painter.end();
        filled.addRepresentation(copy);
    }
    return filled;
}

QImage CGImageCreateFromContentsOfFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read();
}

QImage CGImageFromNSImage(const platform::Image& image)
{
    for (const QImage& representation : image.representations())
        if (!representation.isNull())
            return representation;
    return {};
}

}  // namespace appkit
