// Builds BMP files byte by byte: Windows, OS/2 and version 4/5 headers, 1/4/8/16/24/32-bit rows,
// bit fields, and RLE8/RLE4 streams. Used for the fuzzer's seeds and by the tests; nothing here
// checks that the result is sensible, so malformed files are easy.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bmp_builder {

struct colour {
    std::uint8_t r, g, b;
};

inline void put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8 & 0xFF));
}

inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

constexpr std::uint32_t rgb = 0, rle8 = 1, rle4 = 2, bitfields = 3;

// Header fields; `offset` 0 means "right after the header, the masks and the palette".
struct windows_header {
    std::int32_t width = 1, height = 1;
    std::uint16_t planes = 1, bits = 24;
    std::uint32_t compression = rgb;
    std::uint32_t colours_used = 0;
    std::uint32_t offset = 0;
    std::uint32_t header_size = 40;
};

// "BM" file header and a 40-byte info header, then `extra` (palette or masks), then `pixels`.
inline std::string windows_file(const windows_header& h, const std::string& extra, const std::string& pixels) {
    const std::uint32_t offset = h.offset != 0 ? h.offset : static_cast<std::uint32_t>(14 + 40 + extra.size());
    std::string s = "BM";
    put32(s, static_cast<std::uint32_t>(offset + pixels.size()));
    put32(s, 0);
    put32(s, offset);
    put32(s, h.header_size);
    put32(s, static_cast<std::uint32_t>(h.width));
    put32(s, static_cast<std::uint32_t>(h.height));
    put16(s, h.planes);
    put16(s, h.bits);
    put32(s, h.compression);
    put32(s, static_cast<std::uint32_t>(pixels.size()));
    put32(s, 2835);
    put32(s, 2835);
    put32(s, h.colours_used);
    put32(s, 0);
    s += extra;
    if (s.size() < offset) s.append(offset - s.size(), '\0');
    return s + pixels;
}

// "BM" file header and a 12-byte OS/2 header, then `palette` (3 bytes an entry), then `pixels`.
inline std::string os2_file(std::uint16_t width, std::uint16_t height, std::uint16_t bits, const std::string& palette,
                            const std::string& pixels) {
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + 12 + palette.size());
    std::string s = "BM";
    put32(s, static_cast<std::uint32_t>(offset + pixels.size()));
    put32(s, 0);
    put32(s, offset);
    put32(s, 12);
    put16(s, width);
    put16(s, height);
    put16(s, 1);
    put16(s, bits);
    return s + palette + pixels;
}

// Palette entries B,G,R(,0).
inline std::string palette(const std::vector<colour>& colours, bool os2 = false) {
    std::string s;
    for (const colour& c : colours) {
        s.push_back(static_cast<char>(c.b));
        s.push_back(static_cast<char>(c.g));
        s.push_back(static_cast<char>(c.r));
        if (!os2) s.push_back('\0');
    }
    return s;
}

// Uncompressed rows, bottom row first, each padded to 4 bytes. `values` are top row first:
// palette indices for 1/4/8 bits, 0x7FFF-style words for 16 bits, 0xRRGGBB for 24 bits and
// 0xAARRGGBB for 32 bits.
inline std::string rows(int width, int height, int bits, const std::vector<std::uint32_t>& values) {
    std::string s;
    const std::size_t row_bytes = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        std::string row(row_bytes, '\0');
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = values[static_cast<std::size_t>(y) * width + x];
            const std::size_t bit = static_cast<std::size_t>(x) * bits;
            switch (bits) {
                case 1:
                case 4:
                case 8:  // the first pixel in the high bits of a byte
                    row[bit / 8] =
                        static_cast<char>(static_cast<std::uint8_t>(row[bit / 8]) | v << (8 - bits - bit % 8));
                    break;
                case 16:
                    row[bit / 8] = static_cast<char>(v & 0xFF);
                    row[bit / 8 + 1] = static_cast<char>(v >> 8 & 0xFF);
                    break;
                case 24:
                case 32:
                    for (int k = 0; k < bits / 8; ++k) row[bit / 8 + k] = static_cast<char>(v >> (8 * k) & 0xFF);
                    break;
            }
        }
        s += row;
    }
    return s;
}

// An RLE8 stream of `indices` (top row first): repeats as runs, other pixels as literal blocks
// of at least 3, single leftovers as runs of 1; an end of line after each row and an end of
// picture after the last.
inline std::string rle8_stream(int width, int height, const std::vector<std::uint8_t>& indices) {
    std::string s;
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = &indices[static_cast<std::size_t>(y) * width];
        int x = 0;
        while (x < width) {
            int run = 1;
            while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
            if (run >= 2 || width - x < 3) {
                s.push_back(static_cast<char>(run));
                s.push_back(static_cast<char>(row[x]));
                x += run;
                continue;
            }
            int lit = 1;  // up to the next pair of equal pixels
            while (x + lit < width && lit < 255 && !(x + lit + 1 < width && row[x + lit] == row[x + lit + 1])) ++lit;
            if (lit < 3) {
                s.push_back(1);
                s.push_back(static_cast<char>(row[x]));
                x += 1;
                continue;
            }
            s.push_back(0);
            s.push_back(static_cast<char>(lit));
            s.append(reinterpret_cast<const char*>(row + x), static_cast<std::size_t>(lit));
            if (lit % 2) s.push_back(0);
            x += lit;
        }
        s += std::string("\0\0", 2);
    }
    s += std::string("\0\1", 2);
    return s;
}

