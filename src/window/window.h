// The window: the only part of the programs that uses the Allegro library. It starts the library,
// shows the art in a 640×400 window as it is built, tells whether a key was pressed, and saves
// the art as a picture. Nothing of the library shows through this header.
#pragma once

#include "cell.h"
#include "glyphs.h"
#include "picture.h"

#include <string>

struct BITMAP;

namespace blockweave {

// Makes the keyboard's set-up quick (see start.cpp). Call first in main, before any thread
// starts: it sets an environment variable.
void choose_keyboard_locale();

// With a window: allegro_init (tried again a few times when the X server drops the connection,
// as it does while it resets), then the timer, mouse and keyboard, then 32 bits per pixel.
// Without: the library with no system driver at all (no display, no keyboard: memory bitmaps
// only), at 32 bits per pixel.
bool start_library(bool window);

// Shuts the library down (it also does so when the process ends).
void stop_library();

// The art: a 640×400 picture at 32 bits a pixel, black at first, and the window that shows it
// when there is one.
class art_display {
public:
    art_display() = default;
    art_display(const art_display&) = delete;
    art_display& operator=(const art_display&) = delete;
    ~art_display();

    // Makes the art's bitmap; with `window`, opens the 640×400 window too (the library clears it
    // to black). False when either cannot be had.
    bool open(bool window);

    // Paints a cell at its place in the grid: its ink colour on the glyph's ink, its ground
    // colour elsewhere; the window shows it at once.
    void draw(const glyph_set& glyphs, const cell_result& cell, int column, int row, ground_model ground);

    // True while a key pressed in the window waits in the library's key buffer (never without a
    // window). The key is left there.
    bool key_waiting() const;

    // The art's pixels.
    picture pixels() const;

    // Saves the art under `path` in the format its extension names (picture_writer_exists),
    // replacing an earlier file only when the new one is complete. `error` reads after
    // "Cannot save picture ".
    bool save(const std::string& path, std::string& error) const;

private:
    BITMAP* art_ = nullptr;
    bool window_ = false;
};

// The formats the art can be saved in, by extension (lower case, with the dot): ".bmp", ".png",
// ".pcx", ".tga".
bool picture_writer_exists(const std::string& extension);

}  // namespace blockweave
