#include "allegro_edge.h"

#include "magick_picture.h"
#include "output_file.h"
#include "page.h"
#include "record.h"

#include <cctype>
#include <cstring>

namespace blockweave {

bool start_allegro() {
    if (allegro_init() != 0) return false;
    install_timer();
    install_mouse();
    install_keyboard();
    set_color_depth(32);
    return true;
}

bool open_window() { return set_gfx_mode(GFX_AUTODETECT_WINDOWED, screen_width, screen_height, 0, 0) == 0; }

picture picture_from_bitmap(BITMAP* bitmap, int width, int height) {
    picture pic;
    pic.width = std::min(width, bitmap->w);
    pic.height = std::min(height, bitmap->h);
    pic.pixels.resize(static_cast<std::size_t>(pic.width) * pic.height);
    const bool direct = is_memory_bitmap(bitmap) && bitmap_color_depth(bitmap) == 32;
    for (int y = 0; y < pic.height; ++y) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(bitmap->line[y]);
        for (int x = 0; x < pic.width; ++x) {
            // A 32-bit memory bitmap's lines are read in place; getpixel serves any other.
            const int p = direct ? static_cast<int>(line[x]) : getpixel(bitmap, x, y);
            pic.pixels[static_cast<std::size_t>(y) * pic.width + x] = pack({getr(p), getg(p), getb(p)});
        }
    }
    return pic;
}

void draw_cell(BITMAP* display, const glyph_set& glyphs, const cell_result& result, int x, int y,
               ground_model ground) {
    // Cells are painted into a small memory bitmap and blitted whole: one call into the display
    // per cell, so the window still grows cell by cell.
    static BITMAP* cell = create_bitmap_ex(32, cell_width, cell_height);
    const int ink = makecol(result.ink_mean.r, result.ink_mean.g, result.ink_mean.b);
    const colour ground_is = ground_colour(result, ground);
    const int back = makecol(ground_is.r, ground_is.g, ground_is.b);
    for (int j = 0; j < cell_height; ++j) {
        auto* line = reinterpret_cast<std::uint32_t*>(cell->line[j]);
        for (int i = 0; i < cell_width; ++i) line[i] = static_cast<std::uint32_t>(glyphs.ink(result.code, i, j) ? ink : back);
    }
    blit(cell, display, 0, 0, x, y, cell_width, cell_height);
}

int walk_grid(const picture& input, const glyph_set& glyphs, ground_model ground, BITMAP* display,
              std::ostream& record, std::ostream& page, const std::function<void(int, int)>& after_cell) {
    int converted = 0;
    for (int row = 0; row < grid_rows; ++row) {
        begin_page_row(page);
        for (int column = 0; column < grid_columns; ++column) {
            const int x = column * cell_width, y = row * cell_height;
            const cell_result result = match_cell(input, glyphs, x, y, ground);
            draw_cell(display, glyphs, result, x, y, ground);
            write_cell_record(record, result);
            write_page_cell(page, result, ground);
            ++converted;
            if (after_cell) after_cell(column, row);
            if (keypressed()) break;
        }
        end_page_row(page);
        if (keypressed()) break;
    }
    return converted;
}

namespace {

bool ends_with_png(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (auto& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return tail == ".png";
}

// The window as a lossless 24-bit PNG, through GraphicsMagick.
bool save_window_png(const std::string& path, std::string& error) {
    BITMAP* copy = create_bitmap_ex(32, screen_width, screen_height);
    if (copy == nullptr) {
        error = path + ": out of memory";
        return false;
    }
    blit(screen, copy, 0, 0, 0, 0, screen_width, screen_height);
    const picture shown = picture_from_bitmap(copy, screen_width, screen_height);
    destroy_bitmap(copy);
    std::string bytes;
    if (!magick_encode_png(shown, bytes, error)) {
        error = path + ": " + error;
        return false;
    }
    pending_file file;
    if (!begin_file(file, path, error)) return false;
    if (!finish_file(file, bytes, error) || !commit_file(file, error)) {
        discard_file(file);
        return false;
    }
    return true;
}

}  // namespace

bool save_window(const std::string& path, std::string& error) {
    if (ends_with_png(path)) return save_window_png(path, error);
    pending_file file;
    if (!begin_file(file, path, error)) return false;
    ::close(file.fd);
    file.fd = -1;
    PALETTE palette;
    get_palette(palette);
    errno = 0;
    if (save_bitmap(file.temp_name.c_str(), screen, palette) != 0) {
        const int saved = errno;
        discard_file(file);
        error = path + ": " + (saved != 0 ? std::strerror(saved) : "no writer for this file type or write failed");
        return false;
    }
    return commit_file(file, error);
}

}  // namespace blockweave
