#include "app/store/codec/XRJPEGRowSplicer.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

namespace {

// libjpeg ends the process on an error unless told otherwise: here the error returns to the call that failed.
struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void returnToCaller(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void ignoreMessage(j_common_ptr, int) {}

// Writes into a byte vector of ours, grown by doubling; its used part is cut to size at the end.
struct VectorDestination {
    jpeg_destination_mgr manager;
    std::vector<std::uint8_t>* bytes;
};

// No exception may pass through libjpeg's C frames: memory that cannot be had ends the coding as libjpeg's own
// errors do, through the error manager.
void resizeOrFail(j_compress_ptr info, std::vector<std::uint8_t>& bytes, std::size_t size)
{
    bool resized = true;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        resized = false;
    }
    // Outside the handler: the jump must not leave an exception half caught.
    if (!resized)
        ERREXIT(info, JERR_OUT_OF_MEMORY);
}

void initDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    resizeOrFail(info, *destination->bytes, std::max<std::size_t>(destination->bytes->capacity(), 64 * 1024));
    destination->manager.next_output_byte = destination->bytes->data();
    destination->manager.free_in_buffer = destination->bytes->size();
}

boolean growDestination(j_compress_ptr info)
{
    // Called with the whole buffer full.
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    const std::size_t used = destination->bytes->size();
    resizeOrFail(info, *destination->bytes, used * 2);
    destination->manager.next_output_byte = destination->bytes->data() + used;
    destination->manager.free_in_buffer = destination->bytes->size() - used;
    return TRUE;
}

void termDestination(j_compress_ptr info)
{
    auto* destination = reinterpret_cast<VectorDestination*>(info->dest);
    destination->bytes->resize(destination->bytes->size() - destination->manager.free_in_buffer);
}

// Only plain data lives in this frame: longjmp leaves it without running destructors.
bool encodeRows(JSAMPROW* rows, int width, int height, J_COLOR_SPACE colorSpace,
                const XRJPEGRowSplicer::Settings& settings, std::vector<std::uint8_t>* jpeg)
{
    jpeg_compress_struct info;
    ErrorManager errors;
    VectorDestination destination;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = returnToCaller;
    errors.manager.emit_message = ignoreMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    destination.manager.init_destination = initDestination;
    destination.manager.empty_output_buffer = growDestination;
    destination.manager.term_destination = termDestination;
    destination.bytes = jpeg;
    info.dest = &destination.manager;

    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 4;
    info.in_color_space = colorSpace;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, JCS_YCbCr);
    // The settings TurboJPEG codes the other rectangles with, so every picture of a recording looks alike.
    jpeg_set_quality(&info, settings.quality, TRUE);
    info.dct_method = settings.quality >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    info.comp_info[0].h_samp_factor = settings.subsampled ? 2 : 1;
    info.comp_info[0].v_samp_factor = 1;
    for (int component = 1; component < 3; ++component) {
        info.comp_info[component].h_samp_factor = 1;
        info.comp_info[component].v_samp_factor = 1;
    }
    info.restart_in_rows = 1;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height)
        jpeg_write_scanlines(&info, rows + info.next_scanline, info.image_height - info.next_scanline);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

std::size_t bigEndian16(const std::uint8_t* bytes)
{
    return std::size_t(bytes[0]) << 8 | bytes[1];
}

}  // namespace

