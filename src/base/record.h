// The record file ("ascii"): the machine-readable result of a run.
//
// Format: no header, no trailer, no separators; one 7-byte record per matched cell, in reading
// order (row 0 from column 0 to 79, then row 1, ...). Each byte is an unsigned field:
//
//   offset 0   glyph code (176..223)
//   offset 1-3 cell mean: red, green, blue (under the best ground model: the fitted ground colour)
//   offset 4-6 ink mean: red, green, blue
//
// A complete run writes 2000 records (14000 bytes); a run ended by a key writes one record per
// matched cell, so the last row may be partial. The layout is the same under every ground model.
#pragma once

#include "cell.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace blockweave {

constexpr int record_size = 7;
// A record file never holds more than one record per cell of the grid.
constexpr std::size_t record_file_limit = static_cast<std::size_t>(grid_cells) * record_size;  // 14000

// The whole record file for `cells`, in their order.
std::string encode_records(const std::vector<cell_result>& cells);

// A record file's bytes as cells, in reading order. Fails (returns false, with `problem` saying
// why, without the file's name) when the length is not a whole number of records, when there are
// more records than cells in the grid, or when a glyph code lies outside 176..223; `cells` is
// then left empty.
bool decode_records(std::string_view bytes, std::vector<cell_result>& cells, std::string& problem);

// Reads and decodes the record file at `path`: only a regular file, and never more than a full
// record file's bytes. On failure `error` starts with the path ("PATH: reason").
bool read_record_file(const std::string& path, std::vector<cell_result>& cells, std::string& error);

}  // namespace blockweave
