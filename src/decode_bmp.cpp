// BMP files, every variant read: pure code, exact 8-bit colours.
//
//   file header  "BM", u32 pixel data offset at 10.
//   info header  u32 size at 14: 12 (OS/2 1.x: u16 width, height, planes, bits) or 40, 52, 56,
//                64, 108, 124 (i32 width, i32 height: negative for top-down rows, u16 planes,
//                u16 bits, u32 compression, ..., u32 colours used at 46; from 52 bytes on the red,
//                green and blue masks, from 56 the alpha mask).
//   compression  0 none; 1 RLE8 (8 bits); 2 RLE4 (4 bits); 3 bit fields: at 16 or 32 bits the
//                masks (after a 40-byte header: three u32 right after it), at 1, 4 or 8 bits (as
//                GIMP writes them with a 124-byte header) ignored; 6 bit fields with alpha (four
//                masks after a 40-byte header).
//   colours      1, 2, 4 and 8 bits: a colour table right after the header (and masks): colours
//                used (0 means 2^bits, never more) entries of B, G, R(, 0), all before the pixels;
//                indices past it are black.
//   pixels       rows of ⌈width × bits / 32⌉ × 4 bytes, bottom row first (top row first for a
//                negative height), all inside the file. 16 bits without masks: 5-5-5; 24: B, G, R;
//                32 without masks: B, G, R and an unused byte. A mask of n bits scales to 8 bits
//                by repeating its bits (n < 8) or by rounding (n > 8). Alpha only from an alpha
//                mask.
//   run-length   bottom-up only; a run may pass the width up to the padded row (encoders that
//                code the padding do), a literal block may not; deltas stay inside the picture;
//                the stream ends with an end-of-picture marker or the top row's end of line.
//                Pixels the stream leaves out have colour 0.
// Only the rows and columns needed are read and decoded.
#include "decode_support.h"
#include "byte_order.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace blockweave {
namespace {

constexpr std::uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3, bi_alphabitfields = 6;

// One colour channel of a bit-field pixel.
struct channel {
    std::uint32_t mask = 0;
    int shift = 0, bits = 0;
    std::array<std::uint8_t, 256> small{};  // n ≤ 8: value → 8 bits

