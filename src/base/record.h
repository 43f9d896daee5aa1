// The record file ("ascii"): the machine-readable result of a run.
//
// Format: no header, no trailer, no separators; one 7-byte record per matched cell, in reading
// order (row 0 from column 0 to 79 — to the grid's last column — then row 1, ...). Each byte is
// an unsigned field:
//
//   offset 0   glyph code (176..223)
//   offset 1-3 cell mean: red, green, blue (under the best ground model: the fitted ground colour)
//   offset 4-6 ink mean: red, green, blue
//
// A complete run writes a record per cell of its grid (2000 records, 14000 bytes, for 80×25); a
// run ended by a key writes one record per matched cell, so the last row may be partial. The file
// does not say its grid's width: readers take it as 80 columns unless told otherwise. The layout
// is the same under every ground model and every grid.
#pragma once

#include "cell.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace blockweave {

constexpr int record_size = 7;
// A record file never holds more records than the largest grid of `columns` has cells.
constexpr std::size_t record_limit(int columns) {
    return static_cast<std::size_t>(std::min(max_grid_cells, columns * max_grid_side));
}

// The whole record file for `cells`, in their order.
std::string encode_records(const std::vector<cell_result>& cells);

// A record file's bytes as cells, in reading order, for a grid `columns` wide. Fails (returns
// false, with `problem` saying why, without the file's name) when the length is not a whole number
// of records, when there are more records than the largest such grid has cells, or when a glyph
// code lies outside 176..223; `cells` is then left empty.
bool decode_records(std::string_view bytes, std::vector<cell_result>& cells, std::string& problem,
                    int columns = grid_columns);

// Reads and decodes the record file at `path` for a grid `columns` wide: only a regular file, and
// never more bytes than the largest such grid's record file. On failure `error` starts with the
// path ("PATH: reason").
bool read_record_file(const std::string& path, std::vector<cell_result>& cells, std::string& error,
                      int columns = grid_columns);

}  // namespace blockweave
