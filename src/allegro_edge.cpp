#include "allegro_edge.h"

#include "bmp_writer.h"
#include "png_output.h"
#include "output_file.h"
#include "page.h"
#include "record.h"

#include <cctype>
#include <clocale>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace blockweave {

namespace {

// The library installs the keyboard under the user's locale (setlocale(LC_ALL, "")) and opens
// an X input method, for which Xlib parses the locale's whole Compose table: about 19 ms of CPU
// in a UTF-8 locale, for composed characters the program never reads. Under the C locale the
// table is small; keys reach the key buffer the same way. The locale is the user's again after.
void install_keyboard_quickly() {
    const char* set = std::getenv("LC_ALL");
    const std::string earlier = set != nullptr ? set : "";
    setenv("LC_ALL", "C", 1);
    install_keyboard();
    if (set != nullptr)
        setenv("LC_ALL", earlier.c_str(), 1);
    else
        unsetenv("LC_ALL");
    std::setlocale(LC_ALL, "");
}

// A 32-bit memory bitmap, whose lines can be read and written in place.
bool plain_lines(BITMAP* bitmap) { return is_memory_bitmap(bitmap) && bitmap_color_depth(bitmap) == 32; }

// ... and whose pixels are 0x??RRGGBB, as pictures hold them.
bool picture_lines(BITMAP* bitmap) {
    return plain_lines(bitmap) && _rgb_r_shift_32 == 16 && _rgb_g_shift_32 == 8 && _rgb_b_shift_32 == 0;
}

}  // namespace

bool start_allegro(bool window) {
    if (!window) {
        if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) return false;
        set_color_depth(32);
        return true;
    }
    // allegro_init connects to the X server. A server left without clients resets itself, and
    // drops every connection still in its set-up when it does (Xvfb does so unless started with
    // -noreset): when another program on the same display ends just as this one starts, the
    // connection is closed unanswered and allegro_init fails although nothing is wrong. A new
    // connection waits in the server's queue until the reset is over and then goes through.
    // Each drop needs another client to leave, as the last one, during our set-up: two programs
    // started together cause at most one. Even beside a client that does nothing but connect
    // and leave, twenty attempts were enough for 500 starts of 500 (one needed 19). A display
    // that is really missing fails every attempt, at a cost of about 0.4 s; without a display
    // there is nothing to wait for.
    const char* display = std::getenv("DISPLAY");
    const int attempts = display != nullptr && *display != '\0' ? 20 : 1;
    for (int attempt = 1;; ++attempt) {
        if (allegro_init() == 0) break;
        if (attempt == attempts) return false;
        usleep(10000);
    }
    install_timer();
    install_mouse();
    install_keyboard_quickly();
    set_color_depth(32);
    return true;
}

std::string allegro_problem() { return allegro_error; }

bool open_window() { return set_gfx_mode(GFX_AUTODETECT_WINDOWED, screen_width, screen_height, 0, 0) == 0; }

BITMAP* open_display(bool window) {
    if (window && !open_window()) return nullptr;
    BITMAP* art = create_bitmap_ex(32, screen_width, screen_height);
    if (art != nullptr) clear_to_color(art, 0);
    return art;
}

