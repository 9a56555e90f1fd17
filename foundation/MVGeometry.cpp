#include "foundation/MVGeometry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

// Up to three pieces; breaking never makes more.
struct Pieces
{
    std::array<QRectF, 3> rects;
    int count = 0;
    void add(const QRectF& r) { rects[count++] = r; }
};

// The work of NSBreakOverlappingRects without touching a list, so the list scans below allocate nothing per try.
bool breakPair(const QRectF& a, const QRectF& b, Pieces* pieces)
{
    if (!NSIntersectsRect(a, b))
        return false;
    if (NSContainsRect(b, a)) {
        pieces->add(b);
        return true;
    }
    if (NSContainsRect(a, b)) {
        pieces->add(a);
        return true;
    }

    // Which of b's edges lie strictly inside a's extent.
    const bool low = NSMinX(a) < NSMinX(b) && NSMinX(b) < NSMaxX(a);
    const bool high = NSMinX(a) < NSMaxX(b) && NSMaxX(b) < NSMaxX(a);
    const bool lowY = NSMinY(a) < NSMinY(b) && NSMinY(b) < NSMaxY(a);
    const bool highY = NSMinY(a) < NSMaxY(b) && NSMaxY(b) < NSMaxY(a);
    const int n = int(low) + int(high) + int(lowY) + int(highY);

    if (n == 2) {
        // a is cut into two pieces around b, which stays whole.
        const double ax = NSMinX(a), ay = NSMinY(a), aw = a.width(), ah = a.height();
        if (low && high) {
            pieces->add(QRectF(ax, ay, NSMinX(b) - ax, ah));
            pieces->add(QRectF(NSMaxX(b), ay, NSMaxX(a) - NSMaxX(b), ah));
        } else if (lowY && highY) {
            pieces->add(QRectF(ax, ay, aw, NSMinY(b) - ay));
            pieces->add(QRectF(ax, NSMaxY(b), aw, NSMaxY(a) - NSMaxY(b)));
        } else if (low && lowY) {
            pieces->add(QRectF(ax, ay, NSMinX(b) - ax, ah));
            pieces->add(QRectF(NSMinX(b), ay, NSMaxX(a) - NSMinX(b), NSMinY(b) - ay));
        } else if (low && highY) {
            pieces->add(QRectF(ax, ay, NSMinX(b) - ax, ah));
            pieces->add(QRectF(NSMinX(b), NSMaxY(b), NSMaxX(a) - NSMinX(b), NSMaxY(a) - NSMaxY(b)));
        } else if (high && lowY) {
            pieces->add(QRectF(ax, ay, NSMaxX(b) - ax, NSMinY(b) - ay));
            pieces->add(QRectF(NSMaxX(b), ay, NSMaxX(a) - NSMaxX(b), ah));
        } else {  // high && highY
            pieces->add(QRectF(ax, NSMaxY(b), NSMaxX(b) - ax, NSMaxY(a) - NSMaxY(b)));
            pieces->add(QRectF(NSMaxX(b), ay, NSMaxX(a) - NSMaxX(b), ah));
        }
        pieces->add(b);
        return true;
    }

    if (n == 1) {
        // p starts further toward the low edge; the one that is longer across the shared edge stays whole, and
        // on a tie p does.
        if (low || high) {
            const QRectF& p = low ? a : b;
            const QRectF& q = low ? b : a;
            if (p.height() >= q.height()) {
                pieces->add(p);
                pieces->add(QRectF(NSMaxX(p), NSMinY(q), NSMaxX(q) - NSMaxX(p), q.height()));
            } else {
                pieces->add(QRectF(NSMinX(p), NSMinY(p), NSMinX(q) - NSMinX(p), p.height()));
                pieces->add(q);
            }
        } else {
            const QRectF& p = lowY ? a : b;
            const QRectF& q = lowY ? b : a;
            if (p.width() >= q.width()) {
                pieces->add(p);
                pieces->add(QRectF(NSMinX(q), NSMaxY(p), q.width(), NSMaxY(q) - NSMaxY(p)));
            } else {
                pieces->add(QRectF(NSMinX(p), NSMinY(p), p.width(), NSMinY(q) - NSMinY(p)));
                pieces->add(q);
            }
        }
        return true;
    }

    // n == 3: b reaches into a through one side; the exchanged call handles it as n == 1. n == 0 and n == 4 mean
    // one contains the other, handled above.
    return false;
}

