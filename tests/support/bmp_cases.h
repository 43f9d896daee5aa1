// BMP files for the tests: malformed ones, each with what is wrong with it, and valid classic ones
// of every kind with the colours the default placement gives them (the colours of the Allegro
// library's own loader, see src/decode/bmp.cpp).
#pragma once

#include "bmp.h"
#include "bmp_builder.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace bmp_cases {

namespace bb = bmp_builder;

// The pointer refers to the string's own storage, so it is good only while that string lives and
// is not modified. Passing a temporary works just until the end of the full expression.
inline const std::uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Three little-endian words, 12 bytes in all, in the order red, green, blue. Passed as `extra` to
// windows_file they sit right behind the 40-byte header, which puts the pixels at 14 + 40 + 12 =
// 66 when no offset is given.
inline std::string masks(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    std::string s;
    bb::put32(s, r);
    bb::put32(s, g);
    bb::put32(s, b);
    return s;
}

// Red and blue wrap modulo 256 (entry 37 has red 259 - 256 = 3), but green is 255 - i, so up to
// 256 entries stay distinct. The result is 4 * n bytes, and a small n gives the deliberately short
// tables below.
inline std::string palette_of(int n) {
    std::vector<bb::colour> p;
    for (int i = 0; i < n; ++i)
        p.push_back(
            {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 3)});
    return bb::palette(p);
}

// The stream goes in unchecked, so it may be broken on purpose. The palette has all 256 entries,
// so whatever index byte the stream holds, a refusal comes from the stream and not from a missing
// colour.
inline std::string rle8_file(int w, int h, const std::string& stream) {
    return bb::windows_file({w, h, 1, 8, bb::rle8, 0, 0, 40}, palette_of(256), stream);
}
// Sixteen entries cover both nibbles of whatever byte the stream holds, for the same reason as the
// full table in rle8_file.
inline std::string rle4_file(int w, int h, const std::string& stream) {
    return bb::windows_file({w, h, 1, 4, bb::rle4, 0, 0, 40}, palette_of(16), stream);
}
// Takes ints so that callers can write plain numbers without casts, and keeps zero bytes, at which
// a string built from a plain literal would end. Values are cut to their low 8 bits.
inline std::string raw(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}
// Exactly 54 bytes: the header promises w by h pixels and none follow. Huge sizes can thus be
// tested without building huge files, and the expected reason shows whether the size or the absent
// data is reported.
inline std::string header_only(std::int32_t w, std::int32_t h, std::uint16_t bits) {
    return bb::windows_file({w, h, 1, bits, bb::rgb, 0, 0, 40}, "", "");
}
// A valid 3×2 24-bit file, to break one field at a time.
inline std::string good24() { return bb::windows_file({3, 2, 1, 24, bb::rgb, 0, 0, 40}, "", std::string(24, '\x55')); }
// Works on its own copy, so one good file can serve as the base of many cases. The value is stored
// little-endian, and `at` + 3 must lie inside the file. Offsets used below: 10 is the pixel
// offset, 14 the header size, 30 the compression.
inline std::string with_u32(std::string file, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) file[at + k] = static_cast<char>(v >> (8 * k) & 0xFF);
    return file;
}
// The 16-bit counterpart of with_u32, used at 26 for the planes and at 28 for the bit depth.
inline std::string with_u16(std::string file, std::size_t at, std::uint16_t v) {
    file[at] = static_cast<char>(v & 0xFF);
    file[at + 1] = static_cast<char>(v >> 8);
    return file;
}

// Files with a fault, or with a feature that only the classic loader lacked. `reason` is a part
// of the decoder's reason for refusing the file; nullptr when the decoder reads it.
struct malformed {
    // Both this and `reason` are plain pointers that are not owned. They must point to string
    // literals, since the list is returned by value and outlives the locals of malformed_files.
    const char* name;
    std::string file;
    const char* reason;
};

