// A plain reference decoder for classic BMPs, written from the file format alone: it decides on
// its own whether a file is a classic one (the documented rules of src/decode/bmp.cpp: what the
// Allegro library's loader reads correctly) and gives the colours that loader gives it at 32 bits
// a pixel, which the default placement keeps. Slow and simple on purpose.
//
// One liberty over the loader: a run-length run may reach into a row's padding (encoders that
// code the padding do); its pixels past the width are dropped. The loader would write them past
// the row, so such files are marked (image::runs_into_padding) and not compared with it.
//
// The library's colour scaling: a 5-bit component v becomes (v << 3) | (v >> 2), a 6-bit one
// (v << 2) | (v >> 4). Palettes are kept as 6-bit components (each byte / 4); 16-bit files
// without bit fields are 5-5-5 but land in a 5-6-5 bitmap first, so their green goes 5 → 8 →
// 6 → 8 bits. Palette entries the file does not hold are black (the palette is cleared first).
#pragma once

#include "region.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bmp_reference {

struct image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, top row first
    bool runs_into_padding = false;
};

inline int scale5(int v) { return v << 3 | v >> 2; }
inline int scale6(int v) { return v << 2 | v >> 4; }
inline std::uint32_t pack(int r, int g, int b) {
    return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

class decoder {
public:
    decoder(const std::uint8_t* data, std::size_t size) : d_(data), n_(size) {}

    bool decode(image& out, std::string& why) {
        if (!run(out)) {
            why = why_;
            return false;
        }
        return true;
    }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::string why_;

    bool fail(const char* text) {
        why_ = text;
        return false;
    }
    bool has(std::uint64_t at, std::uint64_t count) const { return at <= n_ && count <= n_ - at; }
    std::uint32_t byte(std::uint64_t at) const { return d_[at]; }
    std::uint32_t word(std::uint64_t at) const { return byte(at) | byte(at + 1) << 8; }
    std::uint32_t dword(std::uint64_t at) const { return word(at) | word(at + 2) << 16; }

    bool run(image& out) {
        if (n_ > blockweave::max_picture_file_size) return fail("file too large");
        if (!has(0, 18) || byte(0) != 'B' || byte(1) != 'M') return fail("no BMP header");
        const std::uint64_t offset = dword(10), header = dword(14);
        if (header != 40 && header != 12) return fail("header size");
        if (!has(14, header)) return fail("short header");
        const bool os2 = header == 12;
        std::int64_t w, h;
        std::uint32_t planes, bits, compression = 0, used = 0;
        if (os2) {
            w = word(18), h = word(20), planes = word(22), bits = word(24);
        } else {
            w = static_cast<std::int32_t>(dword(18)), h = static_cast<std::int32_t>(dword(22));
            planes = word(26), bits = word(28), compression = dword(30), used = dword(46);
        }
        if (planes != 1) return fail("planes");
        if (os2 ? !(bits == 1 || bits == 4 || bits == 8 || bits == 24)
                : !(bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32))
            return fail("bits");
        if (compression > 3) return fail("compression");
        if (compression == 1 && bits != 8) return fail("RLE8 bits");
        if (compression == 2 && bits != 4) return fail("RLE4 bits");
        if (compression == 3 && bits != 16 && bits != 32) return fail("bit-field bits");
        if (w < 1 || h < 1 || w > blockweave::max_picture_side || h > blockweave::max_picture_side ||
            w * h > blockweave::max_decoded_pixels)
            return fail("size");
        const std::uint64_t header_end = 14 + header;
        if (offset < header_end || offset > n_) return fail("offset");

        // The palette as the loader keeps it: every entry whose three colour bytes lie between
        // the header and the pixel data, up to 256; the rest stay black.
        std::vector<std::uint32_t> colours(256, 0);
        if (bits <= 8) {
            const std::uint64_t entry = os2 ? 3 : 4;
            const std::uint64_t wanted = used != 0 ? used : 1u << bits;
            if (wanted > (1u << bits)) return fail("palette too long");
            if ((offset - header_end) < wanted * entry) return fail("palette short");
            for (std::uint64_t i = 0; i < 256 && i * entry + 3 <= offset - header_end; ++i) {
                const std::uint64_t at = header_end + i * entry;
                colours[i] = pack(scale6(static_cast<int>(byte(at + 2)) / 4),
                                  scale6(static_cast<int>(byte(at + 1)) / 4), scale6(static_cast<int>(byte(at)) / 4));
            }
        }

        out.width = static_cast<int>(w);
        out.height = static_cast<int>(h);
        out.pixels.assign(static_cast<std::size_t>(w * h), colours[0]);
        auto set = [&](std::int64_t x, std::int64_t y_from_bottom, std::uint32_t colour) {
            out.pixels[static_cast<std::size_t>((h - 1 - y_from_bottom) * w + x)] = colour;
        };

        if (compression == 1 || compression == 2) {
            const bool four = compression == 2;
            const std::int64_t padded = (w * bits + 31) / 32 * 32 / bits;  // pixels a row holds with its padding
            std::uint64_t p = offset;
            std::int64_t x = 0, y = 0;
            for (;;) {
                if (!has(p, 2)) return fail("stream ends without an end");
                const std::uint32_t a = byte(p), b = byte(p + 1);
                p += 2;
                if (a != 0) {
                    for (std::uint32_t k = 0; k < a; ++k, ++x) {
                        if (x >= padded) return fail("run past the row");
                        if (x >= w) {
                            out.runs_into_padding = true;
                            continue;
                        }
                        set(x, y, colours[four ? (k % 2 == 0 ? b >> 4 : b & 15) : b]);
                    }
                } else if (b == 0) {
                    x = 0;
                    if (++y == h) break;
                } else if (b == 1) {
                    break;
                } else if (b == 2) {
                    if (!has(p, 2)) return fail("delta cut short");
                    x += byte(p);
                    y += byte(p + 1);
                    p += 2;
                    if (x > w || y >= h) return fail("delta outside");
                } else {
                    const std::uint64_t bytes = four ? ((b + 1) / 2 + 1) / 2 * 2 : (b + 1) / 2 * 2;
                    if (!has(p, bytes)) return fail("literal cut short");
                    for (std::uint32_t k = 0; k < b; ++k, ++x) {
                        if (x >= w) return fail("literal past the row");
                        const std::uint32_t v = four ? (byte(p + k / 2) >> (k % 2 ? 0 : 4) & 15) : byte(p + k);
                        set(x, y, colours[v]);
                    }
                    p += bytes;
                }
            }
            return true;
        }

        int field = 0;  // 0: none, 15: 5-5-5, 16: 5-6-5, 32: 8-8-8
        if (compression == 3) {
            if (offset != header_end + 12) return fail("bit-field offset");
            const std::uint32_t r = dword(header_end), g = dword(header_end + 4), b = dword(header_end + 8);
            if (bits == 16 && r == 0x7C00 && g == 0x3E0 && b == 0x1F)
                field = 15;
            else if (bits == 16 && r == 0xF800 && g == 0x7E0 && b == 0x1F)
                field = 16;
            else if (bits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF)
                field = 32;
            else
                return fail("masks");
        }
        const std::uint64_t stride = (static_cast<std::uint64_t>(w) * bits + 31) / 32 * 4;
        if (!has(offset, stride * static_cast<std::uint64_t>(h))) return fail("pixels cut short");
        for (std::int64_t y = 0; y < h; ++y) {
            const std::uint64_t row = offset + static_cast<std::uint64_t>(y) * stride;
            for (std::int64_t x = 0; x < w; ++x) {
                const std::uint64_t bit = static_cast<std::uint64_t>(x) * bits;
                const std::uint64_t at = row + bit / 8;
                std::uint32_t c = 0;
                if (bits < 8) {
                    c = colours[byte(at) >> (8 - bits - bit % 8) & ((1u << bits) - 1)];
                } else if (bits == 8) {
                    c = colours[byte(at)];
                } else if (bits == 16) {
                    const int v = static_cast<int>(word(at));
                    if (field == 16)
                        c = pack(scale5(v >> 11 & 31), scale6(v >> 5 & 63), scale5(v & 31));
                    else if (field == 15)
                        c = pack(scale5(v >> 10 & 31), scale5(v >> 5 & 31), scale5(v & 31));
                    else
                        c = pack(scale5(v >> 10 & 31), scale6(scale5(v >> 5 & 31) >> 2), scale5(v & 31));
                } else {
                    c = pack(static_cast<int>(byte(at + 2)), static_cast<int>(byte(at + 1)),
                             static_cast<int>(byte(at)));
                }
                set(x, y, c);
            }
        }
        return true;
    }
};

inline bool decode(const std::uint8_t* data, std::size_t size, image& out, std::string& why) {
    return decoder(data, size).decode(out, why);
}

}  // namespace bmp_reference
