#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Minimal writer for uncompressed Windows bitmaps (24-bit and 8-bit indexed).
namespace bmp {

struct rgb { std::uint8_t r, g, b; };

// pixels: width*height entries, row-major, top row first.
// Throws std::invalid_argument if width or height is not positive or the
// pixel count does not match.
std::string encode24(int width, int height, const std::vector<rgb>& pixels);

// 8-bit indexed: palette of 1..256 entries (written as biClrUsed), indices width*height, top row first.
// Throws std::invalid_argument on a bad size, a bad palette size or an index
// outside the palette.
std::string encode8(int width, int height, const std::vector<rgb>& palette, const std::vector<std::uint8_t>& indices);

// Writes bytes to path; returns false on any failure.
bool write_file(const std::string& path, const std::string& bytes);

}  // namespace bmp
