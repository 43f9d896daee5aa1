/*
 * Builds uncompressed BMP files in memory from 24-bit pixels or from palette indices, reads the
 * 24-bit kind back, and writes finished bytes to disk. Both encoders check their input, let one
 * shared function produce the 54 header bytes, and then append the rows in file order. Callers
 * hold pixels top row first, while the file stores the bottom row first, so encoding and decoding
 * each flip the picture. Encoders throw on bad arguments; the decoder and the file writer return
 * false instead.
 */
#include "bmp.h"

#include <cstddef>
#include <fstream>
#include <stdexcept>

// File layout (all integers little-endian):
//
//   BITMAPFILEHEADER, 14 bytes
//     0  "BM"
//     2  u32 file size in bytes
//     6  u16, u16 reserved (0)
//    10  u32 offset of the pixel data
//   BITMAPINFOHEADER, 40 bytes
//    14  u32 header size (40)
//    18  i32 width
//    22  i32 height (positive: rows are stored bottom row first)
//    26  u16 planes (1)
//    28  u16 bits per pixel (24 or 8)
//    30  u32 compression (0, none)
//    34  u32 size of the pixel data
//    38  i32, i32 horizontal/vertical resolution in pixels per metre
//    46  u32 palette entries used (0 for 24-bit)
//    50  u32 important colours (0: all)
//   palette (8-bit only): one B,G,R,0 quad per entry
//   pixel data: rows from the bottom of the picture up, each row padded with
//     zero bytes to a multiple of 4; 24-bit pixels are stored as B,G,R.

namespace bmp {
namespace {

// Pixel data starts here in a 24-bit file; an 8-bit file has its palette in between.
constexpr std::size_t kHeaderSize = 14 + 40;
constexpr std::int32_t kPixelsPerMetre = 2835;  // 72 dpi

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Rounds up to a multiple of 4 by adding 3 and clearing the two low bits: 9 becomes 12, and 12
// stays 12.
std::size_t padded_row(std::size_t bytes) { return (bytes + 3) & ~std::size_t{3}; }

// Signs are tested before the casts, since a negative side would turn into a huge size_t. Once
// this passes, the encoders can index any row without further checks.
void check_size(int width, int height, std::size_t count) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("bmp: width and height must be positive");
    if (count != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw std::invalid_argument("bmp: pixel count does not match width*height");
}

// Takes row_bytes already padded, because the size fields must count the padding. A 3×2 picture in
// 24 bits has 12-byte rows, 24 bytes of pixels, offset 54 and a file size of 78.
std::string headers(int width, int height, int bits, std::size_t palette_entries, std::size_t row_bytes) {
    const std::size_t image = row_bytes * static_cast<std::size_t>(height);
    const std::size_t offset = kHeaderSize + 4 * palette_entries;
    std::string out;
    out.reserve(offset + image);
    out += "BM";
    put32(out, static_cast<std::uint32_t>(offset + image));
    put16(out, 0);
    put16(out, 0);
    put32(out, static_cast<std::uint32_t>(offset));
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(width));
    // Written positive, which declares the bottom-up row order that both encoders follow.
    put32(out, static_cast<std::uint32_t>(height));
    put16(out, 1);
    put16(out, static_cast<std::uint16_t>(bits));
    put32(out, 0);
    put32(out, static_cast<std::uint32_t>(image));
    put32(out, kPixelsPerMetre);
    put32(out, kPixelsPerMetre);
    put32(out, static_cast<std::uint32_t>(palette_entries));
    put32(out, 0);
    return out;
}

}  // namespace

std::string encode24(int width, int height, const std::vector<rgb>& pixels) {
    check_size(width, height, pixels.size());
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t row_bytes = padded_row(3 * w);
    std::string out = headers(width, height, 24, 0, row_bytes);
    // Walks from the last row to the first to match that order. The signed counter is what lets
    // the loop end after row 0.
    for (int y = height - 1; y >= 0; --y) {
        const rgb* row = &pixels[static_cast<std::size_t>(y) * w];
        for (std::size_t x = 0; x < w; ++x) {
            out.push_back(static_cast<char>(row[x].b));
            out.push_back(static_cast<char>(row[x].g));
            out.push_back(static_cast<char>(row[x].r));
        }
        // Adds 0 to 3 zero bytes, none when the row already fills a multiple of 4.
        out.append(row_bytes - 3 * w, '\0');
    }
    return out;
}

