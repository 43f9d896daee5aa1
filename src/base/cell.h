// What matching one cell gives, the ground models, and the code page the glyphs come from.
#pragma once

#include "colour.h"
#include "grid.h"

#include <optional>
#include <string>

namespace blockweave {

// The colour assumed and painted behind a glyph's shape: black; the cell's mean colour; or, for
// each candidate, the mean of the pixels outside its ink, fitted together with the ink colour.
enum class ground_model { black, mean, best };

struct cell_result {
    int code = first_glyph;  // 176..223
    // The record's second colour: the mean of the cell's 128 pixels, or under the best ground
    // model the fitted ground colour (the mean of the pixels outside the chosen glyph's ink).
    colour mean_or_ground;
    colour ink;  // the mean of the pixels under the chosen glyph's ink
    friend bool operator==(const cell_result&, const cell_result&) = default;
};

// The colour painted behind a cell's glyph under `ground`.
constexpr colour ground_colour(const cell_result& cell, ground_model ground) {
    return ground == ground_model::black ? colour{} : cell.mean_or_ground;
}

// "black", "mean" or "best".
const char* ground_name(ground_model ground);
// The model a name names; none for any other text.
std::optional<ground_model> parse_ground(const std::string& name);

// Code page 437 code → Unicode code point, for the codes 176..223; 0 for every other code.
int glyph_to_unicode(int code);

}  // namespace blockweave