// Most entries take a well-formed file and change one thing. Where a file has several faults,
// `reason` also fixes which check has to speak first: the OS/2 65535×65535 file has no pixels
// either, yet must be refused for its size.
inline std::vector<malformed> malformed_files() {
    // 78 bytes: 54 of headers and two rows of 9 bytes padded to 12. Some cases depend on that
    // length. A header size of 64 ends at 14 + 64 = 78, just inside the file but past the pixel
    // offset 54, while 108 would end at 122, past the end of the file.
    const std::string ok = good24();
    // A complete table of 1024 bytes, so that the cases using it fail for the fault they name and
    // not for missing colours.
    const std::string pal8 = palette_of(256);
    // In the run-length cases the limit for a run is the row padded to 4 bytes, not the width. An
    // RLE8 row 4 wide has no padding, so a run of 5 is refused, but a row 5 wide is stored in 8
    // bytes and a run of 8 is read. In RLE4 a row 4 wide has room for 8 pixels, so 5 is read and 9
    // is refused. Literal blocks get no such case here.
    return {
        {"empty", "", "empty"},
        {"two bytes", "BM", "too short"},
        {"no signature", "XM" + ok.substr(2), "name no format"},
        {"truncated file header", ok.substr(0, 14), "too short"},
        {"truncated info header", ok.substr(0, 40), "ends inside the BMP header"},
        {"truncated OS/2 header", bb::os2_file(2, 2, 24, "", std::string(16, '\0')).substr(0, 22),
         "ends inside the BMP header"},
        {"header size 0", with_u32(ok, 14, 0), "header size 0"},
        {"header size 108", with_u32(ok, 14, 108), "ends inside the BMP header"},
        {"header size 64", with_u32(ok, 14, 64), "inside the header"},
        {"planes 0", with_u16(ok, 26, 0), "planes"},
        {"planes 2", with_u16(ok, 26, 2), "planes"},
        {"0 bits", with_u16(ok, 28, 0), "bit depth 0"},
        {"2 bits without a colour table", with_u16(ok, 28, 2), "fewer than its 4 colours"},
        {"7 bits", with_u16(ok, 28, 7), "bit depth 7"},
        {"15 bits", with_u16(ok, 28, 15), "bit depth 15"},
        {"64 bits", with_u16(ok, 28, 64), "bit depth 64"},
        {"OS/2 16 bits", bb::os2_file(2, 2, 16, "", std::string(16, '\0')), "bit depth 16"},
        {"OS/2 32 bits", bb::os2_file(2, 2, 32, "", std::string(16, '\0')), nullptr},
        {"compression 4 (JPEG)", with_u32(ok, 30, 4), "compression 4"},
        {"compression 0x7FFFFFFF", with_u32(ok, 30, 0x7FFFFFFF), "compression"},
        {"RLE8 with 24 bits", with_u32(ok, 30, bb::rle8), "RLE8"},
        {"RLE4 with 8 bits", bb::windows_file({2, 2, 1, 8, bb::rle4, 0, 0, 40}, pal8, raw({0, 1})), "RLE4"},
        {"bit fields with 24 bits, the masks from the pixels", with_u32(ok, 30, bb::bitfields), "bit-field masks"},
        {"width 0", header_only(0, 2, 24), "no pixels"},
        {"height 0", header_only(2, 0, 24), "no pixels"},
        {"negative width", header_only(-3, 2, 24), "no pixels"},
        {"width -2^31", header_only(INT32_MIN, 2, 24), "no pixels"},
        {"negative height", bb::windows_file({3, -2, 1, 24, bb::rgb, 0, 0, 40}, "", std::string(24, '\0')), nullptr},
        {"height -1", bb::windows_file({3, -1, 1, 24, bb::rgb, 0, 0, 40}, "", std::string(12, '\0')), nullptr},
        {"height -2^31", header_only(3, INT32_MIN, 24), "outside the limits"},
        {"OS/2 width 0", bb::os2_file(0, 2, 24, "", ""), "no pixels"},
        {"width over the side limit", header_only(32769, 1, 24), "outside the limits"},
        {"height over the side limit", header_only(1, 32769, 24), "outside the limits"},
        {"OS/2 65535×65535", bb::os2_file(65535, 65535, 24, "", ""), "outside the limits"},
        {"over the pixel limit, without its pixels", header_only(8192, 4097, 24), "cut short"},
        {"32768×32769 (4 GiB cleared)", header_only(32768, 32769, 32), "outside the limits"},
        {"15000×15000", header_only(15000, 15000, 24), "cut short"},
        {"65536×65536 (byte count 2^34, 0 in 32 bits)", header_only(65536, 65536, 32), "outside the limits"},
        {"2^31-1 × 2", header_only(INT32_MAX, 2, 32), "outside the limits"},
        {"46341×46341 (pixel count over 2^31)", header_only(46341, 46341, 24), "outside the limits"},
        {"a picture at the limit without its pixels", header_only(8192, 4096, 32), "cut short"},
        {"offset inside the header", with_u32(ok, 10, 20), "inside the header"},
        {"offset past the end", with_u32(ok, 10, 4096), "past the end"},
        {"offset 2^32-1", with_u32(ok, 10, 0xFFFFFFFF), "past the end"},
        {"24-bit pixels one byte short", ok.substr(0, ok.size() - 1), "cut short"},
        {"24-bit pixels missing", ok.substr(0, 54), "cut short"},
        {"8 bits, 2 of 256 colours",
         bb::windows_file({2, 2, 1, 8, bb::rgb, 0, 0, 40}, palette_of(2), std::string(8, '\0')), "fewer than its 256"},
        {"8 bits, no palette", bb::windows_file({2, 2, 1, 8, bb::rgb, 0, 0, 40}, "", std::string(8, '\0')),
         "fewer than its 256"},
        {"8 bits, 300 colours used",
         bb::windows_file({2, 2, 1, 8, bb::rgb, 300, 0, 40}, palette_of(256), std::string(8, '\0')), "table of 300"},
        {"4 bits, 17 colours used",
         bb::windows_file({2, 2, 1, 4, bb::rgb, 17, 0, 40}, palette_of(17), std::string(8, '\0')), "table of 17"},
        {"1 bit, 2 colours used, 1 present",
         bb::windows_file({2, 2, 1, 1, bb::rgb, 2, 0, 40}, palette_of(1), std::string(8, '\0')), "fewer than its 2"},
        {"colours used 2^32-1", bb::windows_file({2, 2, 1, 8, bb::rgb, 0xFFFFFFFF, 0, 40}, pal8, std::string(8, '\0')),
         "table of 4294967295"},
        {"OS/2 4 bits, 15 colours", bb::os2_file(2, 2, 4, std::string(45, '\1'), std::string(8, '\0')),
         "fewer than its 16"},
        {"bit fields after a gap",
         bb::windows_file({2, 2, 1, 16, bb::bitfields, 0, 70, 40}, masks(0x7C00, 0x3E0, 0x1F), std::string(8, '\0')),
         nullptr},
        {"bit fields, odd green mask",
         bb::windows_file({2, 2, 1, 16, bb::bitfields, 0, 0, 40}, masks(0x7C00, 0x3C0, 0x1F), std::string(8, '\0')),
         nullptr},
        {"bit fields, 5-6-5 masks at 32 bits",
         bb::windows_file({2, 2, 1, 32, bb::bitfields, 0, 0, 40}, masks(0xF800, 0x7E0, 0x1F), std::string(16, '\0')),
         nullptr},
        {"bit fields, BGR order",
         bb::windows_file({2, 2, 1, 32, bb::bitfields, 0, 0, 40}, masks(0xFF, 0xFF00, 0xFF0000), std::string(16, '\0')),
         nullptr},
        {"bit fields, masks cut off",
         bb::windows_file({2, 2, 1, 32, bb::bitfields, 0, 0, 40}, masks(0xFF0000, 0xFF00, 0xFF), "").substr(0, 60),
         "inside the bit-field masks"},
        {"bit fields, pixels short",
         bb::windows_file({2, 2, 1, 32, bb::bitfields, 0, 0, 40}, masks(0xFF0000, 0xFF00, 0xFF), std::string(15, '\0')),
         "cut short"},
        {"RLE8, run past the bottom row's end", rle8_file(4, 2, raw({5, 1, 0, 1})), "goes past the end of the row"},
        {"RLE8, run of 255 on a 4-wide row", rle8_file(4, 2, raw({255, 1, 0, 1})), "goes past the end of the row"},
        {"RLE8, run past a middle row's end", rle8_file(4, 3, raw({4, 1, 0, 0, 3, 2, 2, 2, 0, 1})),
         "goes past the end of the row"},
        {"RLE8, runs into the rows' padding", rle8_file(5, 2, raw({8, 1, 0, 0, 8, 2, 0, 0, 0, 1})), nullptr},
        {"RLE8, literal past the row", rle8_file(4, 2, raw({0, 5, 1, 2, 3, 4, 5, 0, 0, 1})), "literal block"},
        {"RLE8, delta past the row", rle8_file(4, 2, raw({0, 2, 5, 0, 0, 1})), "past the end of the row"},
        {"RLE8, delta then a run past the row", rle8_file(4, 2, raw({0, 2, 3, 0, 2, 1, 0, 1})),
         "goes past the end of the row"},
        {"RLE8, delta above the top", rle8_file(4, 2, raw({0, 2, 0, 2, 0, 1})), "above the top row"},
        {"RLE8, delta above the top after a line", rle8_file(4, 3, raw({0, 0, 0, 2, 1, 2, 1, 1, 0, 1})),
         "above the top row"},
        {"RLE8, delta to the top row", rle8_file(4, 2, raw({0, 2, 0, 1, 4, 5, 0, 1})), nullptr},
        {"RLE8, no end marker", rle8_file(4, 2, raw({2, 1})), "without an end-of-picture"},
        {"RLE8, no stream at all", rle8_file(4, 2, ""), "without an end-of-picture"},
        {"RLE8, a lone byte", rle8_file(4, 2, raw({0})), "without an end-of-picture"},
        {"RLE8, cut inside a delta", rle8_file(4, 2, raw({0, 2, 1})), "inside a delta"},
        {"RLE8, cut inside a literal", rle8_file(4, 2, raw({0, 4, 1, 2, 3})), "inside a literal"},
        {"RLE8, literal padding missing", rle8_file(4, 2, raw({0, 3, 1, 2, 3})), "inside a literal"},
        {"RLE8, upside-down rows", bb::windows_file({4, -2, 1, 8, bb::rle8, 0, 0, 40}, pal8, raw({0, 1})),
         "stored bottom-up"},
        {"RLE4, a run into the row's padding", rle4_file(4, 2, raw({5, 0x12, 0, 1})), nullptr},
        {"RLE4, run past the padded row", rle4_file(4, 2, raw({9, 0x12, 0, 1})), "goes past the end of the row"},
        {"RLE4, odd width padded", rle4_file(3, 1, raw({4, 0x12, 0, 1})), nullptr},
        {"RLE4, literal past the row", rle4_file(4, 2, raw({0, 6, 0x12, 0x34, 0x56, 0, 0, 1})), "literal block"},
        {"RLE4, literal cut short", rle4_file(8, 2, raw({0, 5, 0x12, 0x34, 0x50})), "inside a literal"},
        {"RLE4, delta above the top", rle4_file(4, 2, raw({0, 2, 1, 7, 0, 1})), "above the top row"},
        {"RLE4, no end marker", rle4_file(4, 2, raw({4, 0x12, 0, 0, 4, 0x34})), "without an end-of-picture"},
    };
}