    bool set(std::uint32_t m) {
        mask = m;
        if (m == 0) return true;
        shift = 0;
        while (!(m >> shift & 1)) ++shift;
        const std::uint64_t v = std::uint64_t{m} >> shift;
        if ((v & (v + 1)) != 0) return false;  // not one run of bits
        bits = 0;
        while (v >> bits & 1) ++bits;
        if (bits <= 8)
            for (std::uint32_t x = 0; x < (1u << bits); ++x) {
                std::uint32_t out = 0;
                int have = 0;
                while (have < 8) {
                    out = out << bits | x;
                    have += bits;
                }
                small[x] = static_cast<std::uint8_t>(out >> (have - 8));
            }
        return true;
    }
    std::uint32_t get(std::uint32_t pixel, std::uint32_t none) const {
        if (mask == 0) return none;
        const std::uint32_t v = (pixel & mask) >> shift;
        if (bits <= 8) return small[v];
        const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
        return static_cast<std::uint32_t>((v * std::uint64_t{255} + top / 2) / top);
    }
};

struct bmp_info {
    std::int64_t width = 0, height = 0;  // height > 0
    bool top_down = false;
    std::uint32_t bits = 0, compression = bi_rgb;
    std::uint64_t offset = 0;
    std::vector<std::uint32_t> colours;  // 0xFFRRGGBB
    channel red, green, blue, alpha;
    bool masks = false;
};

// Reads the headers, the masks and the colour table.
bool read_info(const byte_source& in, bmp_info& info, std::string& error) {
    std::uint8_t h[14 + 124 + 16] = {};
    const long long got = in.read_at(0, h, sizeof h);
    if (got < 0) return fail(error, std::string("read error: ") + std::strerror(errno));
    const std::size_t have = static_cast<std::size_t>(got);
    if (have < 18 || h[0] != 'B' || h[1] != 'M') return fail(error, "the file is too short for a BMP header");
    info.offset = le32(h + 10);
    const std::uint32_t header = le32(h + 14);
    const bool os2 = header == 12;
    if (!os2 && header != 40 && header != 52 && header != 56 && header != 64 && header != 108 && header != 124)
        return fail(error, "unsupported BMP header size " + std::to_string(header));
    if (have < 14 + header) return fail(error, "the file ends inside the BMP header");
    std::uint32_t planes, colours_used = 0;
    const std::uint8_t* p = h + 18;
    if (os2) {
        info.width = le16(p);
        info.height = le16(p + 2);
        planes = le16(p + 4);
        info.bits = le16(p + 6);
    } else {
        info.width = static_cast<std::int32_t>(le32(p));
        info.height = static_cast<std::int32_t>(le32(p + 4));
        planes = le16(p + 8);
        info.bits = le16(p + 10);
        info.compression = le32(p + 12);
        colours_used = le32(p + 28);
    }
    if (planes != 1) return fail(error, "the header gives " + std::to_string(planes) + " planes (must be 1)");
    const std::uint32_t bits = info.bits, c = info.compression;
    const bool indexed = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    if (!indexed && bits != 16 && bits != 24 && bits != 32) return fail(error, "unsupported bit depth " + std::to_string(bits));
    if (os2 && bits == 16) return fail(error, "unsupported bit depth 16");
    if (header == 64 && c > bi_rle4) return fail(error, "unsupported OS/2 compression " + std::to_string(c));
    if (c == bi_rle8 && bits != 8) return fail(error, "RLE8 compression with " + std::to_string(bits) + "-bit pixels (must be 8)");
    if (c == bi_rle4 && bits != 4) return fail(error, "RLE4 compression with " + std::to_string(bits) + "-bit pixels (must be 4)");
    if ((c == bi_bitfields || c == bi_alphabitfields) && bits == 24)
        return fail(error, "bit-field pixels of 24 bits (must be 16 or 32)");
    if (c != bi_rgb && c != bi_rle8 && c != bi_rle4 && c != bi_bitfields && c != bi_alphabitfields)
        return fail(error, "unsupported compression " + std::to_string(c));
    if (info.height < 0) {
        if (c == bi_rle8 || c == bi_rle4) return fail(error, "run-length pictures must be stored bottom-up");
        info.top_down = true;
        info.height = -info.height;
    }
    if (info.width <= 0 || info.height == 0)
        return fail(error, "the picture has no pixels (" + std::to_string(info.width) + "×" + std::to_string(info.height) + ")");

    // Masks: inside a header of 52 bytes or more, after a 40-byte one.
    std::uint64_t table = 14 + header;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    const bool fields = (c == bi_bitfields || c == bi_alphabitfields) && !indexed;
    if (header >= 52) {
        for (int k = 0; k < 3; ++k) masks[k] = le32(h + 54 + 4 * k);
        if (header >= 56) masks[3] = le32(h + 66);
    } else if (header == 40 && (c == bi_bitfields || c == bi_alphabitfields)) {
        const int count = c == bi_alphabitfields ? 4 : 3;
        table += 4 * count;
        if (have < table) return fail(error, "the file ends inside the bit-field masks");
        for (int k = 0; k < count; ++k) masks[k] = le32(h + 54 + 4 * k);
    }
    if (fields) {
        info.masks = true;
        if (!info.red.set(masks[0]) || !info.green.set(masks[1]) || !info.blue.set(masks[2]) || !info.alpha.set(masks[3]))
            return fail(error, "unsupported bit-field masks");
    } else if (bits == 16) {
        info.red.set(0x7C00), info.green.set(0x03E0), info.blue.set(0x001F);
    } else if (bits == 32 || bits == 24) {
        info.red.set(0xFF0000), info.green.set(0x00FF00), info.blue.set(0x0000FF);
    }

    if (info.offset < table) return fail(error, "the pixel data offset " + std::to_string(info.offset) + " lies inside the header");
    if (info.offset > in.size) return fail(error, "the pixel data offset " + std::to_string(info.offset) + " lies past the end of the file");
    if (indexed) {
        const std::uint32_t most = 1u << bits;
        if (colours_used > most)
            return fail(error, "a colour table of " + std::to_string(colours_used) + " colours for " + std::to_string(bits) + "-bit pixels");
        const std::uint32_t n = colours_used != 0 ? colours_used : most;
        const std::uint32_t entry = os2 ? 3 : 4;
        if ((info.offset - table) / entry < n) return fail(error, "the colour table holds fewer than its " + std::to_string(n) + " colours");
        std::vector<std::uint8_t> raw(std::size_t{n} * entry);
        if (in.read_at(table, raw.data(), raw.size()) != static_cast<long long>(raw.size()))
            return fail(error, "the colour table cannot be read");
        info.colours.assign(256, argb(255, 0, 0, 0));
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* e = &raw[std::size_t{i} * entry];
            info.colours[i] = argb(255, e[2], e[1], e[0]);
        }
    }
    return true;
}

