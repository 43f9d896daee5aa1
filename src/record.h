// The record file "ascii": the machine-readable result of a run.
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
#include <cstdint>
#include <ostream>

namespace blockweave {

constexpr int record_size = 7;

std::array<std::uint8_t, record_size> encode_record(const cell_result& result);

// Fails (returns false) when the glyph code lies outside 176..223.
bool decode_record(const std::uint8_t* bytes, cell_result& result);

void write_cell_record(std::ostream& out, const cell_result& result);

}  // namespace blockweave
