// Loading a picture file.
//
// A path is opened only when it is a regular file (a FIFO is never waited on, a directory is
// refused) of at most max_picture_file_size bytes, and is read where needed, never whole; "-"
// is standard input, read into memory within the same limit. Which decoder takes a file is
// decided by its content (decode.h).
//
// Classic BMPs (those check_bmp accepts, and GIMP's indexed BMPs with a 124-byte header and
// bit-field masks, which are the same thing once the masks are dropped) go through the library's
// own loader, so their colours are exactly the library's: it is given a small BMP made of the
// header, the colour table and only the rows and columns asked for (a run-length file whole),
// after check_bmp has accepted it. The palette is cleared before every load.
#pragma once

#include "decode.h"
#include "matcher.h"

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace blockweave {

// Loads what `request` asks for of the picture at `path` (or standard input for "-"): the
// stored pixels, the orientation and alpha (decode.h). On failure sets `error` to a reason that
// reads after the file's name, e.g. "is a directory, not a picture file".
bool load_picture(const std::string& path, const decode_request& request, decoded_picture& out, std::string& error);

// The stored picture's top-left keep_width × keep_height (fewer where it is smaller) as plain
// 0xRRGGBB pixels, alpha and orientation ignored.
bool load_picture(const char* path, int keep_width, int keep_height, picture& out, std::string& error);

// The library's loader on a whole BMP file in memory: check_bmp, clear the palette, decode.
BITMAP* load_picture_bytes(const std::uint8_t* data, std::size_t size, RGB* palette, std::string& error);

// What load_picture does once the file is open: classic BMPs through the library's loader,
// everything else through decode_picture. The library must be started, at 32 bits a pixel.
bool load_picture_source(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error);

}  // namespace blockweave
