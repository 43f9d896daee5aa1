// Loading a picture file safely.
//
// The file is read once into memory and decided on by its content. A BMP is checked by check_bmp
// (bmp_check.h), and only then are exactly those bytes handed to the library's loader, so nothing can change between the check
// and the load. The palette is cleared first: an indexed file never shows colours left over by
// an earlier load.
#pragma once

#include "decode.h"
#include "matcher.h"

#include <allegro.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace blockweave {

// Reads the file at `path` into memory. Only regular files are opened (a FIFO is never waited
// on, a directory is refused), and none larger than max_bmp_file_size. On failure sets `error`
// to a reason that reads after the file's name, e.g. "is a directory, not a picture file".
bool read_picture_file(const char* path, std::vector<std::uint8_t>& bytes, std::string& error);

// Loads the picture at `path` as plain pixels, its top-left keep_width × keep_height. Which
// loader takes it is decided by its content: a BMP that check_bmp accepts goes through the
// library's own loader (so its colours are exactly the library's), anything else that
// sniff_format names through GraphicsMagick, within the same limits.
bool load_picture(const char* path, int keep_width, int keep_height, picture& out, std::string& error);

// Loads the picture at `path` for what `request` will use.
bool load_picture(const std::string& path, const decode_request& request, decoded_picture& out, std::string& error);

// The same for bytes already in memory: check_bmp, clear the palette, decode with the library.
BITMAP* load_picture_bytes(const std::uint8_t* data, std::size_t size, RGB* palette, std::string& error);

}  // namespace blockweave
