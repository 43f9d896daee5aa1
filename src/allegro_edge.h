// Everything that touches the Allegro library: start-up, the window, loading pictures, painting
// cells, polling the keyboard while walking the grid, and saving the window.
#pragma once

#include "matcher.h"

#include <allegro.h>

#include <functional>
#include <ostream>
#include <string>

namespace blockweave {

// With a window: allegro_init (tried again a few times when the X server drops the connection,
// as it does while it resets), then the timer, mouse and keyboard, then 32 bits per pixel.
// Without: the library with no system driver at all (no display, no keyboard: pictures and
// memory bitmaps only), at 32 bits per pixel.
bool start_allegro(bool window = true);

// Why the library could not start, as it says.
std::string allegro_problem();

// The 640×400 window at 32 bits per pixel; the library clears it to black.
bool open_window();

// Where the art is painted: a 640×400 memory bitmap, black; with `window`, the window is opened
// too (the art is shown in `screen` cell by cell, see walk_grid). nullptr when either cannot be
// opened.
BITMAP* open_display(bool window);

// The top-left width×height pixels of a loaded bitmap as plain pixels; parts beyond the
// bitmap's edge are left out (they read as white).
picture picture_from_bitmap(BITMAP* bitmap, int width, int height);

// Paints a cell result at (x, y): the ink mean on the glyph's ink, the ground elsewhere.
void draw_cell(BITMAP* display, const glyph_set& glyphs, const cell_result& result, int x, int y,
               ground_model ground);

// Walks the grid in reading order: match, paint into `display` (and show the cell in `window`,
// when set), record, page cell; after each cell and each row a waiting key ends the walk (the key
// is left in the buffer). `after_cell`, when set, is called after each cell's outputs are
// written, before the key test. Returns the number of cells converted.
int walk_grid(const picture& input, const glyph_set& glyphs, ground_model ground, BITMAP* display,
              std::ostream& record, std::ostream& page, const std::function<void(int column, int row)>& after_cell = {},
              BITMAP* window = nullptr);

// The display's 640×400 pixels.
picture read_display(BITMAP* display);

// The formats the saved picture can take, by extension (lower case, with the dot): ".bmp",
// ".png", ".pcx", ".tga". The ANSI art file ".ans" is made from the cells, not the pixels.
bool picture_writer_exists(const std::string& extension);

// Saves the display's pixels under `path` in the format its extension names, through a
// temporary file, so that an earlier picture of that name survives a failed save.
bool save_picture(const std::string& path, BITMAP* display, std::string& error);

}  // namespace blockweave
