#include "convert.h"

#include "matcher.h"

namespace blockweave {

std::vector<cell_result> convert_grid(const picture& input, const glyph_set& glyphs, ground_model ground,
                                      const grid_walk& walk) {
    std::vector<cell_result> cells;
    cells.reserve(grid_cells);
    const auto stopped = [&] { return walk.stop && walk.stop(); };
    for (int row = 0; row < grid_rows; ++row) {
        for (int column = 0; column < grid_columns; ++column) {
            cells.push_back(match_cell(input, glyphs, column * cell_width, row * cell_height, ground));
            if (walk.cell_done) walk.cell_done(cells.back(), column, row);
            if (stopped()) return cells;
        }
        if (stopped()) return cells;
    }
    return cells;
}

}  // namespace blockweave
