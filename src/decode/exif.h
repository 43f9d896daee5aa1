// The orientation an EXIF block declares.
#pragma once

#include <cstddef>
#include <cstdint>

namespace blockweave {

// The orientation (1..8) that an EXIF block names in its first directory (tag 0x0112); 1 when it
// names none or cannot be read. `p` starts with a TIFF header ("II*\0" or "MM\0*"), optionally
// after "Exif\0\0".
int exif_orientation(const std::uint8_t* p, std::size_t n);

// The largest EXIF block read for its orientation; later bytes are ignored.
constexpr std::size_t max_exif_bytes = 65536;

}  // namespace blockweave
