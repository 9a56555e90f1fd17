#pragma once

// The screen recordings the GIF benchmark exports, 960 x 540, each painted frame by frame into BGRA words with
// the rectangles it changed:
// - typing: glyphs typed one by one into a text area of a desktop with windows, the area cleared when full;
// - tutorial: a pointer that glides about, a menu that opens and is walked through, a window dragged across
//   the desktop, a document scrolled in a window and a line typed into a field;
// - motion: a film playing full screen, every pixel changing every frame (a panned, shaded landscape with
//   bodies moving over it).

#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace gifbench {

constexpr int kWidth = 960;
constexpr int kHeight = 540;

using Painter = std::function<std::vector<QRectF>(int n, std::uint32_t* pixels, std::size_t stride)>;

constexpr std::uint32_t grey(std::uint32_t v) { return 0xff000000u | v << 16 | v << 8 | v; }
constexpr std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return 0xff000000u | r << 16 | g << 8 | b; }

// A desktop: soft gradient, windows with lines of "text".
inline std::vector<std::uint32_t> desktopPicture(unsigned seed)
{
    std::vector<std::uint32_t> pixels(std::size_t(kWidth) * kHeight);
    std::mt19937 random(seed);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            pixels[std::size_t(y) * kWidth + x] = rgb(200 - y * 120 / kHeight, 90 + x * 100 / kWidth, 60);
    for (int window = 0; window < 10; ++window) {
        const int w = kWidth / 4 + int(random() % unsigned(kWidth / 4)), h = kHeight / 4 + int(random() % unsigned(kHeight / 4));
        const int x0 = int(random() % unsigned(kWidth - w)), y0 = int(random() % unsigned(kHeight - h));
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) {
                const bool text = (y - y0) % 18 < 12 && (x - x0) % 9 < 7 && (x - x0) > 10 && (random() & 3) != 0;
                pixels[std::size_t(y) * kWidth + x] = grey(text ? random() % 60 : 235u + std::uint32_t(window));
            }
    }
    return pixels;
}

inline void copyPicture(const std::vector<std::uint32_t>& from, std::uint32_t* pixels, std::size_t stride)
{
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(pixels + std::size_t(y) * stride, &from[std::size_t(y) * kWidth], kWidth * 4);
}

// 40 glyphs of 8 x 14: dark strokes on white.
inline std::vector<std::vector<std::uint32_t>> glyphSet()
{
    constexpr int kGlyphW = 8, kGlyphH = 14;
    std::mt19937 random(3);
    std::vector<std::vector<std::uint32_t>> glyphs(40, std::vector<std::uint32_t>(kGlyphW * kGlyphH, grey(255)));
    for (auto& glyph : glyphs)
        for (int y = 1; y < 12; ++y)
            for (int x = 0; x < 7; ++x)
                if (random() % 3 == 0)
                    glyph[std::size_t(y) * kGlyphW + x] = grey(0x20);
    return glyphs;
}

inline Painter typingPainter(double fps)
{
    // 12 glyphs a second into an 80 x 12 text area, a space every sixth.
    constexpr double kGlyphsPerSecond = 12.0;
    constexpr int kGlyphW = 8, kGlyphH = 14, kColumns = 80, kLines = 12;
    constexpr int kAreaX = kWidth / 8, kAreaY = kHeight / 6;
    struct State {
        std::vector<std::uint32_t> desktop = desktopPicture(7);
        std::vector<std::vector<std::uint32_t>> glyphs = glyphSet();
        std::mt19937 random{3};
        int typed = 0;
    };
    auto state = std::make_shared<State>();
    return [state, fps](int n, std::uint32_t* pixels, std::size_t stride) {
        const auto fill = [&](int x0, int y0, int w, int h, const std::uint32_t* glyph) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    pixels[std::size_t(y0 + y) * stride + x0 + x] = glyph ? glyph[y * w + x] : grey(255);
        };
        std::vector<QRectF> rects;
        if (n == 0) {
            copyPicture(state->desktop, pixels, stride);
            fill(kAreaX, kAreaY, kGlyphW * kColumns, kGlyphH * kLines, nullptr);
        }
        for (; state->typed < int((n / fps) * kGlyphsPerSecond); ++state->typed) {
            const int position = state->typed % (kColumns * kLines);
            if (position == 0 && state->typed > 0) {
                fill(kAreaX, kAreaY, kGlyphW * kColumns, kGlyphH * kLines, nullptr);
                rects.push_back(QRectF(kAreaX, kAreaY, kGlyphW * kColumns, kGlyphH * kLines));
            }
            if (position % 6 == 5)
                continue;
            const int x = kAreaX + (position % kColumns) * kGlyphW, y = kAreaY + (position / kColumns) * kGlyphH;
            fill(x, y, kGlyphW, kGlyphH, state->glyphs[state->random() % state->glyphs.size()].data());
            rects.push_back(QRectF(x, y, kGlyphW, kGlyphH));
        }
        return rects;
    };
}

