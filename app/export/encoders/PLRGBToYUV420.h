#pragma once

#include <cstddef>
#include <cstdint>

// The encoders' colour conversion for 4:2:0 (H.264, HEVC): 32-bit BGRA, full range, to 8-bit BT.709
// studio-range planes, each chroma sample from the 4 x 4 pixels around its 2 x 2 block weighted 1, 3, 3, 1 each
// way (sited at the block's centre, where the decoders take it; a low pass like libswscale's bicubic, so noise
// costs the encoder no more bits), the matrix in 16-bit fixed point, rounded to nearest: within a level of the
// exact result. Vectorised, on the calling thread: a 1080p picture takes about a millisecond of one core, where
// libswscale's bicubic chroma from every pixel takes several times that spread over every core.
namespace PLRGBToYUV420 {

// A picture of even sides into the three planes.
void convert(const std::uint8_t* pixels, std::ptrdiff_t bytesPerRow, int width, int height, std::uint8_t* y,
             std::ptrdiff_t yStride, std::uint8_t* u, std::ptrdiff_t uStride, std::uint8_t* v,
             std::ptrdiff_t vStride);

}  // namespace PLRGBToYUV420
