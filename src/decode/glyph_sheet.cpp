/*
 * Finds the sheet's path, then decodes it; the first step to fail decides the status and the
 * message.
 */
#include "glyph_sheet.h"

#include "decode.h"
#include "grid.h"
#include "sheet_location.h"

namespace blockweave {

sheet_status load_glyph_sheet(const std::string& font_option, picture& sheet, std::string& message) {
    const std::string path = find_glyph_sheet(font_option);
    if (path.empty()) {
        // An empty option gives no name to quote, so glyph_sheet_name stands in.
        message = "Font file (" + (font_option.empty() ? std::string(glyph_sheet_name) : font_option) + ") not found!";
        return sheet_status::missing;
    }
    std::string reason;
    if (!load_stored_corner(path, sheet_width, sheet_height, sheet, reason)) {
        message = "Font file (" + path + ") cannot be loaded: " + reason;
        return sheet_status::unreadable;
    }
    // `message` keeps whatever the caller had in it.
    return sheet_status::loaded;
}

}  // namespace blockweave
