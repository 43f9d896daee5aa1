/*
 * Cuts a picture into whole cells and matches each one through the palette matcher or the
 * true-colour one, handing every result to the caller's callbacks before the next cell is begun.
 */
#include "convert.h"

#include "matcher.h"

#include <optional>

namespace blockweave {

std::vector<cell_result> convert_grid(const picture& input, const glyph_set& glyphs, ground_model ground,
                                      const grid_walk& walk, const cell_palette* palette) {
    std::vector<cell_result> cells;
    // Whole-number division leaves out a partial cell at the right or bottom edge: a width of 645
    // still gives 80 columns.
    const int columns = input.width / cell_width, rows = input.height / cell_height;
    cells.reserve(static_cast<std::size_t>(columns) * rows);
    const auto stopped = [&] { return walk.stop && walk.stop(); };
    // Built once, ahead of the walk, and shared by all cells; without a palette it stays empty and
    // is not read.
    const std::optional<palette_tables> tables =
        palette != nullptr ? std::optional<palette_tables>(std::in_place, *palette) : std::nullopt;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int x = column * cell_width, y = row * cell_height;
            cells.push_back(palette != nullptr
                                ? match_block_in_palette(fetch_cell(input, x, y), glyphs, ground, *tables)
                                : match_cell(input, glyphs, x, y, ground));
            if (walk.cell_done) walk.cell_done(cells.back(), column, row);
            if (stopped()) return cells;
        }
        if (stopped()) return cells;
    }
    return cells;
}

}  // namespace blockweave
