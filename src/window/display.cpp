/*
 * Keeps the art in a 32-bit memory bitmap and, with a window, copies each cell to the screen as it
 * is drawn. open must succeed before draw or pixels, which use the bitmap without a check. Cells
 * are stored in the library's channel order, and pixels turns them back into 0xRRGGBB.
 */
#include "lines.h"
#include "window.h"

#include "colour.h"

#include <algorithm>

namespace blockweave {

const std::uint32_t* line_as_picture(BITMAP* bitmap, int y, int width, std::uint32_t* scratch) {
    const auto* line = reinterpret_cast<const std::uint32_t*>(bitmap->line[y]);
    // The result points into the bitmap here, so it lasts no longer than the bitmap; scratch stays
    // untouched.
    if (picture_lines(bitmap)) return line;
    if (plain_lines(bitmap)) {
        for (int x = 0; x < width; ++x) {
            const int p = static_cast<int>(line[x]);
            scratch[x] = pack({getr32(p), getg32(p), getb32(p)});
        }
    } else {
        for (int x = 0; x < width; ++x) {
            const int p = getpixel(bitmap, x, y);
            scratch[x] = pack({getr(p), getg(p), getb(p)});
        }
    }
    return scratch;
}

art_display::~art_display() {
    if (art_ != nullptr && library_running()) destroy_bitmap(art_);
}

bool art_display::open(bool window) {
    window_ = window;
    if (window && set_gfx_mode(GFX_AUTODETECT_WINDOWED, screen_width, screen_height, 0, 0) != 0) return false;
    art_ = create_bitmap_ex(32, screen_width, screen_height);
    // A new bitmap's contents are undefined; clearing makes cells not yet drawn black.
    if (art_ != nullptr) clear_to_color(art_, 0);
    return art_ != nullptr;
}

void art_display::draw(const glyph_set& glyphs, const cell_result& cell, int column, int row, ground_model ground) {
    const int x = column * cell_width, y = row * cell_height;
    const colour back = ground_colour(cell, ground);
    const auto ink = static_cast<std::uint32_t>(makecol32(cell.ink.r, cell.ink.g, cell.ink.b));
    const auto ground_pixel = static_cast<std::uint32_t>(makecol32(back.r, back.g, back.b));
    for (int j = 0; j < cell_height; ++j) {
        // With 8×16 cells, column 3 of row 2 starts at x = 24, y = 32; the position must lie
        // inside the bitmap.
        auto* line = reinterpret_cast<std::uint32_t*>(art_->line[y + j]) + x;
        for (int i = 0; i < cell_width; ++i) line[i] = glyphs.ink(cell.code, i, j) ? ink : ground_pixel;
    }
    if (window_) blit(art_, screen, x, y, x, y, cell_width, cell_height);
}

bool art_display::key_waiting() const { return window_ && keypressed(); }

picture art_display::pixels() const {
    picture shown;
    shown.width = art_->w;
    shown.height = art_->h;
    shown.pixels.resize(static_cast<std::size_t>(shown.width) * shown.height);
    for (int y = 0; y < shown.height; ++y) {
        std::uint32_t* to = &shown.pixels[static_cast<std::size_t>(y) * shown.width];
        // The destination row doubles as scratch: a converted line is already in place, and
        // otherwise the loop below copies it from the bitmap. The mask drops the unused top byte,
        // so 0xFF102030 becomes 0x102030.
        const std::uint32_t* line = line_as_picture(art_, y, shown.width, to);
        for (int x = 0; x < shown.width; ++x) to[x] = line[x] & 0xFFFFFF;
    }
    return shown;
}

}  // namespace blockweave
