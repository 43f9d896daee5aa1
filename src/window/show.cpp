#include "window.h"

#include "grid.h"

#include <allegro.h>

namespace blockweave {

bool open_window() { return set_gfx_mode(GFX_AUTODETECT_WINDOWED, screen_width, screen_height, 0, 0) == 0; }

void show_cell(const picture& art, int column, int row) {
    // The cell goes through a small memory bitmap in the library's pixel format, then to the
    // window in one blit.
    static BITMAP* const cell = create_bitmap_ex(32, cell_width, cell_height);
    if (cell == nullptr) return;
    const int x = column * cell_width, y = row * cell_height;
    for (int j = 0; j < cell_height; ++j) {
        auto* line = reinterpret_cast<std::uint32_t*>(cell->line[j]);
        for (int i = 0; i < cell_width; ++i) {
            const std::uint32_t p = art.at(x + i, y + j);
            line[i] = static_cast<std::uint32_t>(makecol32(
                static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)));
        }
    }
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