namespace {

// The first `width` pixels of line y as pictures hold them (0x??RRGGBB): the line itself when
// the bitmap keeps them so, else converted into `scratch`. A 32-bit memory bitmap's lines are
// read in place; getpixel serves any other.
const std::uint32_t* line_as_picture(BITMAP* bitmap, int y, int width, std::uint32_t* scratch) {
    const auto* line = reinterpret_cast<const std::uint32_t*>(bitmap->line[y]);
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

}  // namespace

picture picture_from_bitmap(BITMAP* bitmap, int width, int height) {
    picture pic;
    pic.width = std::min(width, bitmap->w);
    pic.height = std::min(height, bitmap->h);
    pic.pixels.resize(static_cast<std::size_t>(pic.width) * pic.height);
    for (int y = 0; y < pic.height; ++y) {
        std::uint32_t* to = &pic.pixels[static_cast<std::size_t>(y) * pic.width];
        const std::uint32_t* line = line_as_picture(bitmap, y, pic.width, to);
        for (int x = 0; x < pic.width; ++x) to[x] = line[x] & 0xFFFFFF;
    }
    return pic;
}

void draw_cell(BITMAP* display, const glyph_set& glyphs, const cell_result& result, int x, int y,
               ground_model ground) {
    const colour ground_is = ground_colour(result, ground);
    const auto ink = static_cast<std::uint32_t>(makecol32(result.ink_mean.r, result.ink_mean.g, result.ink_mean.b));
    const auto back = static_cast<std::uint32_t>(makecol32(ground_is.r, ground_is.g, ground_is.b));
    auto paint = [&](BITMAP* into, int left, int top) {
        for (int j = 0; j < cell_height; ++j) {
            auto* line = reinterpret_cast<std::uint32_t*>(into->line[top + j]) + left;
            for (int i = 0; i < cell_width; ++i) line[i] = glyphs.ink(result.code, i, j) ? ink : back;
        }
    };
    if (plain_lines(display)) {
        paint(display, x, y);
        return;
    }
    // Any other display gets the cell painted into a small memory bitmap and blitted whole.
    static BITMAP* cell = create_bitmap_ex(32, cell_width, cell_height);
    paint(cell, 0, 0);
    blit(cell, display, 0, 0, x, y, cell_width, cell_height);
}

int walk_grid(const picture& input, const glyph_set& glyphs, ground_model ground, BITMAP* display,
              std::ostream& record, std::ostream& page, const std::function<void(int, int)>& after_cell, BITMAP* window) {
    int converted = 0;
    for (int row = 0; row < grid_rows; ++row) {
        begin_page_row(page);
        for (int column = 0; column < grid_columns; ++column) {
            const int x = column * cell_width, y = row * cell_height;
            const cell_result result = match_cell(input, glyphs, x, y, ground);
            draw_cell(display, glyphs, result, x, y, ground);
            if (window != nullptr) blit(display, window, x, y, x, y, cell_width, cell_height);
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

picture read_display(BITMAP* display) {
    if (plain_lines(display)) return picture_from_bitmap(display, screen_width, screen_height);
    BITMAP* copy = create_bitmap_ex(32, screen_width, screen_height);
    if (copy == nullptr) return {};
    blit(display, copy, 0, 0, 0, 0, screen_width, screen_height);
    picture shown = picture_from_bitmap(copy, screen_width, screen_height);
    destroy_bitmap(copy);
    return shown;
}

namespace {

// A write-only PACKFILE that collects the bytes in memory, for the library's writers.
int sink_fclose(void*) { return 0; }
int sink_getc(void*) { return EOF; }
int sink_ungetc(int, void*) { return EOF; }
long sink_fread(void*, long, void*) { return 0; }
int sink_putc(int c, void* user) {
    static_cast<std::string*>(user)->push_back(static_cast<char>(c));
    return c;
}
long sink_fwrite(const void* p, long n, void* user) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(p), static_cast<std::size_t>(n));
    return n;
}
int sink_fseek(void*, int) { return -1; }
int sink_feof(void*) { return 0; }
int sink_ferror(void*) { return 0; }
PACKFILE_VTABLE sink_vtable = {sink_fclose, sink_getc, sink_ungetc, sink_fread, sink_putc,
                               sink_fwrite, sink_fseek, sink_feof,  sink_ferror};

// The display's pixels in the format `extension` names.
bool encode_picture(const std::string& extension, BITMAP* display, std::string& bytes, std::string& error) {
    if (extension == ".bmp") {  // straight from the display's lines, a line at a time
        std::vector<std::uint32_t> scratch(static_cast<std::size_t>(display->w));
        bytes = encode_bmp24(display->w, display->h,
                             [&](int y) { return line_as_picture(display, y, display->w, scratch.data()); });
        return true;
    }
    if (extension == ".png") return encode_png(read_display(display), bytes, error);
    // PCX and TGA: the library's own writers, into memory.
    PACKFILE* f = pack_fopen_vtable(&sink_vtable, &bytes);
    int result = -1;
    if (f != nullptr) {
        PALETTE palette;
        get_palette(palette);
        result = extension == ".pcx" ? save_pcx_pf(f, display, palette) : save_tga_pf(f, display, palette);
        pack_fclose(f);
    }
    if (result != 0) {
        error = "the library could not encode it";
        return false;
    }
    return true;
}

}  // namespace

bool picture_writer_exists(const std::string& extension) {
    return extension == ".bmp" || extension == ".png" || extension == ".pcx" || extension == ".tga";
}

bool save_picture(const std::string& path, BITMAP* display, std::string& error) {
    const std::string extension = file_extension(path);
    if (!picture_writer_exists(extension)) {
        error = path + ": no writer for this file type";
        return false;
    }
    std::string bytes;
    if (!encode_picture(extension, display, bytes, error)) {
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

}  // namespace blockweave
