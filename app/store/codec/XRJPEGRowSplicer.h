#pragma once

#include "platform/PixelBuffer.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Baseline JPEG of a whole picture in which every row of blocks (8 pixel rows) is a restart interval of its own.
// A row's coded bytes then depend on that row's pixels alone, so the picture of a screen that changed in a few
// rows is coded again only there: the other rows' bytes are taken from the JPEG of the picture before, and the
// result is byte for byte the JPEG that coding the new picture whole would give. Any JPEG decoder reads it.
//
// Thread-safe: no state is kept between calls.
class XRJPEGRowSplicer
{
public:
    static constexpr int kRowsPerBlockRow = 8;  // 4:2:2 and 4:4:4 blocks are 8 rows high

    struct Settings {
        int quality = 88;          // 1 to 100
        bool subsampled = true;    // 4:2:2 chroma, else 4:4:4
        platform::PixelFormat pixelFormat = platform::PixelFormat::BGRA32;  // or ARGB32
    };

    // Where the header ends and where each row of blocks' bytes lie (begin, end) in a JPEG made by encode().
    struct Layout {
        std::size_t headerEnd = 0;
        std::vector<std::pair<std::size_t, std::size_t>> blockRows;
    };

    // Codes `height` rows of `width` 32-bit pixels into `jpeg` (replaced). False when the format is not
    // BGRA32/ARGB32, the size is empty, or libjpeg fails.
    static bool encode(const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow,
                       const Settings& settings, std::vector<std::uint8_t>& jpeg);

    // False when `jpeg` is not laid out as encode() lays it out (a marker out of place, or no end).
    static bool layout(const std::uint8_t* jpeg, std::size_t size, Layout& layout);

    // The JPEG of the picture at `pixels`, which equals the one `previous` was coded from (same size and
    // settings) outside the rows of blocks marked in `changedBlockRows`: those are coded now, the others copied.
    // `jpegLayout` is the result's layout. False, with `jpeg` and `jpegLayout` unspecified, when `previous` does
    // not fit the picture or coding fails.
    static bool splice(const std::vector<std::uint8_t>& previous, const Layout& previousLayout,
                       const std::vector<char>& changedBlockRows, const std::uint8_t* pixels, int width, int height,
                       std::size_t bytesPerRow, const Settings& settings, std::vector<std::uint8_t>& jpeg,
                       Layout& jpegLayout);

    static int blockRowsOf(int height) { return (height + kRowsPerBlockRow - 1) / kRowsPerBlockRow; }
};
