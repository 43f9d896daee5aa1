// The glyph sheet, found where sheet_location.h says and read as a picture of its top-left
// 256×128 pixels (load_stored_corner).
#pragma once

#include "picture.h"

#include <string>

namespace blockweave {

enum class sheet_status { loaded, missing, unreadable };

// Loads the glyph sheet from the first place that has one. For `missing`, `message` is
// "Font file (NAME) not found!" (the places looked at: glyph_sheet_places_text); for
// `unreadable`, "Font file (PATH) cannot be loaded: " and the reason.
sheet_status load_glyph_sheet(const std::string& font_option, picture& sheet, std::string& message);

}  // namespace blockweave