bool XRJPEGRowSplicer::encode(const std::uint8_t* pixels, int width, int height, std::size_t bytesPerRow,
                              const Settings& settings, std::vector<std::uint8_t>& jpeg)
{
    J_COLOR_SPACE colorSpace = JCS_EXT_BGRX;
    switch (settings.pixelFormat) {
    case platform::PixelFormat::BGRA32:
        colorSpace = JCS_EXT_BGRX;
        break;
    case platform::PixelFormat::ARGB32:
        colorSpace = JCS_EXT_XRGB;
        break;
    default:
        return false;
    }
    if (!pixels || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION ||
        bytesPerRow < std::size_t(width) * 4)
        return false;
    std::vector<JSAMPROW> rows(static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        rows[std::size_t(row)] = const_cast<JSAMPROW>(pixels + std::size_t(row) * bytesPerRow);
    return encodeRows(rows.data(), width, height, colorSpace, settings, &jpeg);
}

bool XRJPEGRowSplicer::layout(const std::uint8_t* jpeg, std::size_t size, Layout& layout)
{
    layout = Layout();
    if (size < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8)
        return false;
    // The marker segments up to the start of the scan.
    std::size_t position = 2;
    while (true) {
        if (position + 4 > size || jpeg[position] != 0xff)
            return false;
        const std::uint8_t marker = jpeg[position + 1];
        const std::size_t length = bigEndian16(jpeg + position + 2);
        if (length < 2 || position + 2 + length > size)
            return false;
        position += 2 + length;
        if (marker == 0xda)
            break;
    }
    layout.headerEnd = position;
    // The coded data: a 0xff byte inside it is followed by a stuffed 0; a restart marker ends a row of blocks,
    // the end-of-image marker the last.
    std::size_t rowStart = position;
    while (position < size) {
        const void* found = std::memchr(jpeg + position, 0xff, size - position);
        if (!found)
            return false;
        const std::size_t at = std::size_t(static_cast<const std::uint8_t*>(found) - jpeg);
        if (at + 1 >= size)
            return false;
        const std::uint8_t next = jpeg[at + 1];
        if (next == 0x00) {
            position = at + 2;
        } else if (next >= 0xd0 && next <= 0xd7) {
            layout.blockRows.emplace_back(rowStart, at);
            rowStart = position = at + 2;
        } else if (next == 0xd9) {
            layout.blockRows.emplace_back(rowStart, at);
            return true;
        } else {
            return false;
        }
    }
    return false;
}

bool XRJPEGRowSplicer::splice(const std::vector<std::uint8_t>& previous, const Layout& previousLayout,
                              const std::vector<char>& changedBlockRows, const std::uint8_t* pixels, int width,
                              int height, std::size_t bytesPerRow, const Settings& settings,
                              std::vector<std::uint8_t>& jpeg, Layout& jpegLayout)
{
    const int blockRows = blockRowsOf(height);
    if (height <= 0 || std::size_t(blockRows) != previousLayout.blockRows.size() ||
        changedBlockRows.size() != std::size_t(blockRows) || previousLayout.headerEnd > previous.size())
        return false;
    jpeg.clear();
    jpeg.reserve(previous.size() + previous.size() / 4);
    jpeg.insert(jpeg.end(), previous.begin(), previous.begin() + std::ptrdiff_t(previousLayout.headerEnd));
    jpegLayout.headerEnd = previousLayout.headerEnd;
    jpegLayout.blockRows.clear();
    std::vector<std::uint8_t> band;
    Layout bandLayout;
    const auto appendRow = [&](const std::uint8_t* bytes, std::pair<std::size_t, std::size_t> range, int row) {
        const std::size_t begin = jpeg.size();
        jpeg.insert(jpeg.end(), bytes + range.first, bytes + range.second);
        jpegLayout.blockRows.emplace_back(begin, jpeg.size());
        if (row + 1 < blockRows) {
            jpeg.push_back(0xff);
            jpeg.push_back(std::uint8_t(0xd0 + row % 8));
        }
    };
    for (int row = 0; row < blockRows;) {
        if (!changedBlockRows[std::size_t(row)]) {
            appendRow(previous.data(), previousLayout.blockRows[std::size_t(row)], row);
            ++row;
            continue;
        }
        // A run of changed rows is coded as a picture of its own, of the same width: its rows' bytes are the
        // ones the whole picture would have there.
        int end = row;
        while (end < blockRows && changedBlockRows[std::size_t(end)])
            ++end;
        const int firstPixelRow = row * kRowsPerBlockRow;
        const int pixelRows = std::min(end * kRowsPerBlockRow, height) - firstPixelRow;
        if (!encode(pixels + std::size_t(firstPixelRow) * bytesPerRow, width, pixelRows, bytesPerRow, settings, band) ||
            !layout(band.data(), band.size(), bandLayout) || bandLayout.blockRows.size() != std::size_t(end - row))
            return false;
        for (int k = row; k < end; ++k)
            appendRow(band.data(), bandLayout.blockRows[std::size_t(k - row)], k);
        row = end;
    }
    jpeg.push_back(0xff);
    jpeg.push_back(0xd9);
    return true;
}
