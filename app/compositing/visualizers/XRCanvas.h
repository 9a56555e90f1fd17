#pragma once

#include <QImage>
#include <QRectF>

#include <cstddef>
#include <cstdint>

// The picture being composited: premultiplied B G R A bytes, top row first (QImage's Format_ARGB32_Premultiplied
// on this little-endian machine). Overlays place themselves with the origin at the lower left, y up, as every
// rectangle of the visualizers is computed; the canvas flips them once, here. A canvas belongs to one frame on
// one thread.
class XRCanvas
{
public:
    XRCanvas(std::uint8_t* data, int width, int height, std::size_t rowBytes);
    explicit XRCanvas(QImage& image);

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::uint8_t* data() const { return m_data; }
    std::size_t rowBytes() const { return m_rowBytes; }
    // A QImage over the canvas's memory, for QPainter.
    QImage& image() { return m_image; }

    // A rectangle with its origin at the lower left of an area `areaHeight` high, turned into one with its
    // origin at the top left (and back: the flip is its own inverse).
    static QRectF flipped(const QRectF& rect, double areaHeight)
    {
        return QRectF(rect.x(), areaHeight - rect.y() - rect.height(), rect.width(), rect.height());
    }

    // Source-over of the part `sourceRect` of `source` (pixels of the source, origin at its lower left) scaled
    // into `destination` (canvas pixels, origin at the lower left), faded by `alpha` (0 to 1, 0 draws nothing).
    // Whole-pixel copies of equal size are blended by a plain loop; anything else goes through a smooth QPainter
    // scale. Parts outside the canvas are left out.
    void compositeImage(const QImage& source, QRectF sourceRect, QRectF destination, double alpha);
    // The whole of `source` into `destination`.
    void compositeImage(const QImage& source, QRectF destination, double alpha)
    {
        compositeImage(source, QRectF(0, 0, source.width(), source.height()), destination, alpha);
    }

private:
    void blend(const QImage& source, int sourceX, int sourceYTop, int width, int height, int x, int yTop,
               double alpha);

    std::uint8_t* m_data = nullptr;
    int m_width = 0;
    int m_height = 0;
    std::size_t m_rowBytes = 0;
    QImage m_image;
};

// Blurs a premultiplied ARGB32 image in place: three box passes, together close to a Gaussian of that radius.
void XRBlurImage(QImage& image, double radius);
