// BMP files, every variant read: pure code.
//
//   file header  "BM", u32 pixel data offset at 10.
//   info header  u32 size at 14: 12 (OS/2 1.x: u16 width, height, planes, bits) or 40, 52, 56,
//                64, 108, 124 (i32 width, i32 height: negative for top-down rows, u16 planes,
//                u16 bits, u32 compression, ..., u32 colours used at 46; from 52 bytes on the red,
//                green and blue masks, from 56 the alpha mask).
//   compression  0 none; 1 RLE8 (8 bits); 2 RLE4 (4 bits); 3 bit fields: at 16, 24 or 32 bits the
//                masks (after a 40-byte header: three u32 right after it), at 1, 4 or 8 bits (as
//                GIMP writes them with a 108- or 124-byte header) ignored; 6 bit fields with alpha
//                (four masks after a 40-byte header).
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
//
// Classic colours. The program used to read the BMPs that the Allegro library's own loader reads
// through that loader, and the default placement keeps the colours it gave them, so that records,
// pages and saved pictures made from them stay what they were (decode_request::classic_bmp_colours).
// A classic BMP is one that loader reads correctly: a 12- or 40-byte header, rows bottom-up, 1, 4,
// 8 or 24 bits (and with a 40-byte header 16 or 32), uncompressed, RLE8, RLE4, or bit fields of
// exactly 5-5-5, 5-6-5 or 8-8-8 right after the header, at most max_decoded_pixels in all. The
// loader keeps a palette at 6 bits a component and reads it from the whole gap between the header
// and the pixels (every entry whose three colour bytes lie there, up to 256), so a palette
// component c comes out as (c & 0xFC) | (c >> 6); it reads 5-5-5 pixels without masks into a
// 5-6-5 bitmap, so their green goes from 5 bits to 8, then to 6 and back to 8. Everything else is
// exactly as above. (GIMP's indexed BMPs, a larger header with bit-field masks, were rewritten
// for that loader too; they now have their own colours, as every BMP with a larger header has.)
#include "byte_order.h"
#include "decoders.h"
#include "support.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace blockweave {
namespace {

constexpr std::uint32_t bi_rgb = 0, bi_rle8 = 1, bi_rle4 = 2, bi_bitfields = 3, bi_alphabitfields = 6;
constexpr std::uint32_t os2_header = 12, windows_header = 40;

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

// A component at the library's 6 bits a component, scaled back to 8.
constexpr std::uint32_t six_bits(std::uint32_t c) { return (c & 0xFC) | (c >> 6); }

struct bmp_info {
    std::uint32_t header = 0;            // the info header's size
    std::int64_t width = 0, height = 0;  // height > 0
    bool top_down = false;
    std::uint32_t bits = 0, compression = bi_rgb, colours_used = 0;
    std::uint64_t offset = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha as the file gives them
    std::vector<std::uint32_t> colours;     // 0xFFRRGGBB
    channel red, green, blue, alpha;

