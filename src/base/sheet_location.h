// Where the glyph sheet is found.
#pragma once

#include <string>

namespace blockweave {

// The glyph sheet is looked for, in order: with `--font FILE`, that file alone; without,
// "pdcfont.bmp" in the working directory (a sheet of the user's own), then beside the program (as
// the build folder has it), then the one installed with the program
// (PREFIX/share/blockweave/pdcfont.bmp for a program in PREFIX/bin).

// The first of those places that exists (whatever it is: a file that exists but cannot be read is
// still the user's sheet, and is reported as such); "" when none does.
std::string find_glyph_sheet(const std::string& font_option);

// The places looked at, joined by ", ", for a message.
std::string glyph_sheet_places_text(const std::string& font_option);

}  // namespace blockweave
