#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Minimal writer for uncompressed Windows bitmaps (24-bit and 8-bit indexed), and a reader for
// the 24-bit ones.
namespace bmp {

struct rgb {
    std::uint8_t r, g, b;
};

// pixels: width*height entries, row-major, top row first.
// Throws std::invalid_argument if width or height is not positive or the
// pixel count does not match.
std::string encode24(int width, int height, const std::vector<rgb>& pixels);

// 8-bit indexed: palette of 1..256 entries (written as biClrUsed), indices width*height, top row first.
// Throws std::invalid_argument on a bad size, a bad palette size or an index
// outside the palette.
std::string encode8(int width, int height, const std::vector<rgb>& palette, const std::vector<std::uint8_t>& indices);

// The largest width or height decode24 accepts.
constexpr int max_decoded_side = 16384;

// Reads an uncompressed 24-bit bitmap with a 40-byte info header, stored bottom row first (what
// encode24 writes, and what the program saves): pixels row-major, top row first. Returns false,
// with the reason in `error`, for anything else, for a truncated file, and for a side above
// max_decoded_side (checked before anything is allocated).
bool decode24(const std::string& bytes, int& width, int& height, std::vector<rgb>& pixels, std::string& error);

// Writes bytes to path; returns false on any failure.
bool write_file(const std::string& path, const std::string& bytes);

}  // namespace bmp
