// The glyph sheet for the page, read by the converter's own picture loader.
#pragma once

#include "sheet_font.h"

#include <string>

namespace blockweave {

// Loads the sheet at `path` and reads its 48 glyphs' ink the way the converter does. On failure
// `error` holds the loader's reason.
bool load_sheet_glyphs(const std::string& path, glyph_bitmaps& glyphs, std::string& error);

}  // namespace blockweave
