#pragma once

// Sets the root window's background to a picture given pixel by pixel, and names it as the desktop's picture
// (_XROOTPMAP_ID) for a compositing manager. The pixmap lives as long as the connection.

#include <xcb/xcb.h>

#include <QRgb>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace testsupport {

template <typename ColourAt>
void paintRootPicture(xcb_connection_t* c, ColourAt colourAt)
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const int width = screen->width_in_pixels, height = screen->height_in_pixels;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    xcb_create_pixmap(c, screen->root_depth, pixmap, screen->root, std::uint16_t(width), std::uint16_t(height));
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pixmap, 0, nullptr);
    constexpr int kRows = 16;  // a strip per request, well within the server's request size
    std::vector<std::uint32_t> strip(std::size_t(width) * kRows);
    for (int top = 0; top < height; top += kRows) {
        const int rows = std::min(kRows, height - top);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x)
                strip[std::size_t(y * width + x)] = QRgb(colourAt(x, top + y)) & 0xffffff;
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(width), std::uint16_t(rows), 0,
                      std::int16_t(top), 0, 24, std::uint32_t(width * rows * 4),
                      reinterpret_cast<const std::uint8_t*>(strip.data()));
    }
    const std::uint32_t values[] = {pixmap};
    xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, values);
    xcb_intern_atom_reply_t* rootPicture = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 13, "_XROOTPMAP_ID"), nullptr);
    if (rootPicture)
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, rootPicture->atom, XCB_ATOM_PIXMAP, 32, 1, &pixmap);
    std::free(rootPicture);
    xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    // A round trip: the picture is on the server when this returns.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace testsupport
