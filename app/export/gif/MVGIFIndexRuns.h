#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How the GIF writer draws the pixels of a difference image. A pixel that did not change may be left transparent
// or drawn in the colour a viewer already shows there, when the table has exactly that colour; a changed pixel
// whose remapped colour is the one already shown may be left transparent. Either way every decoder shows the same
// picture. LZW codes long runs of one index in few codes, so each pixel is drawn the way that makes the fewest
// changes of index along the scan.
//
// Plain functions and a plain value type; any thread.
namespace gif {

// A colour as the writer keeps the shown picture: red, green and blue in the three low bytes.
constexpr std::uint32_t packedColor(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16;
}

// The index of each colour of one table; the first index given for a colour is kept.
class ColorIndex
{
public:
    void insert(std::uint32_t color, std::uint8_t index);
    // -1 when the table does not hold the colour.
    int find(std::uint32_t color) const;

private:
    static constexpr int kSlots = 1024;  // at most 256 colours: probes stay short
    static constexpr std::uint32_t kUsed = 1u << 24;
    static unsigned slotOf(std::uint32_t color) { return (color * 2654435761u) >> 22; }
    std::uint32_t m_keys[kSlots] = {};
    std::uint8_t m_values[kSlots] = {};
};

// `indices` holds width × height remapped indices in scan order. `alternative(x, y, index)` answers another
// index that shows the same at that pixel, or -1 when there is none. Each pixel ends up either its index or that
// alternative, whichever gives the fewest changes of index from one pixel to the next over the whole image; a tie
// keeps the remapped index. `scratch` is reused between calls.
template <typename Alternative>
void chooseIndices(int width, int height, std::uint8_t* indices, const Alternative& alternative,
                   std::vector<std::uint8_t>& scratch)
{
    // The fewest changes of index up to each pixel, for each way of drawing it: [0] its index as remapped, [1]
    // the alternative. Per pixel the scratch keeps the alternative and, for each way, which way of the pixel
    // before the best count came through.
    const std::size_t count = std::size_t(width) * std::size_t(height);
    if (count == 0)
        return;
    scratch.resize(count * 3);
    constexpr long kNever = 1L << 40;
    long cost[2] = {0, kNever};
    int value[2] = {-2, -2};
    for (std::size_t i = 0; i < count; ++i) {
        const int x = int(i % std::size_t(width)), y = int(i / std::size_t(width));
        const int other = alternative(x, y, indices[i]);
        const int now[2] = {indices[i], other};
        long next[2] = {kNever, kNever};
        for (int s = 0; s < 2; ++s) {
            if (now[s] < 0)
                continue;
            for (int p = 0; p < 2; ++p) {
                if (cost[p] >= kNever)
                    continue;
                const long c = cost[p] + (i > 0 && value[p] != now[s] ? 1 : 0);
                if (c < next[s]) {
                    next[s] = c;
                    scratch[i * 3 + 1 + std::size_t(s)] = std::uint8_t(p);
                }
            }
        }
        scratch[i * 3] = std::uint8_t(other < 0 ? 0 : other);
        cost[0] = next[0], cost[1] = next[1];
        value[0] = now[0], value[1] = now[1];
    }
    // Back from the end, each pixel drawn the way the fewest changes went through it.
    int way = cost[1] < cost[0] ? 1 : 0;
    for (std::size_t i = count; i-- > 0;) {
        const int before = scratch[i * 3 + 1 + std::size_t(way)];
        if (way == 1)
            indices[i] = scratch[i * 3];
        way = before;
    }
}

}  // namespace gif
