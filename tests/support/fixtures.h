// Pictures and glyph sheets for the tests.
#pragma once

#include "bmp.h"
#include "glyph_shapes.h"
#include "picture.h"

#include <random>
#include <string>

namespace fixtures {

using blockweave::picture;

inline picture blank(int w, int h, std::uint32_t fill = 0) {
    return picture{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, fill)};
}

// Our own glyph sheet: glyph shapes in `ink` on `ground`.
inline picture font_sheet(std::uint32_t ink = 0xFFFFFF, std::uint32_t ground = 0) {
    picture sheet = blank(256, 128, ground);
    for (int code = 0; code < 256; ++code) {
        const auto rows = glyph_rows(code);
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 8; ++i)
                if (rows[j] & (0x80 >> i)) sheet.pixels[(code / 32 * 16 + j) * 256 + code % 32 * 8 + i] = ink;
    }
    return sheet;
}

inline std::vector<bmp::rgb> to_rgb(const picture& p) {
    std::vector<bmp::rgb> out;
    out.reserve(p.pixels.size());
    for (auto v : p.pixels)
        out.push_back(
            {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
    return out;
}

inline std::string encode24(const picture& p) { return bmp::encode24(p.width, p.height, to_rgb(p)); }

// A photo-like picture: smooth gradients with soft noise and a few hard edges.
inline picture photo_like(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-12, 12);
    picture p = blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto clamp = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            int r = (x * 255) / (w > 1 ? w - 1 : 1) + noise(rng);
            int g = (y * 255) / (h > 1 ? h - 1 : 1) + noise(rng);
            int b = ((x / 37 + y / 23) % 2) ? 200 + noise(rng) : 40 + noise(rng);
            if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4)) r = 255 - r, b = 20;
            p.pixels[static_cast<std::size_t>(y) * w + x] = clamp(r) << 16 | clamp(g) << 8 | clamp(b);
        }
    return p;
}

inline picture noise(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    picture p = blank(w, h);
    for (auto& v : p.pixels) v = rng() & 0xFFFFFF;
    return p;
}

// Reads an uncompressed 24-bit BMP with a 40-byte header (what the program saves); an empty
// picture for anything else.
inline picture decode24(const std::string& f) {
    int w = 0, h = 0;
    std::vector<bmp::rgb> rgb;
    std::string error;
    if (!bmp::decode24(f, w, h, rgb, error)) return {};
    picture p = blank(w, h);
    for (std::size_t n = 0; n < rgb.size(); ++n)
        p.pixels[n] = static_cast<std::uint32_t>(rgb[n].r) << 16 | static_cast<std::uint32_t>(rgb[n].g) << 8 | rgb[n].b;
    return p;
}

}  // namespace fixtures
