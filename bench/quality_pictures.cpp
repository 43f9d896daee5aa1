// Writes the generated pictures that bench/quality.sh scores, 640×400 24-bit BMPs, into a folder:
//
//   quality_pictures DIR
//
//   photo-1.bmp .. photo-3.bmp      smooth gradients with soft noise and a few hard edges (the
//                                   top-left 640×400 of such pictures of 640×400, 960×600 and
//                                   1280×800, so each is cut differently)
//   noise-1.bmp, noise-2.bmp        every pixel random
//   drawing-1.bmp .. drawing-3.bmp  flat colours with hard edges: boxes, discs, lines, stripes
//
// The photo-like and noise pictures are the tests' own; the same seed gives the same picture.

#include "bmp.h"
#include "fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

using blockweave::picture;

namespace {

// Flat shapes in a few strong colours over a plain ground, edges at any pixel (not only on cell
// boundaries): what a diagram, a flag or a cartoon looks like.
picture drawing(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    static const std::uint32_t palette[] = {0xFFFFFF, 0x000000, 0xD62828, 0x1D3557, 0xF4D35E,
                                            0x2A9D8F, 0xF77F00, 0x6A4C93, 0x8AC926, 0x9E9E9E};
    auto colour = [&] { return palette[rng() % std::size(palette)]; };
    auto between = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    picture p = fixtures::blank(w, h, colour());
    auto put = [&](int x, int y, std::uint32_t c) {
        if (x >= 0 && y >= 0 && x < w && y < h) p.pixels[static_cast<std::size_t>(y) * w + x] = c;
    };
    // Stripes across the whole picture, like a flag.
    const int stripes = between(2, 7);
    const bool across = rng() % 2;
    std::uint32_t stripe_colours[2] = {colour(), colour()};
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w; ++x) put(x, y, stripe_colours[((across ? y * 2 : x) * stripes / (across ? h : w)) % 2]);
    for (int n = 0; n < 12; ++n) {
        const std::uint32_t c = colour();
        const int x0 = between(0, w - 1), y0 = between(0, h - 1);
        switch (rng() % 4) {
            case 0: {  // box
                const int x1 = x0 + between(5, 160), y1 = y0 + between(5, 120);
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) put(x, y, c);
                break;
            }
            case 1: {  // disc
                const int r = between(6, 80);
                for (int y = y0 - r; y <= y0 + r; ++y)
                    for (int x = x0 - r; x <= x0 + r; ++x)
                        if ((x - x0) * (x - x0) + (y - y0) * (y - y0) <= r * r) put(x, y, c);
                break;
            }
            case 2: {  // straight line of 1 to 4 pixels
                const int x1 = between(0, w - 1), y1 = between(0, h - 1), thick = between(1, 4);
                const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0)) + 1;
                for (int s = 0; s < steps; ++s)
                    for (int t = 0; t < thick; ++t) put(x0 + (x1 - x0) * s / steps + t, y0 + (y1 - y0) * s / steps, c);
                break;
            }
            default: {  // outline of a box, 2 pixels wide
                const int x1 = x0 + between(20, 200), y1 = y0 + between(20, 150);
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        if (x < x0 + 2 || x >= x1 - 2 || y < y0 + 2 || y >= y1 - 2) put(x, y, c);
                break;
            }
        }
    }
    return p;
}

bool write(const std::string& path, const picture& p) {
    if (bmp::write_file(path, fixtures::encode24(p))) return true;
    std::printf("ERROR: Cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Use: quality_pictures DIR\n");
        return 1;
    }
    const std::string dir = std::string(argv[1]) + "/";
    constexpr int w = 640, h = 400;
    for (unsigned n = 1; n <= 3; ++n) {
        const int scale = static_cast<int>(n) + 1;  // halves
        const picture whole = fixtures::photo_like(w * scale / 2, h * scale / 2, 20 + n);
        picture top_left = fixtures::blank(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) top_left.pixels[static_cast<std::size_t>(y) * w + x] = whole.at(x, y);
        if (!write(dir + "photo-" + std::to_string(n) + ".bmp", top_left)) return 1;
    }
    for (unsigned n = 1; n <= 2; ++n)
        if (!write(dir + "noise-" + std::to_string(n) + ".bmp", fixtures::noise(w, h, 30 + n))) return 1;
    for (unsigned n = 1; n <= 3; ++n)
        if (!write(dir + "drawing-" + std::to_string(n) + ".bmp", drawing(w, h, 40 + n))) return 1;
    return 0;
}