// Valid files of every kind, with the colours the program must see.
struct valid_file {
    // Owned, unlike malformed::name, because most names are put together at run time with the size
    // appended.
    std::string name;
    std::string file;
    // The size the decoder should report. `expected` holds width * height entries, so the two have
    // to be changed together.
    int width, height;
    std::vector<std::uint32_t> expected;  // 0xRRGGBB, top row first
};

// Nothing is masked, so each component must be 0..255. A green of 256 would set the lowest bit of
// red. The top byte stays 0, which the expected colours rely on.
inline std::uint32_t rgb_of(int r, int g, int b) { return static_cast<std::uint32_t>(r << 16 | g << 8 | b); }
// Widens 5 bits to 8 by repeating the high bits in the low ones, so that both ends of the range
// are reached: 0 gives 0, 16 gives 128 | 4 = 132, and 31 gives 248 | 7 = 255. A plain shift would
// stop at 248.
inline int s5(int v) { return v << 3 | v >> 2; }
// The same for 6 bits: 32 gives 128 | 2 = 130 and 63 gives 252 | 3 = 255.
inline int s6(int v) { return v << 2 | v >> 4; }
// An 8-bit palette component as the library keeps it (6 bits) and shows it at 32 bits.
inline int from_palette(int c) { return (c & 0xFC) | (c >> 6); }