// The pair scan shared by the list functions: tries (i, j) for every i and every j != i in order and, whenever
// `combine` replaces a pair, removes the element at the larger index, then the smaller, appends the replacement
// and starts again from the first pair. Returns once a full pass changes nothing.
//
// A restart retries mostly pairs that already failed, and `combine` depends only on the two rectangles, so a
// pair that failed once fails again. Every element gets an increasing serial number when it enters the list;
// removals keep the order, so the list stays sorted by serial. Each element remembers the serial below which it
// has already been tried, as the first of a pair, against everything: its row of the scan starts past those, and
// the first pair that changes anything is the same as in the plain scan.
template<typename Combine>
QList<QRectF> scanPairs(const QList<QRectF>& input, Combine combine)
{
    struct Entry
    {
        QRectF rect;
        std::uint64_t serial;
        std::uint64_t triedBelow;  // tried as the first of a pair against every element with a smaller serial
    };
    std::vector<Entry> entries;
    entries.reserve(std::size_t(input.size()));
    std::uint64_t nextSerial = 0;
    for (const QRectF& r : input)
        entries.push_back({r, nextSerial++, 0});

    Pieces pieces;
    bool changed = true;
    while (changed) {
        changed = false;
        for (std::size_t i = 0; i < entries.size() && !changed; ++i) {
            const auto firstUntried = std::lower_bound(
                entries.cbegin(), entries.cend(), entries[i].triedBelow,
                [](const Entry& e, std::uint64_t serial) { return e.serial < serial; });
            for (auto j = std::size_t(firstUntried - entries.cbegin()); j < entries.size(); ++j) {
                if (j == i)
                    continue;
                pieces.count = 0;
                if (combine(entries[i].rect, entries[j].rect, &pieces)) {
                    entries.erase(entries.begin() + std::ptrdiff_t(std::max(i, j)));
                    entries.erase(entries.begin() + std::ptrdiff_t(std::min(i, j)));
                    for (int k = 0; k < pieces.count; ++k)
                        entries.push_back({pieces.rects[std::size_t(k)], nextSerial++, 0});
                    changed = true;
                    break;
                }
            }
            if (!changed)
                entries[i].triedBelow = nextSerial;
        }
    }

    QList<QRectF> result;
    result.reserve(qsizetype(entries.size()));
    for (const Entry& e : entries)
        result.append(e.rect);
    return result;
}

}  // namespace

bool NSBreakOverlappingRects(QList<QRectF>* out, const QRectF& a, const QRectF& b)
{
    Pieces pieces;
    if (!breakPair(a, b, &pieces))
        return false;
    if (out)
        *out = QList<QRectF>(pieces.rects.cbegin(), pieces.rects.cbegin() + pieces.count);
    return true;
}

QList<QRectF> NSMergeRects(const QList<QRectF>& rects)
{
    return scanPairs(rects, breakPair);
}

QList<QRectF> NSReduceRects(const QList<QRectF>& rects)
{
    return scanPairs(rects, [](const QRectF& a, const QRectF& b, Pieces* joined) {
        if (NSMinX(a) == NSMaxX(b) && NSMinY(a) == NSMinY(b) && NSMaxY(a) == NSMaxY(b)) {
            joined->add(QRectF(NSMinX(b), NSMinY(a), a.width() + b.width(), a.height()));
            return true;
        }
        if (NSMinY(a) == NSMaxY(b) && NSMinX(a) == NSMinX(b) && NSMaxX(a) == NSMaxX(b)) {
            joined->add(QRectF(NSMinX(a), NSMinY(b), a.width(), a.height() + b.height()));
            return true;
        }
        return false;
    });
}

QList<QRectF> NSUnionIntersectingRects(const QList<QRectF>& rects)
{
    return scanPairs(rects, [](const QRectF& a, const QRectF& b, Pieces* bounds) {
        if (!NSIntersectsRect(a, b))
            return false;
        bounds->add(NSUnionRect(a, b));
        return true;
    });
}

QList<QRectF> NSClipRects(const QList<QRectF>& rects, const QRectF& clip)
{
    QList<QRectF> clipped;
    clipped.reserve(rects.size());
    for (const QRectF& r : rects) {
        // The platform's intersection keeps a degenerate element that lies inside the clip (zero width, say);
        // it covers nothing, so it goes the same way as an element outside the clip.
        const QRectF part = NSIntersectionRect(clip, r);
        if (!NSIsEmptyRect(part))
            clipped.append(part);
    }
    return clipped;
}

QList<QRectF> NSOffsetRects(const QList<QRectF>& rects, double dx, double dy)
{
    QList<QRectF> moved;
    moved.reserve(rects.size());
    for (const QRectF& r : rects)
        moved.append(NSOffsetRect(r, dx, dy));
    return moved;
}
