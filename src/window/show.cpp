#include "window.h"

#include "bitmap_line.h"
#include "grid.h"

namespace blockweave {

namespace {
// The desktop's size; false when the library cannot tell.
bool desktop_size(int& width, int& height) {
    width = height = 0;
    return get_desktop_resolution(&width, &height) == 0 && width > 0 && height > 0;
}
}  // namespace

window_status open_window(int width, int height) {
    // A window larger than the desktop would show a part of the art, and some window managers
    // refuse it outright.
    int desktop_width = 0, desktop_height = 0;
    if (desktop_size(desktop_width, desktop_height) && (width > desktop_width || height > desktop_height))
        return window_status::too_large;
    return set_gfx_mode(GFX_AUTODETECT_WINDOWED, width, height, 0, 0) == 0 ? window_status::opened
                                                                           : window_status::failed;
}

std::string desktop_size_text() {
    int width = 0, height = 0;
    return desktop_size(width, height) ? std::to_string(width) + "×" + std::to_string(height) : "";
}

void show_cell(const picture& art, int column, int row) {
    // The cell goes through a small memory bitmap in the library's pixel format, then to the
    // window in one blit.
    static BITMAP* const cell = create_bitmap_ex(32, cell_width, cell_height);
    if (cell == nullptr) return;
    const int x = column * cell_width, y = row * cell_height;
    for (int j = 0; j < cell_height; ++j)
        put_bitmap_line(cell, j, &art.pixels[static_cast<std::size_t>(y + j) * art.width + x], cell_width);
    blit(cell, screen, 0, 0, x, y, cell_width, cell_height);
}

bool key_waiting() { return keypressed(); }

void forget_keys() { clear_keybuf(); }

namespace {
volatile int close_clicked = 0;
void on_close_button() { close_clicked = 1; }
}  // namespace

void hold_window() {
    clear_keybuf();
    close_clicked = 0;
    set_close_button_callback(on_close_button);
    while (!keypressed() && !close_clicked) rest(20);
    set_close_button_callback(nullptr);
}

}  // namespace blockweave