// An RLE4 stream of `indices` (0..15, top row first): pairs of alternating pixels as runs, the
// rest in literal blocks of up to 8, single pixels as runs of 1.
inline std::string rle4_stream(int width, int height, const std::vector<std::uint8_t>& indices) {
    std::string s;
    for (int y = height - 1; y >= 0; --y) {
        const std::uint8_t* row = &indices[static_cast<std::size_t>(y) * width];
        int x = 0;
        while (x < width) {
            // the longest run alternating row[x], row[x+1]
            int run = 1;
            while (x + run < width && run < 255 && row[x + run] == row[x + run % 2]) ++run;
            if (run >= 4 || width - x < 3) {
                const std::uint8_t second = run > 1 ? row[x + 1] : 0;
                s.push_back(static_cast<char>(run));
                s.push_back(static_cast<char>(row[x] << 4 | second));
                x += run;
                continue;
            }
            const int lit = std::min(8, width - x);
            s.push_back(0);
            s.push_back(static_cast<char>(lit));
            std::string bytes(2 * ((lit + 3) / 4), '\0');
            for (int k = 0; k < lit; ++k)
                bytes[k / 2] =
                    static_cast<char>(static_cast<std::uint8_t>(bytes[k / 2]) | row[x + k] << (k % 2 ? 0 : 4));
            s += bytes;
            x += lit;
        }
        s += std::string("\0\0", 2);
    }
    s += std::string("\0\1", 2);
    return s;
}

inline std::uint32_t get32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<std::uint8_t>(s[at + k]);
    return v;
}
inline void set32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>(v >> (8 * k) & 0xFF);
}

// A classic Windows BMP (40-byte header) rewritten as GIMP 2.10 writes indexed pictures: a
// 124-byte header with bit-field compression and colour masks, the colour table after it.
inline std::string as_gimp_v5(const std::string& classic) {
    const std::uint32_t offset = get32(classic, 10);
    std::string info = classic.substr(14, 40);
    set32(info, 0, 124);
    set32(info, 16, bitfields);
    std::string v5 = info;
    put32(v5, 0xFF0000), put32(v5, 0xFF00), put32(v5, 0xFF), put32(v5, 0);  // masks: R, G, B, A
    v5 += "BGRs";
    v5.append(124 - v5.size(), '\0');
    set32(v5, 108, 4);  // intent: perceptual
    std::string file = classic.substr(0, 14) + v5 + classic.substr(54, offset - 54);
    set32(file, 10, static_cast<std::uint32_t>(file.size()));
    file += classic.substr(offset);
    set32(file, 2, static_cast<std::uint32_t>(file.size()));
    return file;
}

// A BMP with a version 4 (108-byte) or version 5 (124-byte) header as GIMP 2.10 writes them by
// default, with colour-space data: bit-field compression at every depth, the red, green, blue
// and alpha masks in the header, the sRGB colour space, for version 5 the perceptual intent;
// then the colour table (indexed pictures) and the rows.
inline std::string v5_file(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t header_size,
                           const std::uint32_t (&masks)[4], const std::string& colour_table,
                           const std::string& pixels) {
    std::string info = windows_file({width, height, 1, bits, bitfields, 0, 0, header_size}, "", "").substr(14, 40);
    for (std::uint32_t m : masks) put32(info, m);
    info += "BGRs";
    info.append(header_size - info.size(), '\0');
    if (header_size >= 124) set32(info, 108, 4);  // intent: perceptual
    const auto offset = static_cast<std::uint32_t>(14 + info.size() + colour_table.size());
    std::string file = "BM";
    put32(file, static_cast<std::uint32_t>(offset + pixels.size()));
    put32(file, 0);
    put32(file, offset);
    return file + info + colour_table + pixels;
}

// A BMP with a larger header rewritten with the classic 40-byte one: the masks of a 16- or
// 32-bit bit-field picture follow it, those of an indexed picture are dropped.
inline std::string as_classic(const std::string& bmp) {
    const std::uint32_t offset = get32(bmp, 10), header = get32(bmp, 14);
    const std::uint32_t bits = static_cast<std::uint8_t>(bmp[28]) | static_cast<std::uint8_t>(bmp[29]) << 8;
    std::string info = bmp.substr(14, 40);
    set32(info, 0, 40);
    std::string masks;
    if (get32(info, 16) == bitfields) {
        if (bits >= 16)
            masks = bmp.substr(54, 12);
        else
            set32(info, 16, rgb);
    }
    std::string file = bmp.substr(0, 14) + info + masks + bmp.substr(14 + header, offset - 14 - header);
    set32(file, 10, static_cast<std::uint32_t>(file.size()));
    file += bmp.substr(offset);
    set32(file, 2, static_cast<std::uint32_t>(file.size()));
    return file;
}

}  // namespace bmp_builder
