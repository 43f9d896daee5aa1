// The window: the only part of the programs that uses the Allegro library. It starts the library,
// shows the art in a window of its size (640×400 for 80×25 cells) as it is painted, tells whether a key was pressed, and writes
// PCX with the library's own writer. Nothing of the library shows through this header.
#pragma once

#include "picture.h"

#include <string>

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

// How opening the window went.
enum class window_status { opened, too_large, failed };

// Opens a window of width × height pixels at 32 bits per pixel; the library clears it to black.
// `too_large` when the desktop is known to be smaller than that (nothing is opened).
window_status open_window(int width = 640, int height = 400);

// The desktop's size in pixels, when the library can tell it: "1920×1080", else "".
std::string desktop_size_text();

// Shows the cell at (column, row) of `art` (a picture of the window's size) in the window.
void show_cell(const picture& art, int column, int row);

// True while a key pressed in the window waits in the library's key buffer (never without a
// window). The key is left there.
bool key_waiting();

// Empties the key buffer: keys pressed so far end nothing.
void forget_keys();

// Keeps the window open until a key is pressed in it or its close button is clicked.
void hold_window();

// `art` encoded by the library's own PCX writer; false when the library cannot encode it. The
// library must be started.
bool encode_pcx(const picture& art, std::string& bytes);

}  // namespace blockweave
