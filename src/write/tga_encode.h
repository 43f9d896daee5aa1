// The art as a TGA file that every reader takes as opaque and upright.
//
// Format (integers little-endian): an 18-byte header: u8 0 (no image ID), u8 0 (no colour map),
// u8 2 (uncompressed true colour), 5 bytes that would describe a colour map (0), u16 0, u16 0 (the
// origin), u16 width, u16 height, u8 24 (bits a pixel), u8 0x20 (image descriptor: no alpha bits,
// the first row is the top one); then the rows, top row first, each pixel B, G, R; then the TGA
// 2.0 footer (u32 0, u32 0: no extension or developer area, "TRUEVISION-XFILE.", 0).
#pragma once

#include "picture.h"

#include <string>

namespace blockweave {

std::string encode_tga24(const picture& p);

}  // namespace blockweave
