// Cells for the exporter's tests, and what a viewer or a terminal must show of them: record
// files of random cells, the colour shown at each depth (the palettes written out by hand), the
// rows a terminal must hold, and the grounds and depths every test goes through.
#pragma once

#include "ansi_models.h"
#include "cell.h"
#include "grid.h"
#include "palette.h"
#include "record.h"

#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <vector>

inline std::string record_bytes(const std::vector<blockweave::cell_result>& cells) {
    return blockweave::encode_records(cells);
}

// Cells with colours drawn from a few that repeat (so runs of equal colours occur), black, the
// small blues some viewers misread, and anything at all.
inline std::vector<blockweave::cell_result> random_cells(std::size_t count, unsigned seed) {
    using blockweave::colour;
    std::mt19937 rng(seed);
    const colour few[] = {{0, 0, 0}, {0, 0, 5}, {255, 255, 255}, {12, 200, 7}, {0, 0, 16}, {1, 0, 0}};
    auto pick = [&] {
        const unsigned k = rng() % 4;
        if (k < 2) return few[rng() % std::size(few)];
        return colour{static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256)};
    };
    std::vector<blockweave::cell_result> cells(count);
    for (auto& c : cells) {
        c.code = blockweave::first_glyph + static_cast<int>(rng() % blockweave::glyph_count);
        c.mean_or_ground = pick();
        c.ink = rng() % 3 == 0 ? c.mean_or_ground : pick();
    }
    return cells;
}

// The colour a viewer shows for `c` at `depth`: the palette entry the exporter chose, in the
// palette written out by hand.
inline blockweave::colour shown_at(const blockweave::colour& c, blockweave::colour_depth depth) {
    using blockweave::colour_depth;
    switch (depth) {
        case colour_depth::xterm256: return models::xterm(blockweave::nearest_xterm256(c));
        case colour_depth::ansi16: return models::vga[blockweave::nearest_ansi16(c)];
        case colour_depth::truecolor: break;
    }
    return c;
}

// What a terminal must show for `cells`, in rows of `columns`.
inline std::vector<std::vector<models::terminal_cell>> terminal_rows(
    const std::vector<blockweave::cell_result>& cells, blockweave::ground_model ground,
    blockweave::colour_depth depth = blockweave::colour_depth::truecolor, int columns = 80) {
    std::vector<std::vector<models::terminal_cell>> rows;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i % static_cast<std::size_t>(columns) == 0) rows.emplace_back();
        rows.back().push_back(
            {blockweave::glyph_to_unicode(cells[i].code), shown_at(cells[i].ink, depth),
             shown_at(ground == blockweave::ground_model::black ? blockweave::colour{} : cells[i].mean_or_ground,
                      depth)});
    }
    return rows;
}

inline const blockweave::colour_depth depths[] = {blockweave::colour_depth::truecolor,
                                                  blockweave::colour_depth::xterm256, blockweave::colour_depth::ansi16};
inline const char* depth_name(blockweave::colour_depth d) {
    using blockweave::colour_depth;
    return d == colour_depth::truecolor ? "truecolor" : d == colour_depth::xterm256 ? "256" : "16";
}

inline const blockweave::ground_model grounds[] = {blockweave::ground_model::black, blockweave::ground_model::mean,
                                                   blockweave::ground_model::best};
