// Reduces every pixel of a 24-bit BMP to the nearest colour of a palette, as blockweave-ansi
// reduces a record's colours for --colors 16 or 256 (nearest in CIELAB). Applied to a saved
// picture, whose every pixel is its cell's ink or ground, it gives what the exporter shows of
// true-colour art: bench/quality.sh scores it beside art matched in the palette itself.
//
//   reduce_colours IN.bmp OUT.bmp 16|256

#include "bmp.h"
#include "palette.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[3]) != "16" && std::string(argv[3]) != "256")) {
        std::fprintf(stderr, "usage: reduce_colours IN.bmp OUT.bmp 16|256\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int width = 0, height = 0;
    std::vector<bmp::rgb> pixels;
    std::string error;
    if (!bmp::decode24(bytes, width, height, pixels, error)) {
        std::fprintf(stderr, "ERROR: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const auto depth = std::string(argv[3]) == "16" ? blockweave::colour_depth::ansi16 : blockweave::colour_depth::xterm256;
    for (bmp::rgb& p : pixels) {
        const blockweave::colour c = blockweave::reduce_colour({p.r, p.g, p.b}, depth);
        p = {static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b)};
    }
    std::ofstream out(argv[2], std::ios::binary);
    const std::string encoded = bmp::encode24(width, height, pixels);
    out.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
    return out ? 0 : 1;
}