// The generator is taken by reference, so each call moves the shared sequence on by 3 * n draws
// and the next palette differs.
inline std::vector<bb::colour> random_palette(int n, std::mt19937& rng) {
    std::vector<bb::colour> p(static_cast<std::size_t>(n));
    // The braces matter: a braced list is evaluated left to right, so red, green and blue take
    // their draws in a fixed order. Function arguments would leave that order to the compiler.
    for (auto& c : p)
        c = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
    return p;
}

// Turns indices into the colours expected of an indexed picture, with the loss of precision of
// from_palette: a component of 200 becomes 200 | 3 = 203. Indices are not checked, so each must be
// below the palette's size.
inline std::vector<std::uint32_t> via_palette(const std::vector<std::uint8_t>& idx,
                                              const std::vector<bb::colour>& pal) {
    std::vector<std::uint32_t> out;
    for (auto i : idx) out.push_back(rgb_of(from_palette(pal[i].r), from_palette(pal[i].g), from_palette(pal[i].b)));
    return out;
}

// Makes indices that compress in part. Blocks 4 wide and 3 high share a value, giving runs, and
// about one pixel in four is replaced by a random index, which breaks runs up and leads to literal
// blocks. Without noise, pixel (5, 4) is 5 / 4 + 4 / 3 = 2. Results stay below `colours`.
inline std::vector<std::uint8_t> blocky(int w, int h, int colours, std::mt19937& rng) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() % colours : (x / 4 + y / 3) % colours);
    return v;
}