// One byte per pixel, each an index into the palette. A 3×2 picture with two colours has its
// pixels at 54 + 8 = 62, rows of 4 bytes and a total of 70.
std::string encode8(int width, int height, const std::vector<rgb>& palette, const std::vector<std::uint8_t>& indices) {
    check_size(width, height, indices.size());
    if (palette.empty() || palette.size() > 256) throw std::invalid_argument("bmp: palette must have 1..256 entries");
    // An index past the end would name a colour the file does not hold. With a full palette of 256
    // no byte can fail this.
    for (std::uint8_t i : indices)
        if (i >= palette.size()) throw std::invalid_argument("bmp: index outside the palette");
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t row_bytes = padded_row(w);
    std::string out = headers(width, height, 8, palette.size(), row_bytes);
    for (const rgb& c : palette) {
        out.push_back(static_cast<char>(c.b));
        out.push_back(static_cast<char>(c.g));
        out.push_back(static_cast<char>(c.r));
        out.push_back('\0');
    }
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = &indices[static_cast<std::size_t>(y) * w];
        out.append(reinterpret_cast<const char*>(row), w);
        out.append(row_bytes - w, '\0');
    }
    return out;
}

// Accepts only the plain form that encode24 writes. The checks run in order, each making the next
// reads valid, and on failure only error is changed.
bool decode24(const std::string& bytes, int& width, int& height, std::vector<rgb>& pixels, std::string& error) {
    auto u32 = [&](std::size_t o) {
        return static_cast<std::uint32_t>(
            static_cast<std::uint8_t>(bytes[o]) | static_cast<std::uint8_t>(bytes[o + 1]) << 8 |
            static_cast<std::uint8_t>(bytes[o + 2]) << 16 | static_cast<std::uint8_t>(bytes[o + 3]) << 24);
    };
    // The length test comes first and covers every header field read below, the last of which ends
    // before byte 54.
    if (bytes.size() < kHeaderSize || bytes[0] != 'B' || bytes[1] != 'M') {
        error = "not a BMP file";
        return false;
    }
    // Bits per pixel is a 16-bit field, so the mask removes the low half of the compression field
    // that follows it.
    if (u32(14) != 40 || (u32(28) & 0xFFFF) != 24 || u32(30) != 0) {
        error = "not an uncompressed 24-bit BMP with a 40-byte header";
        return false;
    }
    const auto w = static_cast<std::int32_t>(u32(18)), h = static_cast<std::int32_t>(u32(22));
    // Bounding both sides here keeps the size products below small. A top-down file has a negative
    // height and is turned away by the same test.
    if (w <= 0 || h <= 0 || w > max_decoded_side || h > max_decoded_side) {
        error = "width or height outside 1.." + std::to_string(max_decoded_side) + " (or rows stored top first)";
        return false;
    }
    const std::size_t row_bytes = padded_row(3 * static_cast<std::size_t>(w)), offset = u32(10);
    // The offset is compared with the file size before the subtraction, which would otherwise wrap
    // round to a huge unsigned value.
    if (offset < kHeaderSize || offset > bytes.size() ||
        row_bytes * static_cast<std::size_t>(h) > bytes.size() - offset) {
        error = "pixel data missing or cut short";
        return false;
    }
    width = w;
    height = h;
    pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), rgb{});
    for (int y = 0; y < h; ++y) {
        // Picture row y sits h - 1 - y rows into the pixel data, so the top row is read from the
        // end.
        const std::size_t row = offset + row_bytes * static_cast<std::size_t>(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            const std::size_t o = row + 3 * static_cast<std::size_t>(x);
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = {
                static_cast<std::uint8_t>(bytes[o + 2]), static_cast<std::uint8_t>(bytes[o + 1]),
                static_cast<std::uint8_t>(bytes[o])};
        }
    }
    return true;
}

bool write_file(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the state is tested afterwards; a failure in that
    // last write is then reported too.
    file.close();
    return !file.fail();
}

}  // namespace bmp
