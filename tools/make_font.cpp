// make_font OUT.bmp: draws the glyph sheet, a 256×128 24-bit BMP holding 32 columns × 8 rows of
// 8×16 cells; glyph g sits at x = (g % 32) · 8, y = (g / 32) · 16, ink white on black.
#include "bmp_encode.h"
#include "glyph_shapes.h"
#include "grid.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace blockweave;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_font OUT.bmp\n");
        return 2;
    }
    picture sheet{sheet_width, sheet_height,
                  std::vector<std::uint32_t>(static_cast<std::size_t>(sheet_width) * sheet_height, 0)};
    for (int code = 0; code < 256; ++code) {
        const auto rows = glyph_rows(code);
        const int left = code % sheet_columns * cell_width, top = code / sheet_columns * cell_height;
        for (int y = 0; y < cell_height; ++y)
            for (int x = 0; x < cell_width; ++x)
                if (rows[y] & (0x80 >> x))
                    sheet.pixels[static_cast<std::size_t>(top + y) * sheet_width + left + x] = 0xFFFFFF;
    }
    const std::string bytes = encode_bmp24(sheet);
    std::FILE* out = std::fopen(argv[1], "wb");
    const bool written = out != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (out == nullptr || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "ERROR: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
