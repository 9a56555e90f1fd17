#pragma once

#include <cstddef>
#include <cstdint>

namespace xrvt {

// The decoded pictures' colour conversion: 8-bit 4:2:0 Y'CbCr to 32-bit BGRA (alpha 255), chroma sited at the
// centre of each 2 x 2 block (as libswscale takes it) and interpolated to every pixel by the cubic libswscale's
// bicubic scaler uses, the matrix in 16-bit fixed point, rounded to nearest: within a level of the exact result.
// Every output row depends only on its own luma row and the four chroma rows around it (two either side), so any
// run of rows converts to the bytes a whole conversion gives them. Vectorised, on the calling thread: a 1080p
// picture takes a few milliseconds of one core, where libswscale's exact path for the same takes about twenty.
class YUVToBGRA
{
public:
    enum class Matrix { BT709, BT601 };

    YUVToBGRA(Matrix matrix, bool fullRange);

    // Rows [top, bottom) of a width x height picture of even sides, two pixels a chroma sample each way (odd sides
    // convert, with a last chroma sample of their own, but encoders that spread the chroma over odd sides place
    // it otherwise), into `output`, whose row y is at output + y * outputBytesPerRow.
    void convertRows(const std::uint8_t* y, std::ptrdiff_t yStride, const std::uint8_t* u, std::ptrdiff_t uStride,
                     const std::uint8_t* v, std::ptrdiff_t vStride, int width, int height, int top, int bottom,
                     std::uint8_t* output, std::size_t outputBytesPerRow) const;

    // In 16-bit fixed point.
    struct Coefficients {
        std::int32_t luma;                        // per level of Y' above the black level
        std::int32_t lumaOffset;                  // the black level, subtracted
        std::int32_t crToR, cbToG, crToG, cbToB;  // per sixteenth of a chroma level
    };

private:
    Coefficients m_coefficients{};
};

}  // namespace xrvt
