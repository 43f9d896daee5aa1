// The art painted cell by cell, against the glyph sheet read pixel by pixel.
#include "art.h"
#include "fixtures.h"
#include "glyphs.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <random>

using namespace blockweave;

TEST(Art, EveryPixelOfACellIsItsInkOrItsGround) {
    // Our sheet, and one with ink in many colours on a ground with one zero component.
    for (const picture& sheet : {fixtures::font_sheet(), fixtures::font_sheet(0x8040FF, 0x00FF00)}) {
        const glyph_bitmaps ink = ink_bitmaps(read_glyphs(sheet));
        std::mt19937 rng(9);
        for (const ground_model ground : {ground_model::black, ground_model::mean, ground_model::best}) {
            picture art = blank_art();
            ASSERT_EQ(art.width, 640);
            ASSERT_EQ(art.height, 400);
            std::vector<std::pair<int, cell_result>> painted;  // cell number, result
            for (int k = 0; k < 300; ++k) {
                const int n = static_cast<int>(rng() % grid_cells);
                const cell_result cell{first_glyph + static_cast<int>(rng() % glyph_count), unpack(rng() & 0xFFFFFF),
                                       unpack(rng() & 0xFFFFFF)};
                paint_cell(art, ink, cell, n % grid_columns, n / grid_columns, ground);
                painted.emplace_back(n, cell);
            }
            // The last painting of each cell is what shows; cells never painted stay black.
            std::vector<const cell_result*> last(grid_cells, nullptr);
            for (const auto& [n, cell] : painted) last[static_cast<std::size_t>(n)] = &cell;
            for (int n = 0; n < grid_cells; ++n)
                for (int j = 0; j < 16; ++j)
                    for (int i = 0; i < 8; ++i) {
                        const cell_result* c = last[static_cast<std::size_t>(n)];
                        const colour want = c == nullptr              ? colour{}
                            : reference::ink_at(sheet, c->code, i, j) ? c->ink
                            : ground == ground_model::black           ? colour{}
                                                                      : c->mean_or_ground;
                        ASSERT_EQ(art.at(n % 80 * 8 + i, n / 80 * 16 + j), pack(want))
                            << "cell " << n << ", pixel " << i << "," << j;
                    }
        }
    }
}
