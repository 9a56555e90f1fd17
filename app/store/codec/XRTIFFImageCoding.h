#pragma once

#include "platform/Image.h"

#include <QByteArray>

#include <optional>

// Images as TIFF data, one directory per bitmap representation, through libtiff. Cursor images are stored this
// way in a recording's CursorImages file.
//
// Writing stores 8-bit RGBA with associated (premultiplied) alpha, uncompressed, with a resolution of
// 72 dpi × pixels ÷ points so that the size in points survives. Reading accepts any TIFF libtiff can turn into
// RGBA, every directory becoming a representation; the image's size in points comes from the first directory's
// resolution. Thread-safe (no shared state).
namespace XRTIFFImageCoding {

// Sides beyond this are refused when reading: cursor images are small, and a tiny hostile file could otherwise
// ask for a huge raster.
inline constexpr int kMaxSide = 4096;

QByteArray tiffRepresentation(const platform::Image& image);
// None when the data is not a TIFF, is damaged, or holds no usable directory.
std::optional<platform::Image> imageFromTIFFData(const QByteArray& data);

}  // namespace XRTIFFImageCoding
