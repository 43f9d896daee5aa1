// The pieces the exporter's formats are built from, each held to its own tests: escapes, SAUCE,
// UTF-8, base64. For the export layer's own files and its tests; other layers use the whole
// formats (terminal.h, ansi_art.h, font_page.h).
#pragma once

#include "cell.h"
#include "grid.h"
#include "palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace blockweave {

// "R;G;B" in decimal.
inline std::string decimal_rgb(const colour& c) {
    return std::to_string(c.r) + ';' + std::to_string(c.g) + ';' + std::to_string(c.b);
}

// Sends the escape `wanted` when it differs from the one last sent for the same colour.
inline void send_on_change(std::string& out, std::optional<std::string>& current, std::string wanted) {
    if (current == wanted) return;
    out += wanted;
    current = std::move(wanted);
}

// Unicode code point `code_point` in UTF-8.
std::string utf8(int code_point);

// Terminal escapes for the foreground and background at `depth`.
std::string terminal_foreground(const colour& c, colour_depth depth = colour_depth::truecolor);
std::string terminal_background(const colour& c, colour_depth depth = colour_depth::truecolor);

// ANSI art escapes for the foreground and background, 24-bit (truecolor) or xterm256 (the
// classic 16 colours share their attributes, so ans_body writes them).
std::string ans_foreground(const colour& c, colour_depth depth = colour_depth::truecolor);
std::string ans_background(const colour& c, colour_depth depth = colour_depth::truecolor);

// The cells as ANSI art, without the end-of-file byte and SAUCE record.
std::string ans_body(const std::vector<cell_result>& cells, ground_model ground,
                     colour_depth depth = colour_depth::truecolor);

// The fields of the SAUCE record that vary.
struct sauce_fields {
    std::string title;            // cut to 35 bytes, padded with spaces
    std::string date;             // CCYYMMDD
    std::uint32_t file_size = 0;  // bytes before the end-of-file byte
    int rows = 0;                 // rows of the picture
    bool ice_colours = false;     // blink means a bright background
    std::string author{}, group{};  // cut to 20 bytes each, padded with spaces
    int columns = grid_columns;     // the width of a row in characters
};

constexpr std::size_t sauce_size = 128;

// SAUCE 00 for a character file of type ANSi: its columns and rows (TInfo1, TInfo2), 8-pixel
// letter spacing, font "IBM VGA", iCE colours when asked.
std::array<std::uint8_t, sauce_size> sauce_record(const sauce_fields& fields);

// The date of `when` in local time as CCYYMMDD, for the SAUCE record.
std::string sauce_date(std::time_t when);

// Rows of `columns` taken by `cells` cells: the last may be partial.
int rows_of(std::size_t cells, int columns = grid_columns);

// Base64 (RFC 4648, with padding), as a data URI carries binary data.
std::string base64(std::string_view bytes);

// Text with &, <, > and " written as character references.
std::string html_text(std::string_view text);

}  // namespace blockweave