// Uncompressed rows: each needed row's needed bytes, read where they lie.
bool read_rows(const byte_source& in, const bmp_info& info, decoded_picture& out, std::string& error) {
    const std::uint64_t stride = (static_cast<std::uint64_t>(info.width) * info.bits + 31) / 32 * 4;
    const std::uint64_t needed = stride * static_cast<std::uint64_t>(info.height);
    if (in.size - info.offset < needed)
        return fail(error, "the pixel data is cut short (" + std::to_string(needed) + " bytes needed after offset " +
                               std::to_string(info.offset) + ", " + std::to_string(in.size - info.offset) + " present)");
    const int w = out.width;
    const std::size_t row_bytes = (static_cast<std::size_t>(w) * info.bits + 7) / 8;
    std::vector<std::uint8_t> row(row_bytes + 4);
    const std::uint32_t bits = info.bits;
    for (int y = 0; y < out.height; ++y) {
        const std::int64_t file_row = info.top_down ? y : info.height - 1 - y;
        const long long got = in.read_at(info.offset + static_cast<std::uint64_t>(file_row) * stride, row.data(), row_bytes);
        if (got != static_cast<long long>(row_bytes)) return fail(error, got < 0 ? std::string("read error: ") + std::strerror(errno) : "the file ends early");
        std::uint32_t* to = &out.pixels[static_cast<std::size_t>(y) * w];
        if (bits <= 8) {
            const std::uint32_t per_byte = 8 / bits, mask = (1u << bits) - 1;
            for (int x = 0; x < w; ++x) {
                const std::uint32_t byte = row[static_cast<std::size_t>(x) / per_byte];
                const std::uint32_t shift = 8 - bits - (static_cast<std::uint32_t>(x) % per_byte) * bits;
                to[x] = info.colours[byte >> shift & mask];
            }
        } else if (bits == 24) {
            for (int x = 0; x < w; ++x) to[x] = argb(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        } else {
            for (int x = 0; x < w; ++x) {
                const std::uint32_t v = bits == 16 ? le16(&row[2 * static_cast<std::size_t>(x)]) : le32(&row[4 * static_cast<std::size_t>(x)]);
                to[x] = argb(info.alpha.get(v, 255), info.red.get(v, 0), info.green.get(v, 0), info.blue.get(v, 0));
            }
        }
    }
    return true;
}

// A run-length stream, walked whole; only the needed rows are kept.
bool read_run_lengths(const byte_source& in, const bmp_info& info, decoded_picture& out, std::string& error) {
    const bool four = info.compression == bi_rle4;
    const std::int64_t w = info.width, h = info.height;
    // Pixels a row may hold with its padding (8 or 4 bits a pixel).
    const std::int64_t padded = (w * info.bits + 31) / 32 * 32 / info.bits;
    std::fill(out.pixels.begin(), out.pixels.end(), info.colours[0]);
    source_reader r(in, info.offset);
    std::int64_t row = 0, x = 0;  // row counted from the bottom
    auto put = [&](std::int64_t at, std::uint32_t index) {
        const std::int64_t y = h - 1 - row;
        if (y < out.height && at < out.width) out.pixels[static_cast<std::size_t>(y * out.width + at)] = info.colours[index];
    };
    auto where = [&] { return " in row " + std::to_string(h - 1 - row); };
    std::uint8_t literal[256];
    for (;;) {
        const int count = r.byte(), value = r.byte();
        if (count < 0 || value < 0) return fail(error, "run-length data ends without an end-of-picture marker");
        if (count > 0) {
            if (x + count > padded) return fail(error, "run-length data: a run" + where() + " goes past the end of the row");
            for (int k = 0; k < count; ++k) put(x + k, four ? (k % 2 == 0 ? value >> 4 : value & 15) : value);
            x += count;
        } else if (value == 0) {  // end of line
            if (row == h - 1) return true;
            ++row;
            x = 0;
        } else if (value == 1) {  // end of picture
            return true;
        } else if (value == 2) {  // delta: right and up
            const int dx = r.byte(), dy = r.byte();
            if (dx < 0 || dy < 0) return fail(error, "run-length data ends inside a delta");
            if (x + dx > w) return fail(error, "run-length data: a delta" + where() + " moves past the end of the row");
            if (row + dy > h - 1) return fail(error, "run-length data: a delta" + where() + " moves above the top row");
            x += dx;
            row += dy;
        } else {  // a literal block, padded to 16 bits
            const std::size_t bytes = four ? 2 * ((static_cast<std::size_t>(value) + 3) / 4) : static_cast<std::size_t>(value + (value & 1));
            if (!r.read(literal, bytes)) return fail(error, "run-length data ends inside a literal block");
            if (x + value > w) return fail(error, "run-length data: a literal block" + where() + " goes past the end of the row");
            for (int k = 0; k < value; ++k) put(x + k, four ? (literal[k / 2] >> (k % 2 ? 0 : 4) & 15) : literal[k]);
            x += value;
        }
    }
}

}  // namespace

bool decode_bmp(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error) {
    bmp_info info;
    if (!read_info(in, info, error)) return false;
    stored_region region;
    if (!start_picture(info.width, info.height, 1, request, out, region, error)) return false;
    if (!allocate_pixels(out, region.width, region.height, argb(255, 0, 0, 0), error)) return false;
    if (info.compression == bi_rle8 || info.compression == bi_rle4) return read_run_lengths(in, info, out, error);
    return read_rows(in, info, out, error);
}

}  // namespace blockweave
