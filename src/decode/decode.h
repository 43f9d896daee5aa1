// Reading picture files: one decoder per format, each in a file of its own, found by sniffing the
// file's first bytes (registry.cpp).
//
// A decoder reads a picture's bytes from a byte_source and delivers 8-bit RGBA pixels in the
// picture's stored orientation, together with the orientation the file declares (EXIF). It decodes
// only what the conversion will use (decode_request): in the default mode the upright picture's
// top-left corner, so a huge photo costs no more than a small one; in the scaled modes the whole
// picture, shrunk while decoding where the format allows it (JPEG at 1/2, 1/4 or 1/8).
//
// Every size read from a file is checked against the hard limits (region.h) before anything is
// allocated for it, and the limits hold for what is actually decoded.
#pragma once

#include "picture.h"
#include "region.h"
#include "source.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace blockweave {

// A decoded picture, in the orientation the file stores it.
struct decoded_picture {
    int stored_width = 0, stored_height = 0;  // the whole picture as the file stores it
    int orientation = 1;                      // EXIF orientation, 1..8; 1 (upright) when the file has none
    int shrink = 1;                           // decoded at 1/shrink of the stored size (rounded up)
    // The pixels delivered: the top-left width × height of the stored picture (at 1/shrink),
    // 0xAARRGGBB, row-major, top row first. Formats without alpha deliver AA = 0xFF.
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    // Damage the decoder rendered past ("the file ends early: ..."), to be told; "" when none.
    std::string warning;
};

// Sniffs the format and decodes. On failure returns false with `error` set to a reason that reads
// after the file's name ("cannot be decoded: ..."); running out of memory is such a failure.
bool decode_picture(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error);

// Opens `path` (standard input for "-", see source.h) and decodes what `request` asks for.
bool load_picture(const std::string& path, const decode_request& request, decoded_picture& out, std::string& error);

// The stored picture's top-left width × height (fewer where it is smaller) as plain 0xRRGGBB
// pixels, alpha and orientation ignored, in the colours of the default placement: what a glyph
// sheet is read as.
bool load_stored_corner(const std::string& path, int width, int height, picture& out, std::string& error);

}  // namespace blockweave