// The tutorial: every frame is painted from the desktop up, and the rectangle that differs from the frame
// before is what it reports.
inline Painter tutorialPainter(double fps)
{
    struct Scene {
        std::vector<std::uint32_t> desktop = desktopPicture(11);
        std::vector<std::vector<std::uint32_t>> glyphs = glyphSet();
        std::vector<std::uint32_t> document;  // 400 wide, 2000 high
        std::vector<std::uint32_t> last;
    };
    auto scene = std::make_shared<Scene>();
    constexpr int kDocW = 400, kDocH = 2000;
    scene->document.assign(std::size_t(kDocW) * kDocH, grey(252));
    {
        std::mt19937 random(5);
        for (int line = 0; line * 20 + 20 <= kDocH; ++line) {
            if (line % 9 == 0) {
                // A figure: a coloured block with a soft shade.
                for (int y = 0; y < 16; ++y)
                    for (int x = 30; x < 200; ++x)
                        scene->document[std::size_t(line * 20 + y + 2) * kDocW + x] =
                            rgb(60 + x / 2, 120 + y * 4, 200 - x / 4);
                continue;
            }
            int x = 20;
            while (x < kDocW - 60) {
                const int word = 15 + int(random() % 50);
                for (int y = 6; y < 14; ++y)
                    for (int i = 0; i < word; ++i)
                        scene->document[std::size_t(line * 20 + y) * kDocW + x + i] = grey(40);
                x += word + 8;
            }
        }
    }
    scene->last.assign(std::size_t(kWidth) * kHeight, 0);
    return [scene, fps](int n, std::uint32_t* pixels, std::size_t stride) {
        const double t = n / fps;
        std::vector<std::uint32_t> frame = scene->desktop;
        const auto at = [&](int x, int y) -> std::uint32_t& { return frame[std::size_t(y) * kWidth + x]; };
        const auto rect = [&](int x0, int y0, int w, int h, std::uint32_t c) {
            for (int y = std::max(0, y0); y < std::min(kHeight, y0 + h); ++y)
                for (int x = std::max(0, x0); x < std::min(kWidth, x0 + w); ++x)
                    at(x, y) = c;
        };
        const auto window = [&](int x0, int y0, int w, int h) {
            rect(x0 + 4, y0 + 4, w, h, grey(90));  // shadow
            rect(x0, y0, w, h, grey(246));
            rect(x0, y0, w, 22, rgb(52, 101, 164));
            for (int i = 0; i < 3; ++i)
                rect(x0 + w - 20 - 18 * i, y0 + 6, 10, 10, grey(230));
        };
        // A document window, scrolled between 6 and 8 s.
        {
            const int x0 = 500, y0 = 60, h = 420;
            window(x0, y0, kDocW + 20, h);
            const int scroll = int(std::clamp(t - 6.0, 0.0, 2.0) * fps) * 9;
            for (int y = 0; y < h - 30; ++y)
                std::memcpy(&at(x0 + 10, y0 + 26 + y), &scene->document[std::size_t(y + scroll) * kDocW], kDocW * 4);
        }
        // A small window dragged from 4 to 6 s.
        {
            const double k = std::clamp(t - 4.0, 0.0, 2.0) / 2.0;
            const int x0 = 40 + int(k * 280), y0 = 300 - int(k * 180);
            window(x0, y0, 280, 180);
            for (int line = 0; line < 6; ++line)
                rect(x0 + 16, y0 + 40 + line * 22, 150 + (line * 37) % 90, 8, grey(60));
            // A field typed into from 8 s.
            rect(x0 + 16, y0 + 150, 248, 20, grey(255));
            const int typed = int(std::max(0.0, t - 8.0) * 10.0);
            for (int i = 0; i < std::min(typed, 30); ++i)
                for (int y = 0; y < 14; ++y)
                    std::memcpy(&at(x0 + 20 + i * 8, y0 + 153 + y), &scene->glyphs[std::size_t(i * 7) % 40][std::size_t(y) * 8], 32);
        }
        // A menu open from 1.5 to 3.5 s, its highlighted item moving every 0.3 s.
        if (t >= 1.5 && t < 3.5) {
            const int x0 = 60, y0 = 30;
            rect(x0 + 3, y0 + 3, 180, 240, grey(100));
            rect(x0, y0, 180, 240, grey(250));
            const int item = int((t - 1.5) / 0.3);
            rect(x0 + 2, y0 + 4 + item * 26, 176, 24, rgb(52, 101, 164));
            for (int i = 0; i < 9; ++i)
                rect(x0 + 14, y0 + 12 + i * 26, 60 + (i * 29) % 80, 8, i == item ? grey(255) : grey(50));
        }
        // The pointer: an arrow 12 x 19 on a path that visits the menu, the window and the document.
        {
            const int px = int(kWidth / 2 + 380 * std::sin(t * 0.9)), py = int(kHeight / 2 + 200 * std::sin(t * 1.7));
            for (int y = 0; y < 19; ++y)
                for (int x = 0; x <= std::min(y, 11); ++x)
                    if (px + x < kWidth && py + y < kHeight)
                        at(px + x, py + y) = x == 0 || x == std::min(y, 11) || y == 18 ? grey(0) : grey(255);
        }
        // What changed since the frame before.
        int left = kWidth, top = kHeight, right = -1, bottom = -1;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (frame[std::size_t(y) * kWidth + x] != scene->last[std::size_t(y) * kWidth + x]) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        copyPicture(frame, pixels, stride);
        scene->last.swap(frame);
        if (right < 0)
            return std::vector<QRectF>{};
        return std::vector<QRectF>{QRectF(left, top, right - left + 1, bottom - top + 1)};
    };
}

