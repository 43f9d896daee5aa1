#include "ansi_sheet.h"

#include "art_page.h"
#include "picture_file.h"

#include <cerrno>
#include <cstdlib>

namespace blockweave {

bool load_sheet_glyphs(const std::string& path, glyph_bitmaps& glyphs, std::string& error) {
    // The loader needs the library started, without a display, at 32 bits per pixel.
    static const bool started = install_allegro(SYSTEM_NONE, &errno, std::atexit) == 0;
    if (!started) {
        error = "the picture library cannot be started";
        return false;
    }
    set_color_depth(32);
    picture sheet;
    if (!load_picture(path.c_str(), sheet_width, sheet_height, sheet, error)) return false;
    glyphs = bitmaps_of(read_glyphs(sheet));
    return true;
}

}  // namespace blockweave
