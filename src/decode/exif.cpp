/*
 * Walks the first directory of a TIFF-structured block to its orientation entry, falling back to 1
 * whenever the data does not fit.
 */
#include "exif.h"

#include <cstring>

namespace blockweave {

int exif_orientation(const std::uint8_t* p, std::size_t n) {
    // Offsets in the block count from the TIFF header, so the prefix goes first.
    if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) p += 6, n -= 6;
    if (n < 8) return 1;
    const bool little = p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0;
    const bool big = p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42;
    if (!little && !big) return 1;
    auto u16 = [&](std::size_t at) {
        return little ? static_cast<std::uint32_t>(p[at] | p[at + 1] << 8)
                      : static_cast<std::uint32_t>(p[at] << 8 | p[at + 1]);
    };
    auto u32 = [&](std::size_t at) { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
    // In 32 bits, an offset of 0xFFFFFFFF plus 2 would wrap to 1 and pass the bounds check.
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > n) return 1;
    const std::uint32_t count = u16(static_cast<std::size_t>(ifd));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t at = ifd + 2 + 12 * std::uint64_t{i};
        // In a block cut short, the entries that fit whole still count.
        if (at + 12 > n) break;
        const auto e = static_cast<std::size_t>(at);
        if (u16(e) != 0x0112) continue;
        if (u16(e + 2) != 3 || u32(e + 4) < 1) return 1;  // SHORT, at least one value
        // A SHORT fills the first two bytes of the four-byte value field in either byte order; u32
        // would read a big-endian 6 as 0x00060000.
        const std::uint32_t v = u16(e + 8);
        return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
    return 1;
}

}  // namespace blockweave
