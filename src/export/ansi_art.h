// The art as an ANSI art file (.ans): one code page 437 byte per cell (the glyph code itself),
// colours sent only when they change, then byte 0x1A and the 128-byte SAUCE record, which declares
// the grid's columns and rows. No line breaks: every row but a partial last one fills the width
// SAUCE declares, where viewers wrap (a line break there would add a blank row in a viewer that
// wraps as soon as a row is full, as ansilove does); 80 columns is the classic screen's width,
// which viewers that ignore SAUCE assume. Colours by depth:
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
#include "grid.h"
#include "palette.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace blockweave {

// Today's date in local time as CCYYMMDD.
std::string local_date();

// The SAUCE record's text fields: printable ASCII, up to 35, 20 and 20 characters.
struct sauce_text {
    std::string title, author, group;
};
constexpr std::size_t sauce_title_width = 35, sauce_name_width = 20;

// Whether `value` may stand in a SAUCE text field of `width` characters (printable ASCII, code
// page 437's and Unicode's alike); when not, `problem` says why, naming `option` (the
// command-line option it came from).
bool sauce_field_ok(const std::string& value, std::size_t width, const std::string& option, std::string& problem);

// A whole ANSI art file: the body, byte 0x1A and the SAUCE record with `text` and dated `date`.
// `columns`: the width of the grid the cells fill in reading order.
std::string ans_file(const std::vector<cell_result>& cells, ground_model ground, const sauce_text& text,
                     const std::string& date, colour_depth depth = colour_depth::truecolor,
                     int columns = grid_columns);
// The same, titled `title`, author and group blank.
std::string ans_file(const std::vector<cell_result>& cells, ground_model ground, const std::string& title,
                     const std::string& date, colour_depth depth = colour_depth::truecolor,
                     int columns = grid_columns);

}  // namespace blockweave
