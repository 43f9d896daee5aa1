#include "bmp_check.h"
#include "byte_order.h"

namespace blockweave {
namespace {


constexpr std::uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3;
constexpr std::size_t file_header_size = 14;
constexpr std::uint32_t windows_header_size = 40, os2_header_size = 12;
// The file header and a 40-byte header: what the check reads of every file (then only the masks
// of a bit-field file).
constexpr std::size_t headers_read = 14 + 40;

bool reject(std::string& reason, std::string text) {
    reason = std::move(text);
    return false;
}

std::string str(std::int64_t v) { return std::to_string(v); }

// Walks a whole run-length stream exactly as the loader reads it, without writing anything.
// The loader starts at the bottom row (row height-1, counted from the top) at column 0 and
// checks a row's end only after writing a run, so every run, literal block and delta must stay
// inside the picture here, and the stream must reach an end within the file's bytes.
bool walk_run_lengths(const std::uint8_t* data, std::size_t size, std::size_t start, std::int64_t width,
                      std::int64_t height, bool four_bit, std::string& reason) {
    std::size_t p = start;
    std::int64_t row = height - 1, column = 0;
    auto have = [&](std::size_t n) { return size - p >= n; };
    for (;;) {
        if (!have(2)) return reject(reason, "run-length data ends without an end-of-picture marker");
        const std::uint32_t count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {
            if (column + count > width)
                return reject(reason, "run-length data: a run in row " + str(row) + " goes past the end of the row (width " +
                                          str(width) + ")");
            column += count;
        } else if (value == 0) {  // end of line; the loader stops after the top row's
            if (row == 0) return true;
            --row;
            column = 0;
        } else if (value == 1) {  // end of picture
            return true;
        } else if (value == 2) {  // delta: dx to the right, dy up
            if (!have(2)) return reject(reason, "run-length data ends inside a delta");
            const std::uint32_t dx = data[p], dy = data[p + 1];
            p += 2;
            if (column + dx > width)
                return reject(reason, "run-length data: a delta in row " + str(row) + " moves past the end of the row");
            if (dy > row) return reject(reason, "run-length data: a delta in row " + str(row) + " moves above the top row");
            column += dx;
            row -= dy;
        } else {  // a literal block of `value` pixels, padded to a 16-bit boundary
            const std::size_t bytes = four_bit ? 2 * ((value + 3) / 4) : value + (value & 1);
            if (!have(bytes)) return reject(reason, "run-length data ends inside a literal block");
            if (column + value > width)
                return reject(reason, "run-length data: a literal block in row " + str(row) +
                                          " goes past the end of the row (width " + str(width) + ")");
            column += value;
            p += bytes;
        }
    }
}

}  // namespace

// Accepted files. Every size read from the file is checked against a hard limit before
// anything is allocated, and every byte the loader will read is inside the file.
//
//   file        at most max_bmp_file_size bytes; "BM" at 0; pixel data offset (u32 at 10).
//   header      size (u32 at 14) 40 (Windows) or 12 (OS/2 1.x), and wholly inside the file.
//               Windows: i32 width, i32 height, u16 planes, u16 bits, u32 compression at 18..33,
//               u32 palette entries used at 46. OS/2: u16 width, height, planes, bits at 18..25.
//   planes      1.
//   size        1 ≤ width ≤ max_bmp_side, 1 ≤ height ≤ max_bmp_side and
//               width × height ≤ max_bmp_pixels: at 32 bits a pixel the loader's bitmap then
//               takes at most 128 MiB (its byte count stays far inside int), and its row
//               pointers 256 KiB. Rows bottom-up only: on 64-bit systems the loader reads a
//               negative height as a huge positive one, and top-down files do not load.
//   pixels      Windows: 1, 4, 8, 16 (5-5-5), 24 or 32 bits, uncompressed; 8 bits run-length
//               coded (RLE8); 4 bits run-length coded (RLE4); 16 or 32 bits with bit fields
//               exactly 5-5-5, 5-6-5 or 8-8-8 (the loader reads the pixels right after the
//               three masks, so the pixel offset must be 66). OS/2: 1, 4, 8 or 24 bits.
//   palette     1, 4 and 8 bits: palette entries used ≤ 2^bits (0 means 2^bits), and that many
//               entries (4 bytes each, 3 for OS/2) between the header and the pixel offset.
//   pixel data  uncompressed: height rows of ⌈width × bits / 32⌉ × 4 bytes from the offset, all
//               inside the file. Run-length: the whole stream, walked from the offset, stays
//               inside the file and inside the picture (no run, literal block or delta past a
//               row's end, no delta above the top row) and reaches an end-of-picture marker, or
//               the end-of-line marker of the top row, where the loader stops.
bool check_bmp(const std::uint8_t* data, std::size_t size, std::string& reason) {
    return check_bmp_prefix(data, size, size, reason);
}

bool check_bmp_prefix(const std::uint8_t* data, std::size_t available, std::uint64_t size, std::string& reason) {
    if (available > size || (available < size && available < headers_read))
        return reject(reason, "the file's first bytes are not at hand");
    if (size > max_bmp_file_size)
        return reject(reason, "the file has " + str(static_cast<std::int64_t>(size)) + " bytes, more than the limit of " +
                                  str(static_cast<std::int64_t>(max_bmp_file_size)));
    if (data == nullptr || size == 0) return reject(reason, "the file is empty");
    if (size < file_header_size + 4) return reject(reason, "the file is too short for a BMP header");
    if (data[0] != 'B' || data[1] != 'M') return reject(reason, "not a BMP file (no \"BM\" signature)");
    const std::uint32_t offset = le32(data + 10);
    const std::uint32_t header_size = le32(data + 14);
    if (header_size != windows_header_size && header_size != os2_header_size)
        return reject(reason, "unsupported BMP header size " + str(header_size) + " (only 40 and 12 are read)");
    const bool os2 = header_size == os2_header_size;
    const std::size_t header_end = file_header_size + header_size;
    if (size < header_end) return reject(reason, "the file ends inside the BMP header");

    const std::uint8_t* h = data + file_header_size + 4;
    std::int64_t width, height;
    std::uint32_t planes, bits, compression = bi_rgb, colours_used = 0;
    if (os2) {
        width = le16(h);
        height = le16(h + 2);
        planes = le16(h + 4);
        bits = le16(h + 6);
    } else {
        width = static_cast<std::int32_t>(le32(h));
        height = static_cast<std::int32_t>(le32(h + 4));
        planes = le16(h + 8);
        bits = le16(h + 10);
        compression = le32(h + 12);
        colours_used = le32(h + 28);
    }

    if (planes != 1) return reject(reason, "the header gives " + str(planes) + " planes (must be 1)");
    const bool bits_ok = bits == 1 || bits == 4 || bits == 8 || bits == 24 || (!os2 && (bits == 16 || bits == 32));
    if (!bits_ok) return reject(reason, "unsupported bit depth " + str(bits));
    switch (compression) {
        case bi_rgb: break;
        case bi_rle8:
            if (bits != 8) return reject(reason, "RLE8 compression with " + str(bits) + "-bit pixels (must be 8)");
            break;
        case bi_rle4:
            if (bits != 4) return reject(reason, "RLE4 compression with " + str(bits) + "-bit pixels (must be 4)");
            break;
        case bi_bitfields:
            if (bits != 16 && bits != 32)
                return reject(reason, "bit-field pixels of " + str(bits) + " bits (must be 16 or 32)");
            break;
        default: return reject(reason, "unsupported compression " + str(compression));
    }

    if (width <= 0 || height == 0) return reject(reason, "the picture has no pixels (" + str(width) + "×" + str(height) + ")");
    if (height < 0) return reject(reason, "top-down pictures (negative height) are not supported");
    if (width > max_bmp_side || height > max_bmp_side || width * height > max_bmp_pixels)
        return reject(reason, "the picture is " + str(width) + "×" + str(height) + " pixels, more than the limit of " +
                                  str(max_bmp_side) + " a side and " + str(max_bmp_pixels) + " pixels");

    if (offset < header_end) return reject(reason, "the pixel data offset " + str(offset) + " lies inside the header");
    if (offset > size) return reject(reason, "the pixel data offset " + str(offset) + " lies past the end of the file");

    if (bits <= 8) {
        const std::uint32_t max_colours = 1u << bits;
        if (colours_used > max_colours)
            return reject(reason, "a palette of " + str(colours_used) + " colours for " + str(bits) + "-bit pixels");
        const std::uint32_t colours = colours_used != 0 ? colours_used : max_colours;
        const std::size_t entry = os2 ? 3 : 4;
        if ((offset - header_end) / entry < colours)
            return reject(reason, "the palette holds fewer than its " + str(colours) + " colours");
    }

    if (compression == bi_bitfields) {
        if (offset != header_end + 12)
            return reject(reason, "bit-field pixels must start right after the three masks (offset 66)");
        if (available < header_end + 12) return reject(reason, "the file's first bytes are not at hand");
        const std::uint32_t red = le32(data + header_end), green = le32(data + header_end + 4),
                            blue = le32(data + header_end + 8);
        const bool masks_ok = (bits == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F) ||
                              (bits == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F) ||
                              (bits == 32 && red == 0xFF0000 && green == 0x00FF00 && blue == 0x0000FF);
        if (!masks_ok) return reject(reason, "unsupported bit-field masks");
    }

    if (compression == bi_rle8 || compression == bi_rle4) {
        if (available < size) return reject(reason, "run-length data must be checked whole");
        return walk_run_lengths(data, available, offset, width, height, compression == bi_rle4, reason);
    }

    const std::int64_t row_bytes = (width * bits + 31) / 32 * 4;
    const std::int64_t needed = row_bytes * height;
    if (size - offset < static_cast<std::uint64_t>(needed))
        return reject(reason, "the pixel data is cut short (" + str(needed) + " bytes needed after offset " + str(offset) +
                                  ", " + str(static_cast<std::int64_t>(size - offset)) + " present)");
    return true;
}

}  // namespace blockweave
