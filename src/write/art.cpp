/*
 * Paints cells into a plain pixel array without the window library: blank_art sizes the array,
 * then each paint_cell call overwrites one block, which must lie inside it.
 */
#include "art.h"

namespace blockweave {

picture blank_art(grid_size grid) {
    const int width = grid.pixel_width(), height = grid.pixel_height();
    return picture{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, 0)};
}

void paint_cell(picture& art, const glyph_bitmaps& ink, const cell_result& cell, int column, int row,
                ground_model ground) {
    const std::uint32_t ink_pixel = pack(cell.ink), ground_pixel = pack(ground_colour(cell, ground));
    // The table starts at first_glyph, so code 176 reads entry 0.
    const glyph_bitmap& rows = ink[static_cast<std::size_t>(cell.code - first_glyph)];
    std::uint32_t* top_left =
        &art.pixels[static_cast<std::size_t>(row * cell_height) * art.width + column * cell_width];
    for (int j = 0; j < cell_height; ++j) {
        std::uint32_t* line = top_left + static_cast<std::size_t>(j) * art.width;
        // Bit 7 is the leftmost pixel: 0xC0 inks the first two.
        for (int i = 0; i < cell_width; ++i) line[i] = rows[j] & (0x80 >> i) ? ink_pixel : ground_pixel;
    }
}

}  // namespace blockweave
