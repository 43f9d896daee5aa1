// make_font OUT.bmp: draws the glyph sheet, a 256x128 24-bit bitmap holding
// 32 columns x 8 rows of 8x16 cells; glyph g sits at x = (g % 32) * 8,
// y = (g / 32) * 16, ink white on black.
#include <cstddef>
#include <cstdio>
#include <vector>

#include "bmp.h"
#include "glyph_shapes.h"

namespace {

constexpr int kCellW = 8;
constexpr int kCellH = 16;
constexpr int kColumns = 32;
constexpr int kRows = 8;
constexpr int kSheetW = kColumns * kCellW;
constexpr int kSheetH = kRows * kCellH;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_font OUT.bmp\n");
        return 2;
    }
    const bmp::rgb ink{255, 255, 255};
    std::vector<bmp::rgb> pixels(static_cast<std::size_t>(kSheetW) * kSheetH, bmp::rgb{0, 0, 0});
    for (int code = 0; code < kColumns * kRows; ++code) {
        const auto rows = glyph_rows(code);
        const int left = (code % kColumns) * kCellW;
        const int top = (code / kColumns) * kCellH;
        for (int y = 0; y < kCellH; ++y)
            for (int x = 0; x < kCellW; ++x)
                if (rows[y] & (0x80 >> x))
                    pixels[static_cast<std::size_t>(top + y) * kSheetW + static_cast<std::size_t>(left + x)] = ink;
    }
    if (!bmp::write_file(argv[1], bmp::encode24(kSheetW, kSheetH, pixels))) {
        std::fprintf(stderr, "ERROR: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
