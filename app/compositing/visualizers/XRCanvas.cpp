#include "app/compositing/visualizers/XRCanvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

XRCanvas::XRCanvas(std::uint8_t* data, int width, int height, std::size_t rowBytes)
    : m_data(data)
    , m_width(width)
    , m_height(height)
    , m_rowBytes(rowBytes)
    , m_image(data, width, height, qsizetype(rowBytes), QImage::Format_ARGB32_Premultiplied)
{
}

XRCanvas::XRCanvas(QImage& image)
    : XRCanvas(image.bits(), image.width(), image.height(), std::size_t(image.bytesPerLine()))
{
}

namespace {

bool isWhole(double value)
{
    return std::abs(value - std::round(value)) < 1e-6;
}

}  // namespace

void XRCanvas::compositeImage(const QImage& source, QRectF sourceRect, QRectF destination, double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha <= 0.0 || source.isNull() || destination.isEmpty() || sourceRect.isEmpty())
        return;
    if (!destination.intersects(QRectF(0, 0, m_width, m_height)))
        return;
    const QRectF sourceTop = flipped(sourceRect, source.height());
    const QRectF destinationTop = flipped(destination, m_height);
    const bool sameSize = std::abs(sourceRect.width() - destination.width()) < 1e-6 &&
                          std::abs(sourceRect.height() - destination.height()) < 1e-6;
    if (sameSize && isWhole(sourceTop.x()) && isWhole(sourceTop.y()) && isWhole(destinationTop.x()) &&
        isWhole(destinationTop.y()) && isWhole(sourceRect.width()) && isWhole(sourceRect.height()) &&
        source.format() == QImage::Format_ARGB32_Premultiplied) {
        blend(source, int(std::lround(sourceTop.x())), int(std::lround(sourceTop.y())),
              int(std::lround(sourceRect.width())), int(std::lround(sourceRect.height())),
              int(std::lround(destinationTop.x())), int(std::lround(destinationTop.y())), alpha);
        return;
    }
    QPainter painter(&m_image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(alpha);
    painter.drawImage(destinationTop, source, sourceTop);
}

void XRCanvas::blend(const QImage& source, int sourceX, int sourceYTop, int width, int height, int x, int yTop,
                     double alpha)
{
    // Clip against both images.
    int left = std::max({0, -x, -sourceX});
    int top = std::max({0, -yTop, -sourceYTop});
    int right = std::min({width, m_width - x, source.width() - sourceX});
    int bottom = std::min({height, m_height - yTop, source.height() - sourceYTop});
    if (left >= right || top >= bottom)
        return;
    const std::uint32_t fade = std::uint32_t(std::lround(alpha * 256.0));
    for (int row = top; row < bottom; ++row) {
        const auto* from = reinterpret_cast<const std::uint8_t*>(source.constScanLine(sourceYTop + row)) +
                           std::size_t(sourceX + left) * 4;
        std::uint8_t* to = m_data + std::size_t(yTop + row) * m_rowBytes + std::size_t(x + left) * 4;
        for (int column = left; column < right; ++column, from += 4, to += 4) {
            std::uint32_t a = from[3];
            if (a == 0)
                continue;
            std::uint32_t b = from[0], g = from[1], r = from[2];
            if (fade < 256) {
                b = (b * fade) >> 8;
                g = (g * fade) >> 8;
                r = (r * fade) >> 8;
                a = (a * fade) >> 8;
            }
            if (a == 255) {
                to[0] = std::uint8_t(b);
                to[1] = std::uint8_t(g);
                to[2] = std::uint8_t(r);
                to[3] = 255;
                continue;
            }
            const std::uint32_t keep = 255 - a;
            to[0] = std::uint8_t(b + (to[0] * keep + 127) / 255);
            to[1] = std::uint8_t(g + (to[1] * keep + 127) / 255);
            to[2] = std::uint8_t(r + (to[2] * keep + 127) / 255);
            to[3] = std::uint8_t(a + (to[3] * keep + 127) / 255);
        }
    }
}

namespace {

// One horizontal box pass of half-width r over every row, from `in` to `out` (both w × h, 4 bytes a pixel).
void boxPass(const std::uint8_t* in, std::uint8_t* out, int w, int h, std::size_t inStride, std::size_t outStride,
             int r, bool vertical)
{
    const int length = vertical ? h : w;
    const int lines = vertical ? w : h;
    const int window = 2 * r + 1;
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> const std::uint8_t* {
            i = std::clamp(i, 0, length - 1);
            return vertical ? in + std::size_t(i) * inStride + std::size_t(line) * 4
                            : in + std::size_t(line) * inStride + std::size_t(i) * 4;
        };
        int sum[4] = {0, 0, 0, 0};
        for (int i = -r; i <= r; ++i)
            for (int c = 0; c < 4; ++c)
                sum[c] += at(i)[c];
        for (int i = 0; i < length; ++i) {
            std::uint8_t* dst = vertical ? out + std::size_t(i) * outStride + std::size_t(line) * 4
                                         : out + std::size_t(line) * outStride + std::size_t(i) * 4;
            for (int c = 0; c < 4; ++c)
                dst[c] = std::uint8_t(sum[c] / window);
            const std::uint8_t* add = at(i + r + 1);
            const std::uint8_t* drop = at(i - r);
            for (int c = 0; c < 4; ++c)
                sum[c] += add[c] - drop[c];
        }
    }
}

}  // namespace

void XRBlurImage(QImage& image, double radius)
{
    if (radius <= 0.0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three box passes of width w approximate a Gaussian of sigma = radius / 2.
    const double sigma = radius / 2.0;
    const int r = std::max(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0)));
    const int w = image.width();
    const int h = image.height();
    std::vector<std::uint8_t> scratch(std::size_t(w) * std::size_t(h) * 4);
    const std::size_t stride = std::size_t(w) * 4;
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image.constBits(), scratch.data(), w, h, std::size_t(image.bytesPerLine()), stride, r, false);
        boxPass(scratch.data(), image.bits(), w, h, stride, std::size_t(image.bytesPerLine()), r, true);
    }
}
