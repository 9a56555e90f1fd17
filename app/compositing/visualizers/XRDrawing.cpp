#include "app/compositing/visualizers/XRDrawing.h"

#include "app/compositing/visualizers/XRCanvas.h"

#include <QPainter>

QImage XRMakeBitmap(int width, int height)
{
    QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    constexpr int kDotsPerMeterAt72Dpi = 2835;
    image.setDotsPerMeterX(kDotsPerMeterAt72Dpi);
    image.setDotsPerMeterY(kDotsPerMeterAt72Dpi);
    return image;
}

QFont XRSystemFont(double points, QFont::Weight weight)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(points > 0.0 ? points : 1.0);
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QImage XRShadowOfImage(const QImage& image, const QColor& color, double blurRadius)
{
    QImage shadow = XRMakeBitmap(image.width(), image.height());
    {
        QPainter painter(&shadow);
        painter.drawImage(0, 0, image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(shadow.rect(), color);
    }
    XRBlurImage(shadow, blurRadius);
    return shadow;
}
