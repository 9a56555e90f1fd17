#include "app/pixels/XRRectSubtraction.h"

#include "foundation/MVGeometry.h"

#include <algorithm>
#include <vector>

namespace {

bool contains(const QRectF& outer, const QRectF& inner)
{
    return inner.x() >= outer.x() && inner.y() >= outer.y() && NSMaxX(inner) <= NSMaxX(outer) &&
           NSMaxY(inner) <= NSMaxY(outer);
}

bool overlaps(const QRectF& a, const QRectF& b)
{
    return a.x() < NSMaxX(b) && b.x() < NSMaxX(a) && a.y() < NSMaxY(b) && b.y() < NSMaxY(a);
}

}  // namespace

std::array<QRectF, 9> PLGetNonIntersectingRects(QRectF c, QRectF r)
{
    std::array<double, 4> xs{c.x(), NSMaxX(c), r.x(), NSMaxX(r)};
    std::array<double, 4> ys{c.y(), NSMaxY(c), r.y(), NSMaxY(r)};
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    const auto xEnd = std::unique(xs.begin(), xs.end());
    const auto yEnd = std::unique(ys.begin(), ys.end());

    std::array<QRectF, 9> pieces{};  // every slot without area until filled
    std::size_t slot = 0;
    for (auto y = ys.begin(); y + 1 < yEnd; ++y) {
        for (auto x = xs.begin(); x + 1 < xEnd; ++x) {
            const QRectF cell(*x, *y, *(x + 1) - *x, *(y + 1) - *y);
            if (slot < pieces.size() && (contains(r, cell) || contains(c, cell)))
                pieces[slot] = cell;
            ++slot;
        }
    }
    return pieces;
}

QList<QRectF> PLGetSubRectsOfRectListWhichDoNotIntersectRectsFromList(const QList<QRectF>& a, const QList<QRectF>& b)
{
    std::vector<QRectF> result(a.begin(), a.end());
    for (const QRectF& c : b) {
        for (std::size_t i = 0; i < result.size();) {
            const QRectF r = result[i];
            if (contains(c, r)) {
                result.erase(result.begin() + std::ptrdiff_t(i));
            } else if (!overlaps(c, r)) {
                ++i;
            } else {
                result.erase(result.begin() + std::ptrdiff_t(i));
                for (const QRectF& piece : PLGetNonIntersectingRects(c, r)) {
                    if (piece.width() > 0 && piece.height() > 0)
                        result.push_back(piece);
                }
            }
        }
    }
    return QList<QRectF>(result.begin(), result.end());
}
