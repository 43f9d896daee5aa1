// A bitmap's lines as pictures hold their pixels (0x??RRGGBB): shared by showing and saving.
#pragma once

#include <allegro.h>

#include <cstdint>

namespace blockweave {

// Whether the library is started (bitmaps can be made and freed only then).
bool library_running();

// A 32-bit memory bitmap, whose lines can be read and written in place.
inline bool plain_lines(BITMAP* bitmap) { return is_memory_bitmap(bitmap) && bitmap_color_depth(bitmap) == 32; }

// ... and whose pixels are 0x??RRGGBB, as pictures hold them.
inline bool picture_lines(BITMAP* bitmap) {
    return plain_lines(bitmap) && _rgb_r_shift_32 == 16 && _rgb_g_shift_32 == 8 && _rgb_b_shift_32 == 0;
}

// The first `width` pixels of line y as 0x??RRGGBB: the line itself when the bitmap keeps them
// so, else converted into `scratch`. A 32-bit memory bitmap's lines are read in place; getpixel
// serves any other.
const std::uint32_t* line_as_picture(BITMAP* bitmap, int y, int width, std::uint32_t* scratch);

}  // namespace blockweave