// The film: a landscape of smooth noise, panned and lit differently each frame, with three bodies crossing it.
inline Painter motionPainter(double fps)
{
    constexpr int kLandW = kWidth + 400, kLandH = kHeight + 200;
    auto land = std::make_shared<std::vector<float>>(std::size_t(kLandW) * kLandH);
    {
        // Value noise of four octaves.
        std::mt19937 random(9);
        std::vector<float> lattice(64 * 64);
        for (float& v : lattice)
            v = float(random() % 1000) / 1000.0f;
        const auto noise = [&](double x, double y) {
            const int xi = int(std::floor(x)), yi = int(std::floor(y));
            const double fx = x - xi, fy = y - yi;
            const auto l = [&](int i, int j) { return lattice[std::size_t((j & 63) * 64 + (i & 63))]; };
            const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
            const double a = l(xi, yi) + (l(xi + 1, yi) - l(xi, yi)) * sx;
            const double b = l(xi, yi + 1) + (l(xi + 1, yi + 1) - l(xi, yi + 1)) * sx;
            return a + (b - a) * sy;
        };
        for (int y = 0; y < kLandH; ++y)
            for (int x = 0; x < kLandW; ++x) {
                double v = 0, amplitude = 0.5, scale = 1.0 / 160.0;
                for (int octave = 0; octave < 4; ++octave, amplitude /= 2, scale *= 2)
                    v += amplitude * noise(x * scale, y * scale);
                (*land)[std::size_t(y) * kLandW + x] = float(v / 0.9375);
            }
    }
    return [land, fps](int n, std::uint32_t* pixels, std::size_t stride) {
        const double t = n / fps;
        const int ox = int(t * 36.0), oy = int(100 + 80 * std::sin(t * 0.6));
        const double light = 0.85 + 0.15 * std::sin(t * 1.3);
        struct Body {
            double x, y, r;
            std::uint32_t r8, g8, b8;
        };
        const Body bodies[3] = {{80 + t * 70, 200 + 60 * std::sin(t * 2.0), 40, 230, 80, 40},
                                {860 - t * 55, 380 + 40 * std::cos(t * 1.4), 28, 250, 220, 60},
                                {480 + 200 * std::sin(t), 120 + t * 30, 55, 90, 60, 200}};
        for (int y = 0; y < kHeight; ++y) {
            std::uint32_t* row = pixels + std::size_t(y) * stride;
            const float* in = &(*land)[std::size_t(y + oy) * kLandW + ox];
            for (int x = 0; x < kWidth; ++x) {
                // Water below 0.42, grass, rock, snow above 0.7; shaded by height and light.
                const double h = in[x];
                double r, g, b;
                if (h < 0.42)
                    r = 20 + h * 60, g = 60 + h * 150, b = 120 + h * 250;
                else if (h < 0.58)
                    r = 40 + (h - 0.42) * 500, g = 110 + (h - 0.42) * 300, b = 30 + (h - 0.42) * 100;
                else if (h < 0.7)
                    r = 110 + (h - 0.58) * 400, g = 100 + (h - 0.58) * 300, b = 80 + (h - 0.58) * 300;
                else
                    r = g = b = 200 + (h - 0.7) * 180;
                r *= light, g *= light, b *= light;
                for (const Body& body : bodies) {
                    const double dx = x - body.x, dy = y - body.y, d2 = dx * dx + dy * dy;
                    if (d2 < body.r * body.r) {
                        const double shade = 1.0 - 0.5 * std::sqrt(d2) / body.r;
                        r = body.r8 * shade, g = body.g8 * shade, b = body.b8 * shade;
                    }
                }
                row[x] = rgb(std::uint32_t(std::clamp(r, 0.0, 255.0)), std::uint32_t(std::clamp(g, 0.0, 255.0)),
                             std::uint32_t(std::clamp(b, 0.0, 255.0)));
            }
        }
        return std::vector<QRectF>{QRectF(0, 0, kWidth, kHeight)};
    };
}

}  // namespace gifbench