// Builds each file next to its expected colours, which are computed from the source values and
// never read back from the file. A mistake in a builder or in the decoder therefore shows up as a
// difference.
inline std::vector<valid_file> valid_files() {
    std::vector<valid_file> out;
    // A fixed seed, and std::mt19937 gives the same numbers on every platform, so a failing case
    // can be repeated. The draws are shared by all that follows: adding or moving one changes the
    // contents of the later random files.
    std::mt19937 rng(7);
    // The sizes vary the row padding. At 1 bit a row 31 wide fits in 4 bytes and one 33 wide needs
    // 8; at 24 bits a row 5 wide has 15 bytes and one of padding. The first element names
    // std::pair because the bare braces after it cannot supply a type to deduce.
    for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {31, 2}, {33, 4}, {70, 3}}) {
        const std::string size = " " + std::to_string(w) + "x" + std::to_string(h);
        const std::size_t n = static_cast<std::size_t>(w) * h;
        for (int bits : {1, 4, 8}) {
            // The headers below leave the colour count at 0, which stands for a full table, so the
            // palette needs all 2, 16 or 256 entries.
            const auto pal = random_palette(1 << bits, rng);
            std::vector<std::uint8_t> idx(n);
            for (auto& i : idx) i = static_cast<std::uint8_t>(rng() % (1u << bits));
            // rows() takes 32-bit values at every depth, so the indices are widened first.
            const std::vector<std::uint32_t> values(idx.begin(), idx.end());
            // The Windows and OS/2 files share these rows. They differ in the header and in the
            // palette entries, 4 bytes against 3.
            const auto px = bb::rows(w, h, bits, values);
            // Converted beforehand because the braced windows_header does not accept a narrowing
            // from a non-constant int.
            const auto bits16 = static_cast<std::uint16_t>(bits);
            out.push_back({"Windows " + std::to_string(bits) + " bits" + size,
                           bb::windows_file({w, h, 1, bits16, bb::rgb, 0, 0, 40}, bb::palette(pal), px), w, h,
                           via_palette(idx, pal)});
            out.push_back({"OS/2 " + std::to_string(bits) + " bits" + size,
                           bb::os2_file(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), bits16,
                                        bb::palette(pal, true), px),
                           w, h, via_palette(idx, pal)});
        }
        {
            const auto pal = random_palette(256, rng);
            const auto idx = blocky(w, h, 256, rng);
            // The expected colours come from idx and not from the stream, so this checks
            // rle8_stream and the decoder against each other.
            out.push_back(
                {"RLE8" + size,
                 bb::windows_file({w, h, 1, 8, bb::rle8, 0, 0, 40}, bb::palette(pal), bb::rle8_stream(w, h, idx)), w, h,
                 via_palette(idx, pal)});
        }
        {
            const auto pal = random_palette(16, rng);
            // Indices must stay below 16 here: rle4_stream shifts two of them into a byte without
            // masking, and a larger one would spill into its neighbour.
            const auto idx = blocky(w, h, 16, rng);
            out.push_back(
                {"RLE4" + size,
                 bb::windows_file({w, h, 1, 4, bb::rle4, 0, 0, 40}, bb::palette(pal), bb::rle4_stream(w, h, idx)), w, h,
                 via_palette(idx, pal)});
        }
        std::vector<std::uint32_t> v16(n), v24(n), v32(n);
        // The same words serve the 5-5-5 and the 5-6-5 files. Bit 15 is unused in the first layout
        // but is the high bit of red in the second.
        for (auto& v : v16) v = rng() & 0xFFFF;  // the top bit is ignored
        for (auto& v : v24) v = rng() & 0xFFFFFF;
        // The top byte is random as well, so that a decoder letting it into the colour would be
        // noticed.
        for (auto& v : v32) v = rng();
        std::vector<std::uint32_t> e555(n), e555_as_565(n), e565(n), e24(n), e32(n);
        for (std::size_t i = 0; i < n; ++i) {
            const int v = static_cast<int>(v16[i]);
            // Green goes from 5 bits to 8, down to 6 and up to 8 again, as if the pixel had passed
            // through a 5-6-5 picture. Green 16 becomes 132, then 33, then 132 | 2 = 134, while
            // the direct way below gives 132. Red and blue keep 5 bits throughout and come out
            // equal in both.
            e555_as_565[i] = rgb_of(s5(v >> 10 & 31), s6(s5(v >> 5 & 31) >> 2), s5(v & 31));
            e555[i] = rgb_of(s5(v >> 10 & 31), s5(v >> 5 & 31), s5(v & 31));
            e565[i] = rgb_of(s5(v >> 11 & 31), s6(v >> 5 & 63), s5(v & 31));
            e24[i] = v24[i];
            e32[i] = v32[i] & 0xFFFFFF;
        }
        // Plain 16-bit files expect the detour through 5-6-5. The bit-field 5-5-5 file below holds
        // the same pixels but expects the direct widening, so the two can differ in green and must
        // not share one table.
        out.push_back({"16 bits" + size,
                       bb::windows_file({w, h, 1, 16, bb::rgb, 0, 0, 40}, "", bb::rows(w, h, 16, v16)), w, h,
                       e555_as_565});
        out.push_back({"24 bits" + size,
                       bb::windows_file({w, h, 1, 24, bb::rgb, 0, 0, 40}, "", bb::rows(w, h, 24, v24)), w, h, e24});
        out.push_back({"OS/2 24 bits" + size,
                       bb::os2_file(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 24, "",
                                    bb::rows(w, h, 24, v24)),
                       w, h, e24});
        out.push_back({"32 bits" + size,
                       bb::windows_file({w, h, 1, 32, bb::rgb, 0, 0, 40}, "", bb::rows(w, h, 32, v32)), w, h, e32});
        out.push_back({"bit fields 5-5-5" + size,
                       bb::windows_file({w, h, 1, 16, bb::bitfields, 0, 0, 40}, masks(0x7C00, 0x3E0, 0x1F),
                                        bb::rows(w, h, 16, v16)),
                       w, h, e555});
        out.push_back({"bit fields 5-6-5" + size,
                       bb::windows_file({w, h, 1, 16, bb::bitfields, 0, 0, 40}, masks(0xF800, 0x7E0, 0x1F),
                                        bb::rows(w, h, 16, v16)),
                       w, h, e565});
        // The three masks leave out the top byte, so the result must equal that of the plain
        // 32-bit file with the same rows.
        out.push_back({"bit fields 8-8-8" + size,
                       bb::windows_file({w, h, 1, 32, bb::bitfields, 0, 0, 40}, masks(0xFF0000, 0xFF00, 0xFF),
                                        bb::rows(w, h, 32, v32)),
                       w, h, e32});
        // The headers end at 54 and the pixels start at 300, so windows_file fills in 246 zero
        // bytes. A decoder that ignored the offset field would read those as black pixels.
        out.push_back({"24 bits after a gap" + size,
                       bb::windows_file({w, h, 1, 24, bb::rgb, 0, 300, 40}, "", bb::rows(w, h, 24, v24)), w, h, e24});
        // The 8 extra bytes are counted in the header's file and image sizes, so those fields are
        // larger than the rows need. The picture must come out unchanged.
        out.push_back({"24 bits with trailing bytes" + size,
                       bb::windows_file({w, h, 1, 24, bb::rgb, 0, 0, 40}, "", bb::rows(w, h, 24, v24) + "trailing"), w,
                       h, e24});
    }
    {  // every 16-bit value, and every palette component value
        // 256 * 256 = 65536, so one picture holds each 16-bit value once: value v is at column v %
        // 256 of row v / 256.
        std::vector<std::uint32_t> all(65536), e555(65536), e555_as_565(65536), e565(65536);
        for (int v = 0; v < 65536; ++v) {
            all[v] = static_cast<std::uint32_t>(v);
            // These three formulas repeat those of the random 16-bit files above and have to be
            // kept in step with them.
            e555_as_565[v] = rgb_of(s5(v >> 10 & 31), s6(s5(v >> 5 & 31) >> 2), s5(v & 31));
            e555[v] = rgb_of(s5(v >> 10 & 31), s5(v >> 5 & 31), s5(v & 31));
            e565[v] = rgb_of(s5(v >> 11 & 31), s6(v >> 5 & 63), s5(v & 31));
        }
        // One set of rows under three headers, so whatever differs between the results comes from
        // the header alone.
        const std::string px = bb::rows(256, 256, 16, all);
        out.push_back({"16 bits, every value", bb::windows_file({256, 256, 1, 16, bb::rgb, 0, 0, 40}, "", px), 256, 256,
                       e555_as_565});
        out.push_back({"bit fields 5-5-5, every value",
                       bb::windows_file({256, 256, 1, 16, bb::bitfields, 0, 0, 40}, masks(0x7C00, 0x3E0, 0x1F), px),
                       256, 256, e555});
        out.push_back({"bit fields 5-6-5, every value",
                       bb::windows_file({256, 256, 1, 16, bb::bitfields, 0, 0, 40}, masks(0xF800, 0x7E0, 0x1F), px),
                       256, 256, e565});
        // Not really greys: i, 255 - i and i ^ 0x55 each run through all 256 values in a different
        // order. Every component value is covered in each channel, and swapped channels would
        // show.
        std::vector<bb::colour> grey(256);
        std::vector<std::uint32_t> idx(256), e(256);
        for (int i = 0; i < 256; ++i) {
            grey[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i ^ 0x55)};
            idx[i] = static_cast<std::uint32_t>(i);
            // For i = 128 the components 128, 127 and 213 are expected as 130, 125 and 215.
            e[i] = rgb_of(from_palette(i), from_palette(255 - i), from_palette(i ^ 0x55));
        }
        out.push_back({"8 bits, every palette component",
                       bb::windows_file({16, 16, 1, 8, bb::rgb, 0, 0, 40}, bb::palette(grey), bb::rows(16, 16, 8, idx)),
                       16, 16, e});
    }
    {  // the project's own writers
        std::vector<bmp::rgb> px;
        std::vector<std::uint32_t> e;
        // Twelve pixels for the 4×3 picture. i * 20 reaches 220 at most, so it fits in a byte and
        // the casts lose nothing.
        for (int i = 0; i < 12; ++i) {
            px.push_back(
                {static_cast<std::uint8_t>(i * 20), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i)});
            e.push_back(rgb_of(i * 20, 255 - i, i));
        }
        // A 24-bit picture has no palette, so the components are expected back with all 8 bits,
        // unlike those of the encode8 case below.
        out.push_back({"tools/bmp encode24", bmp::encode24(4, 3, px), 4, 3, e});
        // Three colours, fewer than the 256 of a full table. This is valid because encode8 writes
        // the number of entries into the header.
        const std::vector<bmp::rgb> pal = {{128, 0, 255}, {1, 2, 3}, {64, 65, 66}};
        const std::vector<std::uint8_t> idx = {0, 1, 2, 0, 1, 2};
        // 128 → 130, 255 → 255, 1, 2, 3 → 0, 64, 65, 66 → 65: the library keeps 6 bits a component.
        out.push_back({"tools/bmp encode8",
                       bmp::encode8(3, 2, pal, idx),
                       3,
                       2,
                       {0x8200FF, 0x000000, 0x414141, 0x8200FF, 0x000000, 0x414141}});
    }
    {  // run-length streams with deltas, early line ends and an early end of picture
        // Components are just 0 and 255, which from_palette leaves unchanged, so the expected
        // colours can be written as exact constants.
        const std::vector<bb::colour> pal = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        // p4 is copied before either string is padded, so both start with the same four colours.
        std::string p8 = bb::palette(pal), p4 = p8;
        // Fills the table up to 4 + 252 = 256 entries of 4 bytes, and the next line up to 4 + 12 =
        // 16. The headers give no colour count, so a shorter table would be refused.
        p8.append(4 * 252, '\0');
        p4.append(4 * 12, '\0');
        // In palette order, for indices 0 to 3. K is also what pixels skipped by a delta or an
        // early end are expected to be.
        const std::uint32_t K = 0, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
        // Bottom row: 2 red; delta (1, 1); row 1 from the bottom: blue at 3, then green green
        // by a literal block; end of line; end of picture (the top row stays index 0).
        // Bottom row: a run of 2 red; a delta (1, 1) to column 3 of the middle row; a literal
        // block blue, green, green (padded); end of line; end of picture. The rest is index 0.
        out.push_back({"RLE8 with a delta and a literal",
                       bb::windows_file({6, 3, 1, 8, bb::rle8, 0, 0, 40}, p8,
                                        raw({2, 1, 0, 2, 1, 1, 0, 3, 3, 2, 2, 0, 0, 0, 0, 1})),
                       6,
                       3,
                       {K, K, K, K, K, K, K, K, K, B, G, G, R, R, K, K, K, K}});
        // Every row ends at its full width, and the top row's end of line ends the picture
        // without an end-of-picture marker: the loader stops there.
        out.push_back({"RLE8 ending at the top row's end of line",
                       bb::windows_file({2, 2, 1, 8, bb::rle8, 0, 0, 40}, p8, raw({2, 3, 0, 0, 1, 1, 1, 2, 0, 0})),
                       2,
                       2,
                       {R, G, B, B}});
        // The delta (1, 1) leads from the start of the bottom row to column 1 of the top row. The
        // literal block of 4 then unpacks 0x12 0x30 into indices 1, 2, 3, 0, high nibble first.
        // Its 2 data bytes are already an even number, so no padding follows, and the bottom row
        // stays index 0.
        out.push_back(
            {"RLE4 with a delta and a literal",
             bb::windows_file({5, 2, 1, 4, bb::rle4, 0, 0, 40}, p4, raw({0, 2, 1, 1, 0, 4, 0x12, 0x30, 0, 1})),
             5,
             2,
             {K, R, G, B, K, K, K, K, K, K}});
    }
    return out;
}

}  // namespace bmp_cases