    bool os2() const { return header == os2_header; }
    bool indexed() const { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }
    bool run_length() const { return compression == bi_rle8 || compression == bi_rle4; }
    // Where the colour table starts: after the header, and after masks that follow a 40-byte one.
    std::uint64_t table() const {
        if (header != windows_header) return 14 + std::uint64_t{header};
        return 14 + std::uint64_t{header} +
            (compression == bi_bitfields            ? 12
                 : compression == bi_alphabitfields ? 16
                                                    : 0);
    }
};

// The file header and the info header: sizes, depth and compression, checked.
void read_headers(const std::uint8_t* h, std::size_t have, bmp_info& info) {
    if (have < 18 || h[0] != 'B' || h[1] != 'M') refuse("the file is too short for a BMP header");
    info.offset = le32(h + 10);
    const std::uint32_t header = info.header = le32(h + 14);
    if (header != os2_header && header != windows_header && header != 52 && header != 56 && header != 64 &&
        header != 108 && header != 124)
        refuse("unsupported BMP header size " + std::to_string(header));
    if (have < 14 + header) refuse("the file ends inside the BMP header");
    std::uint32_t planes;
    const std::uint8_t* p = h + 18;
    if (info.os2()) {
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
        info.colours_used = le32(p + 28);
    }
    if (planes != 1) refuse("the header gives " + std::to_string(planes) + " planes (must be 1)");
    const std::uint32_t bits = info.bits, c = info.compression;
    if (!info.indexed() && bits != 16 && bits != 24 && bits != 32)
        refuse("unsupported bit depth " + std::to_string(bits));
    if (info.os2() && bits == 16) refuse("unsupported bit depth 16");
    if (header == 64 && c > bi_rle4) refuse("unsupported OS/2 compression " + std::to_string(c));
    if (c == bi_rle8 && bits != 8) refuse("RLE8 compression with " + std::to_string(bits) + "-bit pixels (must be 8)");
    if (c == bi_rle4 && bits != 4) refuse("RLE4 compression with " + std::to_string(bits) + "-bit pixels (must be 4)");
    if (c != bi_rgb && c != bi_rle8 && c != bi_rle4 && c != bi_bitfields && c != bi_alphabitfields)
        refuse("unsupported compression " + std::to_string(c));
    if (info.height < 0) {
        if (info.run_length()) refuse("run-length pictures must be stored bottom-up");
        info.top_down = true;
        info.height = -info.height;
    }
    if (info.width <= 0 || info.height == 0)
        refuse("the picture has no pixels (" + std::to_string(info.width) + "×" + std::to_string(info.height) + ")");
}

// The masks: inside a header of 52 bytes or more, after a 40-byte one; set on the channels for
// pixels of 16 bits and more (the default masks without bit fields).
void read_masks(const std::uint8_t* h, std::size_t have, bmp_info& info) {
    const std::uint32_t c = info.compression;
    const bool fields = c == bi_bitfields || c == bi_alphabitfields;
    if (info.header >= 52) {
        for (int k = 0; k < 3; ++k) info.masks[k] = le32(h + 54 + 4 * k);
        if (info.header >= 56) info.masks[3] = le32(h + 66);
    } else if (info.header == windows_header && fields) {
        if (have < info.table()) refuse("the file ends inside the bit-field masks");
        for (int k = 0; k < (c == bi_alphabitfields ? 4 : 3); ++k) info.masks[k] = le32(h + 54 + 4 * k);
    }
    const std::uint32_t* m = info.masks;
    if (fields && !info.indexed()) {
        if (!info.red.set(m[0]) || !info.green.set(m[1]) || !info.blue.set(m[2]) || !info.alpha.set(m[3]))
            refuse("unsupported bit-field masks");
    } else if (info.bits == 16) {
        info.red.set(0x7C00), info.green.set(0x03E0), info.blue.set(0x001F);
    } else if (info.bits == 32 || info.bits == 24) {
        info.red.set(0xFF0000), info.green.set(0x00FF00), info.blue.set(0x0000FF);
    }
}

// Whether the Allegro library's own loader reads the file, and reads it correctly (see the top).
// A run-length stream is walked by the decoder, which refuses the streams the loader cannot take.
bool library_reads(const bmp_info& info) {
    const std::uint32_t bits = info.bits, c = info.compression;
    if ((info.header != os2_header && info.header != windows_header) || info.top_down) return false;
    if (!(bits == 1 || bits == 4 || bits == 8 || bits == 24 || (!info.os2() && (bits == 16 || bits == 32))))
        return false;
    if (info.width * info.height > max_decoded_pixels) return false;
    if (c == bi_bitfields) {
        const std::uint32_t* m = info.masks;
        const bool standard = (bits == 16 && m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) ||
            (bits == 16 && m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) ||
            (bits == 32 && m[0] == 0xFF0000 && m[1] == 0x00FF00 && m[2] == 0x0000FF);
        return standard && info.offset == info.table();
    }
    return c == bi_rgb || info.run_length();
}

// The colour table, as the file gives it, or (classic) as the library's loader keeps it.
void read_colour_table(const byte_source& in, bmp_info& info, bool classic) {
    const std::uint32_t bits = info.bits, most = 1u << bits;
    if (info.colours_used > most)
        refuse("a colour table of " + std::to_string(info.colours_used) + " colours for " + std::to_string(bits) +
               "-bit pixels");
    const std::uint32_t n = info.colours_used != 0 ? info.colours_used : most;
    const std::uint64_t table = info.table(), gap = info.offset - table;
    const std::uint32_t entry = info.os2() ? 3 : 4;
    if (gap / entry < n) refuse("the colour table holds fewer than its " + std::to_string(n) + " colours");
    // The library's loader reads every entry whose three colour bytes lie in the gap.
    const std::uint64_t entries = classic ? std::min<std::uint64_t>(256, gap < 3 ? 0 : (gap - 3) / entry + 1) : n;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(entries) * entry);
    const std::size_t wanted =
        static_cast<std::size_t>((entries - (entries > 0 ? 1 : 0)) * entry + (entries > 0 ? 3 : 0));
    if (in.read_at(table, raw.data(), wanted) != static_cast<long long>(wanted))
        refuse("the colour table cannot be read");
    info.colours.assign(256, argb(255, 0, 0, 0));
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint8_t* e = &raw[static_cast<std::size_t>(i) * entry];
        info.colours[i] =
            classic ? argb(255, six_bits(e[2]), six_bits(e[1]), six_bits(e[0])) : argb(255, e[2], e[1], e[0]);
    }
}

