#include "convert.h"

#include "matcher.h"

namespace blockweave {

std::vector<cell_result> convert_grid(const picture& input, const glyph_set& glyphs, ground_model ground,
                                      const grid_walk& walk) {
    std::vector<cell_result> cells;
    const int columns = input.width / cell_width, rows = input.height / cell_height;
    cells.reserve(static_cast<std::size_t>(columns) * rows);
    const auto stopped = [&] { return walk.stop && walk.stop(); };
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            cells.push_back(match_cell(input, glyphs, column * cell_width, row * cell_height, ground));
            if (walk.cell_done) walk.cell_done(cells.back(), column, row);
            if (stopped()) return cells;
        }
        if (stopped()) return cells;
    }
    return cells;
}

}  // namespace blockweave
