#include "app/compositing/visualizers/XRCanvas.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Box passes of half-width r, the edges extended by their last pixel. The sheets of a visualizer blur some hundred
// images when they are first drawn, and a division per byte made that the largest part of the first still of a
// recording: a sum s of at most 255 × d (d = 2r + 1 < 256) is divided as (s × m) >> 24 with m = 2^24 / d + 1, which
// is s / d exactly there and fits 32 bits. Wider boxes divide.
struct DivideByMultiplying {
    std::uint32_t m;
    std::uint8_t operator()(std::uint32_t sum) const { return std::uint8_t((sum * m) >> 24); }
};
struct Divide {
    std::uint32_t d;
    std::uint8_t operator()(std::uint32_t sum) const { return std::uint8_t(sum / d); }
};

// Every row of `in` into `out` (w × h, 4 bytes a pixel); `line` holds one row with r pixels on either side.
template <typename Quotient>
void boxPassAlongRows(const std::uint8_t* in, std::uint8_t* out, int w, int h, std::size_t inStride,
                      std::size_t outStride, int r, Quotient quotient, std::vector<std::uint8_t>& line)
{
    const std::size_t padded = std::size_t(w) + 2 * std::size_t(r) + 1;
    line.resize(padded * 4);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = in + std::size_t(y) * inStride;
        std::uint8_t* extended = line.data();
        for (int i = 0; i < r; ++i)
            std::memcpy(extended + std::size_t(i) * 4, row, 4);
        std::memcpy(extended + std::size_t(r) * 4, row, std::size_t(w) * 4);
        for (std::size_t i = std::size_t(r) + std::size_t(w); i < padded; ++i)
            std::memcpy(extended + i * 4, row + std::size_t(w - 1) * 4, 4);
        std::uint32_t sum[4] = {0, 0, 0, 0};
        for (int i = 0; i <= 2 * r; ++i)
            for (int c = 0; c < 4; ++c)
                sum[c] += extended[std::size_t(i) * 4 + std::size_t(c)];
        std::uint8_t* dst = out + std::size_t(y) * outStride;
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* add = extended + (std::size_t(x) + 2 * std::size_t(r) + 1) * 4;
            const std::uint8_t* drop = extended + std::size_t(x) * 4;
            for (int c = 0; c < 4; ++c) {
                dst[std::size_t(x) * 4 + std::size_t(c)] = quotient(sum[c]);
                sum[c] += add[c] - drop[c];
            }
        }
    }
}

// Every column of `in` into `out`, a row at a time: one running sum per byte of a row.
template <typename Quotient>
void boxPassAlongColumns(const std::uint8_t* in, std::uint8_t* out, int w, int h, std::size_t inStride,
                         std::size_t outStride, int r, Quotient quotient, std::vector<std::uint32_t>& sums)
{
    const std::size_t bytes = std::size_t(w) * 4;
    sums.assign(bytes, 0);
    const auto rowAt = [&](int i) { return in + std::size_t(std::clamp(i, 0, h - 1)) * inStride; };
    for (int i = -r; i <= r; ++i) {
        const std::uint8_t* row = rowAt(i);
        for (std::size_t b = 0; b < bytes; ++b)
            sums[b] += row[b];
    }
    for (int y = 0; y < h; ++y) {
        std::uint8_t* dst = out + std::size_t(y) * outStride;
        const std::uint8_t* add = rowAt(y + r + 1);
        const std::uint8_t* drop = rowAt(y - r);
        for (std::size_t b = 0; b < bytes; ++b) {
            dst[b] = quotient(sums[b]);
            sums[b] += add[b] - drop[b];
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
    const int window = 2 * r + 1;
    std::vector<std::uint8_t> scratch(std::size_t(w) * std::size_t(h) * 4);
    std::vector<std::uint8_t> line;
    std::vector<std::uint32_t> sums;
    const std::size_t stride = std::size_t(w) * 4;
    const auto passes = [&](auto quotient) {
        for (int pass = 0; pass < 3; ++pass) {
            boxPassAlongRows(image.constBits(), scratch.data(), w, h, std::size_t(image.bytesPerLine()), stride, r,
                             quotient, line);
            boxPassAlongColumns(scratch.data(), image.bits(), w, h, stride, std::size_t(image.bytesPerLine()), r,
                                quotient, sums);
        }
    };
    if (window < 256)
        passes(DivideByMultiplying{(1u << 24) / std::uint32_t(window) + 1});
    else
        passes(Divide{std::uint32_t(window)});
}