// Reads the headers, the masks and the colour table.
bmp_info read_info(const byte_source& in, bool classic_colours) {
    std::uint8_t h[14 + 124 + 16] = {};
    const long long got = in.read_at(0, h, sizeof h);
    if (got < 0) refuse(std::string("read error: ") + std::strerror(errno));
    const auto have = static_cast<std::size_t>(got);
    bmp_info info;
    read_headers(h, have, info);
    read_masks(h, have, info);
    if (info.offset < info.table())
        refuse("the pixel data offset " + std::to_string(info.offset) + " lies inside the header");
    if (info.offset > in.size)
        refuse("the pixel data offset " + std::to_string(info.offset) + " lies past the end of the file");
    const bool classic = classic_colours && library_reads(info);
    if (info.indexed()) read_colour_table(in, info, classic);
    if (classic && info.bits == 16 && info.compression == bi_rgb)
        for (auto& g : info.green.small) g = static_cast<std::uint8_t>(six_bits(g));
    return info;
}

// Uncompressed rows: each needed row's needed bytes, read where they lie.
void read_rows(const byte_source& in, const bmp_info& info, decoded_picture& out) {
    const std::uint64_t stride = (static_cast<std::uint64_t>(info.width) * info.bits + 31) / 32 * 4;
    const std::uint64_t needed = stride * static_cast<std::uint64_t>(info.height);
    if (in.size - info.offset < needed)
        refuse("the pixel data is cut short (" + std::to_string(needed) + " bytes needed after offset " +
               std::to_string(info.offset) + ", " + std::to_string(in.size - info.offset) + " present)");
    const int w = out.width;
    const std::size_t row_bytes = (static_cast<std::size_t>(w) * info.bits + 7) / 8;
    std::vector<std::uint8_t> row(row_bytes + 4);
    const std::uint32_t bits = info.bits;
    for (int y = 0; y < out.height; ++y) {
        const std::int64_t file_row = info.top_down ? y : info.height - 1 - y;
        const long long got =
            in.read_at(info.offset + static_cast<std::uint64_t>(file_row) * stride, row.data(), row_bytes);
        if (got != static_cast<long long>(row_bytes))
            refuse(got < 0 ? std::string("read error: ") + std::strerror(errno) : "the file ends early");
        std::uint32_t* to = &out.pixels[static_cast<std::size_t>(y) * w];
        if (bits <= 8) {
            const std::uint32_t per_byte = 8 / bits, mask = (1u << bits) - 1;
            for (int x = 0; x < w; ++x) {
                const std::uint32_t byte = row[static_cast<std::size_t>(x) / per_byte];
                const std::uint32_t shift = 8 - bits - (static_cast<std::uint32_t>(x) % per_byte) * bits;
                to[x] = info.colours[byte >> shift & mask];
            }
        } else if (bits == 24 && info.compression == bi_rgb) {
            for (int x = 0; x < w; ++x) to[x] = argb(255, row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        } else {
            for (int x = 0; x < w; ++x) {
                const auto at = static_cast<std::size_t>(x);
                const std::uint32_t v = bits == 16 ? le16(&row[2 * at])
                    : bits == 24                   ? le24(&row[3 * at])
                                                   : le32(&row[4 * at]);
                to[x] = argb(info.alpha.get(v, 255), info.red.get(v, 0), info.green.get(v, 0), info.blue.get(v, 0));
            }
        }
    }
}

// A run-length stream, walked whole; only the needed rows are kept.
void read_run_lengths(const byte_source& in, const bmp_info& info, decoded_picture& out) {
    const bool four = info.compression == bi_rle4;
    const std::int64_t w = info.width, h = info.height;
    // Pixels a row may hold with its padding (8 or 4 bits a pixel).
    const std::int64_t padded = (w * info.bits + 31) / 32 * 32 / info.bits;
    std::fill(out.pixels.begin(), out.pixels.end(), info.colours[0]);
    source_reader r(in, info.offset);
    std::int64_t row = 0, x = 0;  // row counted from the bottom
    auto put = [&](std::int64_t at, std::uint32_t index) {
        const std::int64_t y = h - 1 - row;
        if (y < out.height && at < out.width)
            out.pixels[static_cast<std::size_t>(y * out.width + at)] = info.colours[index];
    };
    auto where = [&] { return " in row " + std::to_string(h - 1 - row); };
    std::uint8_t literal[256];
    for (;;) {
        const int count = r.byte(), value = r.byte();
        if (count < 0 || value < 0) refuse("run-length data ends without an end-of-picture marker");
        if (count > 0) {
            if (x + count > padded) refuse("run-length data: a run" + where() + " goes past the end of the row");
            for (int k = 0; k < count; ++k) put(x + k, four ? (k % 2 == 0 ? value >> 4 : value & 15) : value);
            x += count;
        } else if (value == 0) {  // end of line
            if (row == h - 1) return;
            ++row;
            x = 0;
        } else if (value == 1) {  // end of picture
            return;
        } else if (value == 2) {  // delta: right and up
            const int dx = r.byte(), dy = r.byte();
            if (dx < 0 || dy < 0) refuse("run-length data ends inside a delta");
            if (x + dx > w) refuse("run-length data: a delta" + where() + " moves past the end of the row");
            if (row + dy > h - 1) refuse("run-length data: a delta" + where() + " moves above the top row");
            x += dx;
            row += dy;
        } else {  // a literal block, padded to 16 bits
            const std::size_t bytes =
                four ? 2 * ((static_cast<std::size_t>(value) + 3) / 4) : static_cast<std::size_t>(value + (value & 1));
            if (!r.read(literal, bytes)) refuse("run-length data ends inside a literal block");
            if (x + value > w) refuse("run-length data: a literal block" + where() + " goes past the end of the row");
            for (int k = 0; k < value; ++k) put(x + k, four ? (literal[k / 2] >> (k % 2 ? 0 : 4) & 15) : literal[k]);
            x += value;
        }
    }
}

}  // namespace

decoded_picture decode_bmp(const byte_source& in, const decode_request& request) {
    const bmp_info info = read_info(in, request.classic_bmp_colours);
    decoded_picture out;
    const stored_region region = start_picture(info.width, info.height, 1, request, out);
    allocate_pixels(out, region.width, region.height, argb(255, 0, 0, 0));
    if (info.run_length())
        read_run_lengths(in, info, out);
    else
        read_rows(in, info, out);
    return out;
}

}  // namespace blockweave
