// Colours: three components of 0..255, and the packed 0xRRGGBB form pictures hold them in.
#pragma once

#include <cstdint>
#include <string>

namespace blockweave {

struct colour {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const colour&, const colour&) = default;
};

constexpr std::uint32_t pack(colour c) {
    return static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 |
        static_cast<std::uint32_t>(c.b);
}
constexpr colour unpack(std::uint32_t p) {
    return colour{static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
}

// "#rrggbb", lower-case hexadecimal.
std::string hex_colour(const colour& c);

// Reads "#rrggbb" (either case), "black" or "white"; false for anything else.
bool parse_colour(const std::string& text, colour& out);

}  // namespace blockweave
