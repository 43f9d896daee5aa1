// The art as an ANSI art file (.ans): one code page 437 byte per cell (the glyph code itself), no
// line breaks (rows are 80 cells wide), colours sent only when they change, then byte 0x1A and
// the 128-byte SAUCE record. Colours by depth:
//   truecolor  ESC[0;R;G;Bt (background) and ESC[1;R;G;Bt (foreground). Black is written the
//              classic way, ESC[30m and ESC[40m: ansilove reads a 24-bit colour whose packed value
//              is below 16 as one of its 16 palette colours (a black foreground comes out grey),
//              but shows these exactly.
//   256        ESC[38;5;Nm and ESC[48;5;Nm.
//   16         the classic form: ESC[30..37m and ESC[40..47m, bold (1) for the bright
//              foregrounds and blink (5) for the bright backgrounds, which the SAUCE record
//              declares as iCE colours; a bright attribute is dropped by a reset (ESC[0;...m).
#pragma once

#include "cell.h"
#include "palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace blockweave {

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
    int rows = 0;                 // rows of the picture (80 columns each)
    bool ice_colours = false;     // blink means a bright background
};

constexpr std::size_t sauce_size = 128;

// SAUCE 00 for a character file of type ANSi: 80 columns, 8-pixel letter spacing, font
// "IBM VGA", iCE colours when asked; author and group left blank.
std::array<std::uint8_t, sauce_size> sauce_record(const sauce_fields& fields);

// The date of `when` in local time as CCYYMMDD, for the SAUCE record.
std::string sauce_date(std::time_t when);

// Today's date in local time as CCYYMMDD.
std::string local_date();

// A whole ANSI art file: the body, byte 0x1A and the SAUCE record titled `title` and dated `date`.
std::string ans_file(const std::vector<cell_result>& cells, ground_model ground, const std::string& title,
                     const std::string& date, colour_depth depth = colour_depth::truecolor);

// Rows taken by `cells` cells: the last may be partial.
int rows_of(std::size_t cells);

}  // namespace blockweave
