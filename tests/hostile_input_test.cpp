// Hostile picture files: check_bmp on malformed bytes, the library's loader on what it accepts,
// and both programs given malformed pictures, glyph sheets and files that are no files.
#include "bmp.h"
#include "bmp_builder.h"
#include "bmp_check.h"
#include "bmp_reference.h"
#include "earlier_outputs.h"
#include "picture_file.h"
#include "picture_writers.h"
#include "run_program.h"
#include "temp_dir.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <sys/stat.h>

using namespace blockweave;
namespace bb = bmp_builder;

namespace {

// The library without a display, at the program's colour depth and conversion.
class allegro_environment : public ::testing::Environment {
    // Runs once before the first test. A fatal failure of the install here makes GoogleTest skip
    // the tests, so none of them calls the loader without the library being set up.
    void SetUp() override {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, std::atexit), 0);
        // Depth and conversion go together: COLORCONV_TOTAL makes the library convert loaded
        // pictures to the current depth of 32 bits. expect_pixels asserts that depth and reads
        // pixels with the 32-bit getters.
        set_color_depth(32);
        set_color_conversion(COLORCONV_TOTAL);
    }
};
// Registration happens while globals are initialised, before the tests run. GoogleTest takes
// ownership of the environment and deletes it, so nothing here may free it. The pointer exists
// only to give the call a place at namespace scope.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new allegro_environment);

// The result points into the string's own buffer and is valid only while that string lives
// unchanged. Callers therefore pass named strings, and take the length from the same string.
const std::uint8_t* bytes_of(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// check_bmp needs a string for its reason even when the caller wants only the verdict, so a local
// one receives it. A reason passed in is overwritten on success as well as on refusal.
bool accepted(const std::string& file, std::string* reason = nullptr) {
    std::string r;
    const bool ok = check_bmp(bytes_of(file), file.size(), r);
    if (reason != nullptr) *reason = r;
    return ok;
}

// Gives the 12 bytes of three bit-field masks in the order red, green, blue. Callers hand them to
// windows_file in the palette's place, since the masks too sit between the 40-byte header and the
// pixels.
std::string masks(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    std::string s;
    bb::put32(s, r);
    bb::put32(s, g);
    bb::put32(s, b);
    return s;
}

// The components wrap at 256: entry 37 has red 259 - 256 = 3. n may be at most 256 for 255 - i to
// stay non-negative. The colours themselves don't matter to the malformed files, only how many
// entries are present.
std::string palette_of(int n) {
    std::vector<bb::colour> p;
    for (int i = 0; i < n; ++i)
        p.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 3)});
    return bb::palette(p);
}

// Comes with a full palette of 256 entries, so that in the malformed table the stream is the only
// thing that can be refused.
std::string rle8_file(int w, int h, const std::string& stream) {
    return bb::windows_file({w, h, 1, 8, bb::rle8, 0, 0, 40}, palette_of(256), stream);
}
std::string rle4_file(int w, int h, const std::string& stream) {
    return bb::windows_file({w, h, 1, 4, bb::rle4, 0, 0, 40}, palette_of(16), stream);
}
// Takes ints so that streams can be written with values up to 255 without narrowing errors. Each
// is cut to one byte: 255 becomes 0xFF.
std::string raw(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}
// Neither palette nor pixels follow the header. The rows that use it with a bad size expect a
// reason about the size, so check_bmp has to judge width, height and pixel count before it looks
// for the palette or the pixel data.
std::string header_only(std::int32_t w, std::int32_t h, std::uint16_t bits) {
    return bb::windows_file({w, h, 1, bits, bb::rgb, 0, 0, 40}, "", "");
}
// A valid 3×2 24-bit file, to break one field at a time.
std::string good24() { return bb::windows_file({3, 2, 1, 24, bb::rgb, 0, 0, 40}, "", std::string(24, '\x55')); }
// Overwrites four bytes, lowest first: 32769 is 0x8001 and becomes 01 80 00 00. The file is taken
// by value, so the caller's copy stays whole for the next row. There is no range check: at + 3
// must lie inside the file.
std::string with_u32(std::string file, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) file[at + k] = static_cast<char>(v >> (8 * k) & 0xFF);
    return file;
}
// The same for a two-byte field, which in the table is the planes count at offset 26 or the bit
// depth at 28. at + 1 must lie inside the file.
std::string with_u16(std::string file, std::size_t at, std::uint16_t v) {
    file[at] = static_cast<char>(v & 0xFF);
    file[at + 1] = static_cast<char>(v >> 8);
    return file;
}

// One row of the malformed table. The name is more than a label: malformed_for_programs picks rows
// by their exact name, so renaming one here means renaming it there too.
struct malformed {
    const char* name;
    std::string file;
    const char* reason;  // a part of check_bmp's reason
};

// Rows are meant to break one rule each, and the expected reason shows that the file was refused
// for that rule and not by accident for another. A new row should therefore start from a file that
// is otherwise valid, and its reason should be specific enough to tell the rules apart.
std::vector<malformed> malformed_files() {
    // The patches use fixed offsets into this file: 10 is the pixel offset, 14 the header size, 26
    // the planes, 28 the bit depth and 30 the compression. Its headers end at 54 and its two rows
    // take 12 bytes each (9 of pixels, 3 of padding), so it is 78 bytes long.
    const std::string ok = good24();
    const std::string pal8 = palette_of(256);
    // In the run-length rows a pair is a count and a value; after a 0 byte, 0 ends the line, 1
    // ends the picture, 2 is a delta and 3 or more a literal block padded to an even length. So
    // "delta above the top after a line" goes from row 0 to row 1, then up by 2 to row 3 of a
    // picture with rows 0 to 2. "Literal padding missing" has its 3 values but lacks the fourth
    // byte.
    return {
        {"empty", "", "empty"},
        {"two bytes", "BM", "too short"},
        {"no signature", "XM" + ok.substr(2), "signature"},
        {"truncated file header", ok.substr(0, 14), "too short"},
        {"truncated info header", ok.substr(0, 40), "ends inside the BMP header"},
        {"truncated OS/2 header", bb::os2_file(2, 2, 24, "", std::string(16, '\0')).substr(0, 22), "ends inside the BMP header"},
        {"header size 0", with_u32(ok, 14, 0), "header size 0"},
        {"header size 108", with_u32(ok, 14, 108), "header size 108"},
        {"header size 64", with_u32(ok, 14, 64), "header size 64"},
        {"planes 0", with_u16(ok, 26, 0), "planes"},
        {"planes 2", with_u16(ok, 26, 2), "planes"},
        {"0 bits", with_u16(ok, 28, 0), "bit depth 0"},
        {"2 bits", with_u16(ok, 28, 2), "bit depth 2"},
        {"7 bits", with_u16(ok, 28, 7), "bit depth 7"},
        {"15 bits", with_u16(ok, 28, 15), "bit depth 15"},
        {"64 bits", with_u16(ok, 28, 64), "bit depth 64"},
        {"OS/2 16 bits", bb::os2_file(2, 2, 16, "", std::string(16, '\0')), "bit depth 16"},
        {"OS/2 32 bits", bb::os2_file(2, 2, 32, "", std::string(16, '\0')), "bit depth 32"},
        {"compression 4 (JPEG)", with_u32(ok, 30, 4), "compression 4"},
        {"compression 0x7FFFFFFF", with_u32(ok, 30, 0x7FFFFFFF), "compression"},
        {"RLE8 with 24 bits", with_u32(ok, 30, bb::rle8), "RLE8"},
        {"RLE4 with 8 bits", bb::windows_file({2, 2, 1, 8, bb::rle4, 0, 0, 40}, pal8, raw({0, 1})), "RLE4"},
        {"bit fields with 24 bits", with_u32(ok, 30, bb::bitfields), "bit-field"},
        {"width 0", header_only(0, 2, 24), "no pixels"},
        {"height 0", header_only(2, 0, 24), "no pixels"},
        {"negative width", header_only(-3, 2, 24), "no pixels"},
        {"width -2^31", header_only(INT32_MIN, 2, 24), "no pixels"},
        {"negative height", bb::windows_file({3, -2, 1, 24, bb::rgb, 0, 0, 40}, "", std::string(24, '\0')), "top-down"},
        {"height -1", bb::windows_file({3, -1, 1, 24, bb::rgb, 0, 0, 40}, "", std::string(12, '\0')), "top-down"},
        {"height -2^31", header_only(3, INT32_MIN, 24), "top-down"},
        {"OS/2 width 0", bb::os2_file(0, 2, 24, "", ""), "no pixels"},
        {"width over the side limit", header_only(32769, 1, 8), "limit"},
        {"height over the side limit", header_only(1, 32769, 8), "limit"},
        {"OS/2 65535×65535", bb::os2_file(65535, 65535, 24, "", ""), "limit"},
        {"over the pixel limit", header_only(8192, 4097, 8), "limit"},
        {"32768×32769 (4 GiB cleared)", header_only(32768, 32769, 32), "limit"},
        {"15000×15000", header_only(15000, 15000, 24), "limit"},
        {"65536×65536 (byte count 2^34, 0 in 32 bits)", header_only(65536, 65536, 32), "limit"},
        {"2^31-1 × 2", header_only(INT32_MAX, 2, 32), "limit"},
        {"46341×46341 (pixel count over 2^31)", header_only(46341, 46341, 8), "limit"},
        {"a picture at the limit without its pixels", header_only(8192, 4096, 32), "cut short"},
        {"offset inside the header", with_u32(ok, 10, 20), "inside the header"},
        {"offset past the end", with_u32(ok, 10, 4096), "past the end"},
        {"offset 2^32-1", with_u32(ok, 10, 0xFFFFFFFF), "past the end"},
        {"24-bit pixels one byte short", ok.substr(0, ok.size() - 1), "cut short"},
        {"24-bit pixels missing", ok.substr(0, 54), "cut short"},
        {"8 bits, 2 of 256 colours", bb::windows_file({2, 2, 1, 8, bb::rgb, 0, 0, 40}, palette_of(2), std::string(8, '\0')), "palette"},
        {"8 bits, no palette", bb::windows_file({2, 2, 1, 8, bb::rgb, 0, 0, 40}, "", std::string(8, '\0')), "palette"},
        {"8 bits, 300 colours used", bb::windows_file({2, 2, 1, 8, bb::rgb, 300, 0, 40}, palette_of(256), std::string(8, '\0')), "palette of 300"},
        {"4 bits, 17 colours used", bb::windows_file({2, 2, 1, 4, bb::rgb, 17, 0, 40}, palette_of(17), std::string(8, '\0')), "palette of 17"},
        {"1 bit, 2 colours used, 1 present", bb::windows_file({2, 2, 1, 1, bb::rgb, 2, 0, 40}, palette_of(1), std::string(8, '\0')), "palette"},
        {"colours used 2^32-1", bb::windows_file({2, 2, 1, 8, bb::rgb, 0xFFFFFFFF, 0, 40}, pal8, std::string(8, '\0')), "palette"},
        {"OS/2 4 bits, 15 colours", bb::os2_file(2, 2, 4, std::string(45, '\1'), std::string(8, '\0')), "palette"},
        {"bit fields after a gap", bb::windows_file({2, 2, 1, 16, bb::bitfields, 0, 70, 40}, masks(0x7C00, 0x3E0, 0x1F), std::string(8, '\0')), "offset 66"},
        {"bit fields, odd green mask", bb::windows_file({2, 2, 1, 16, bb::bitfields, 0, 0, 40}, masks(0x7C00, 0x3C0, 0x1F), std::string(8, '\0')), "masks"},
        {"bit fields, 5-6-5 masks at 32 bits", bb::windows_file({2, 2, 1, 32, bb::bitfields, 0, 0, 40}, masks(0xF800, 0x7E0, 0x1F), std::string(16, '\0')), "masks"},
        {"bit fields, BGR order", bb::windows_file({2, 2, 1, 32, bb::bitfields, 0, 0, 40}, masks(0xFF, 0xFF00, 0xFF0000), std::string(16, '\0')), "masks"},
        {"bit fields, masks cut off", bb::windows_file({2, 2, 1, 32, bb::bitfields, 0, 0, 40}, masks(0xFF0000, 0xFF00, 0xFF), "").substr(0, 60), "past the end"},
        {"bit fields, pixels short", bb::windows_file({2, 2, 1, 32, bb::bitfields, 0, 0, 40}, masks(0xFF0000, 0xFF00, 0xFF), std::string(15, '\0')), "cut short"},
        {"RLE8, run past the bottom row's end", rle8_file(4, 2, raw({5, 1, 0, 1})), "goes past the end of the row"},
        {"RLE8, run of 255 on a 4-wide row", rle8_file(4, 2, raw({255, 1, 0, 1})), "goes past the end of the row"},
        {"RLE8, run past a middle row's end", rle8_file(4, 3, raw({4, 1, 0, 0, 3, 2, 2, 2, 0, 1})), "goes past the end of the row"},
        {"RLE8, rows padded past the width", rle8_file(5, 2, raw({8, 1, 0, 0, 8, 2, 0, 0, 0, 1})), "goes past the end of the row"},
        {"RLE8, literal past the row", rle8_file(4, 2, raw({0, 5, 1, 2, 3, 4, 5, 0, 0, 1})), "literal block"},
        {"RLE8, delta past the row", rle8_file(4, 2, raw({0, 2, 5, 0, 0, 1})), "past the end of the row"},
        {"RLE8, delta then a run past the row", rle8_file(4, 2, raw({0, 2, 3, 0, 2, 1, 0, 1})), "goes past the end of the row"},
        {"RLE8, delta above the top", rle8_file(4, 2, raw({0, 2, 0, 2, 0, 1})), "above the top row"},
        {"RLE8, delta above the top after a line", rle8_file(4, 3, raw({0, 0, 0, 2, 1, 2, 1, 1, 0, 1})), "above the top row"},
        {"RLE8, no end marker", rle8_file(4, 2, raw({2, 1})), "without an end-of-picture"},
        {"RLE8, no stream at all", rle8_file(4, 2, ""), "without an end-of-picture"},
        {"RLE8, a lone byte", rle8_file(4, 2, raw({0})), "without an end-of-picture"},
        {"RLE8, cut inside a delta", rle8_file(4, 2, raw({0, 2, 1})), "inside a delta"},
        {"RLE8, cut inside a literal", rle8_file(4, 2, raw({0, 4, 1, 2, 3})), "inside a literal"},
        {"RLE8, literal padding missing", rle8_file(4, 2, raw({0, 3, 1, 2, 3})), "inside a literal"},
        {"RLE8, upside-down rows", bb::windows_file({4, -2, 1, 8, bb::rle8, 0, 0, 40}, pal8, raw({0, 1})), "top-down"},
        {"RLE4, run past the row", rle4_file(4, 2, raw({5, 0x12, 0, 1})), "goes past the end of the row"},
        {"RLE4, odd width padded", rle4_file(3, 1, raw({4, 0x12, 0, 1})), "goes past the end of the row"},
        {"RLE4, literal past the row", rle4_file(4, 2, raw({0, 6, 0x12, 0x34, 0x56, 0, 0, 1})), "literal block"},
        {"RLE4, literal cut short", rle4_file(8, 2, raw({0, 5, 0x12, 0x34, 0x50})), "inside a literal"},
        {"RLE4, delta above the top", rle4_file(4, 2, raw({0, 2, 1, 7, 0, 1})), "above the top row"},
        {"RLE4, no end marker", rle4_file(4, 2, raw({4, 0x12, 0, 0, 4, 0x34})), "without an end-of-picture"},
    };
}

// Checks the refusal and the reason of each row separately. Both are non-fatal expectations, so
// one bad row doesn't hide the results of the others.
TEST(CheckBmp, RejectsMalformedFiles) {
    for (const auto& m : malformed_files()) {
        std::string reason;
        EXPECT_FALSE(accepted(m.file, &reason)) << m.name;
        EXPECT_NE(reason.find(m.reason), std::string::npos) << m.name << ": " << reason;
    }
}

// Shows that the limit on the file's size is inclusive, and that it is the size alone that
// decides: the header and pixels stay valid throughout, and bytes after the pixels are allowed.
TEST(CheckBmp, FileSizeLimit) {
    // A valid picture with trailing bytes up to the limit, and one byte more.
    std::string file = good24();
    // Room for the one extra byte is reserved first, so the push_back below doesn't reallocate and
    // copy a file of the maximum size.
    file.reserve(max_bmp_file_size + 1);
    file.resize(max_bmp_file_size, '\0');
    std::string reason;
    EXPECT_TRUE(accepted(file, &reason)) << reason;
    file.push_back('\0');
    EXPECT_FALSE(accepted(file, &reason));
    EXPECT_NE(reason.find("limit"), std::string::npos) << reason;
    // A null pointer with length 0 has to be refused as an empty file, which means the length must
    // be looked at before the data.
    EXPECT_FALSE(check_bmp(nullptr, 0, reason));
}

// Valid files of every kind, with the colours the program must see.
struct valid_file {
    // The start of the name has a meaning: ClassicBmpsKeepTheLibrarysColoursForEveryRegion also
    // tries the GIMP form of files whose name begins with "Windows". Give that prefix only to
    // files which bb::as_gimp_v5 can convert.
    std::string name;
    std::string file;
    // expected must hold width * height values, since expect_pixels indexes it by row and column
    // without a check.
    int width, height;
    std::vector<std::uint32_t> expected;  // 0xRRGGBB, top row first
};

// Packs three components into 0xRRGGBB. Each must be 0 to 255, because a larger one would spill
// into its neighbour.
std::uint32_t rgb_of(int r, int g, int b) { return static_cast<std::uint32_t>(r << 16 | g << 8 | b); }
// Widens 5 bits to 8 by repeating the top bits at the bottom, so that the full range is kept: 31
// gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
int s5(int v) { return v << 3 | v >> 2; }
// The same for 6 bits: 63 gives 252 | 3 = 255, and 32 gives 128 | 2 = 130.
int s6(int v) { return v << 2 | v >> 4; }
// An 8-bit palette component as the library keeps it (6 bits) and shows it at 32 bits.
int from_palette(int c) { return (c & 0xFC) | (c >> 6); }

// Each entry takes three numbers from rng, and a braced list is evaluated from left to right, so
// the same seed gives the same palette. The cast keeps the low 8 bits.
std::vector<bb::colour> random_palette(int n, std::mt19937& rng) {
    std::vector<bb::colour> p(static_cast<std::size_t>(n));
    for (auto& c : p) c = {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng())};
    return p;
}

// Turns indices into the colours expected on screen, with the loss of the palette's two low bits
// included. Indices aren't checked against the palette's size, so callers draw them below it.
std::vector<std::uint32_t> via_palette(const std::vector<std::uint8_t>& idx, const std::vector<bb::colour>& pal) {
    std::vector<std::uint32_t> out;
    for (auto i : idx) out.push_back(rgb_of(from_palette(pal[i].r), from_palette(pal[i].g), from_palette(pal[i].b)));
    return out;
}

// Makes indices that suit the run-length coders: blocks 4 wide and 3 high give runs, and about a
// quarter of the pixels are replaced at random to break them. Without a replacement, the pixel at
// x = 9, y = 4 gets 9 / 4 + 4 / 3 = 3. All values are below colours, which must be 1 to 256 to fit
// a byte.
std::vector<std::uint8_t> blocky(int w, int h, int colours, std::mt19937& rng) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() % colours : (x / 4 + y / 3) % colours);
    return v;
}

// Builds each file together with its expected colours, computed here from the source values and
// not by decoding. The list is rebuilt on each call, and tests share it through this function
// only.
std::vector<valid_file> valid_files() {
    std::vector<valid_file> out;
    // The fixed seed makes each call return the same files, so a failure can be repeated. An added
    // or removed draw changes the contents of the files after it.
    std::mt19937 rng(7);
    // The widths exercise row padding, as rows are filled up to 4 bytes. At 1 bit a pixel, 31
    // pixels fit into 4 bytes while 33 need 8; at 24 bits, a row of 5 pixels is 15 bytes and gets
    // one more.
    for (auto [w, h] : {std::pair{1, 1}, {5, 3}, {31, 2}, {33, 4}, {70, 3}}) {
        const std::string size = " " + std::to_string(w) + "x" + std::to_string(h);
        const std::size_t n = static_cast<std::size_t>(w) * h;
        for (int bits : {1, 4, 8}) {
            const auto pal = random_palette(1 << bits, rng);
            std::vector<std::uint8_t> idx(n);
            // The modulus keeps the index inside the palette of 1 << bits entries: 0 to 1, 0 to 15
            // or 0 to 255.
            for (auto& i : idx) i = static_cast<std::uint8_t>(rng() % (1u << bits));
            const std::vector<std::uint32_t> values(idx.begin(), idx.end());
            // The packed rows are the same in the Windows and OS/2 files, so one buffer serves
            // both. Only the header and the palette differ.
            const auto px = bb::rows(w, h, bits, values);
            const auto bits16 = static_cast<std::uint16_t>(bits);
            out.push_back({"Windows " + std::to_string(bits) + " bits" + size,
                           bb::windows_file({w, h, 1, bits16, bb::rgb, 0, 0, 40}, bb::palette(pal), px), w, h, via_palette(idx, pal)});
            // OS/2 palettes have three bytes a colour where Windows ones have four, which is what
            // the flag to bb::palette selects. Width and height are 16-bit fields in this header,
            // hence the casts.
            out.push_back({"OS/2 " + std::to_string(bits) + " bits" + size,
                           bb::os2_file(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), bits16, bb::palette(pal, true), px),
                           w, h, via_palette(idx, pal)});
        }
        {
            const auto pal = random_palette(256, rng);
            const auto idx = blocky(w, h, 256, rng);
            out.push_back({"RLE8" + size, bb::windows_file({w, h, 1, 8, bb::rle8, 0, 0, 40}, bb::palette(pal), bb::rle8_stream(w, h, idx)),
                           w, h, via_palette(idx, pal)});
        }
        {
            const auto pal = random_palette(16, rng);
            const auto idx = blocky(w, h, 16, rng);
            out.push_back({"RLE4" + size, bb::windows_file({w, h, 1, 4, bb::rle4, 0, 0, 40}, bb::palette(pal), bb::rle4_stream(w, h, idx)),
                           w, h, via_palette(idx, pal)});
        }
        std::vector<std::uint32_t> v16(n), v24(n), v32(n);
        for (auto& v : v16) v = rng() & 0xFFFF;  // the top bit is ignored
        for (auto& v : v24) v = rng() & 0xFFFFFF;
        // All 32 bits are random, so the unused top byte holds noise. The expected colours below
        // mask it off, which shows that the loader ignores it.
        for (auto& v : v32) v = rng();
        std::vector<std::uint32_t> e555(n), e555_as_565(n), e565(n), e24(n), e32(n);
        for (std::size_t i = 0; i < n; ++i) {
            const int v = static_cast<int>(v16[i]);
            // A plain 16-bit file holds 5-5-5 values, but its green is expected to pass through 6
            // bits on the way to 8. Green 16 widens to 132, is cut to 132 >> 2 = 33 and widens
            // again to 134. Red and blue stay at 5 bits and lose nothing.
            e555_as_565[i] = rgb_of(s5(v >> 10 & 31), s6(s5(v >> 5 & 31) >> 2), s5(v & 31));
            // With explicit 5-5-5 masks green is widened only once, so 16 gives 132 and not 134.
            // This is why the same pixel data has two sets of expected colours.
            e555[i] = rgb_of(s5(v >> 10 & 31), s5(v >> 5 & 31), s5(v & 31));
            // With 5-6-5 masks the fields move: red is in bits 11 to 15 and green takes the six
            // bits from 5 to 10, so the top bit now counts.
            e565[i] = rgb_of(s5(v >> 11 & 31), s6(v >> 5 & 63), s5(v & 31));
            e24[i] = v24[i];
            e32[i] = v32[i] & 0xFFFFFF;
        }
        // No masks and no bit-field compression here, so the expected colours are those with green
        // passed through 6 bits.
        out.push_back({"16 bits" + size, bb::windows_file({w, h, 1, 16, bb::rgb, 0, 0, 40}, "", bb::rows(w, h, 16, v16)), w, h, e555_as_565});
        out.push_back({"24 bits" + size, bb::windows_file({w, h, 1, 24, bb::rgb, 0, 0, 40}, "", bb::rows(w, h, 24, v24)), w, h, e24});
        out.push_back({"OS/2 24 bits" + size,
                       bb::os2_file(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 24, "", bb::rows(w, h, 24, v24)), w, h, e24});
        out.push_back({"32 bits" + size, bb::windows_file({w, h, 1, 32, bb::rgb, 0, 0, 40}, "", bb::rows(w, h, 32, v32)), w, h, e32});
        out.push_back({"bit fields 5-5-5" + size,
                       bb::windows_file({w, h, 1, 16, bb::bitfields, 0, 0, 40}, masks(0x7C00, 0x3E0, 0x1F), bb::rows(w, h, 16, v16)), w, h, e555});
        out.push_back({"bit fields 5-6-5" + size,
                       bb::windows_file({w, h, 1, 16, bb::bitfields, 0, 0, 40}, masks(0xF800, 0x7E0, 0x1F), bb::rows(w, h, 16, v16)), w, h, e565});
        out.push_back({"bit fields 8-8-8" + size,
                       bb::windows_file({w, h, 1, 32, bb::bitfields, 0, 0, 40}, masks(0xFF0000, 0xFF00, 0xFF), bb::rows(w, h, 32, v32)), w, h, e32});
        // The pixel offset is set to 300 although the headers end at 54. A decoder that reads on
        // from the header instead of following the offset would take the gap for pixels.
        out.push_back({"24 bits after a gap" + size,
                       bb::windows_file({w, h, 1, 24, bb::rgb, 0, 300, 40}, "", bb::rows(w, h, 24, v24)), w, h, e24});
        out.push_back({"24 bits with trailing bytes" + size,
                       bb::windows_file({w, h, 1, 24, bb::rgb, 0, 0, 40}, "", bb::rows(w, h, 24, v24) + "trailing"), w, h, e24});
    }
    {  // every 16-bit value, and every palette component value
        std::vector<std::uint32_t> all(65536), e555(65536), e555_as_565(65536), e565(65536);
        // 65536 values fill a picture of 256×256 exactly, one pixel for each 16-bit value, so the
        // widening is checked in full and not by samples.
        for (int v = 0; v < 65536; ++v) {
            all[v] = static_cast<std::uint32_t>(v);
            e555_as_565[v] = rgb_of(s5(v >> 10 & 31), s6(s5(v >> 5 & 31) >> 2), s5(v & 31));
            e555[v] = rgb_of(s5(v >> 10 & 31), s5(v >> 5 & 31), s5(v & 31));
            e565[v] = rgb_of(s5(v >> 11 & 31), s6(v >> 5 & 63), s5(v & 31));
        }
        // One pixel buffer serves three files. Only the compression field and the masks tell the
        // decoder how to read it, so a mix-up between the formats shows as wrong colours.
        const std::string px = bb::rows(256, 256, 16, all);
        out.push_back({"16 bits, every value", bb::windows_file({256, 256, 1, 16, bb::rgb, 0, 0, 40}, "", px), 256, 256, e555_as_565});
        out.push_back({"bit fields 5-5-5, every value",
                       bb::windows_file({256, 256, 1, 16, bb::bitfields, 0, 0, 40}, masks(0x7C00, 0x3E0, 0x1F), px), 256, 256, e555});
        out.push_back({"bit fields 5-6-5, every value",
                       bb::windows_file({256, 256, 1, 16, bb::bitfields, 0, 0, 40}, masks(0xF800, 0x7E0, 0x1F), px), 256, 256, e565});
        std::vector<bb::colour> grey(256);
        std::vector<std::uint32_t> idx(256), e(256);
        for (int i = 0; i < 256; ++i) {
            // i, 255 - i and i ^ 0x55 each run through all of 0 to 255 once, in a different order.
            // So red, green and blue all meet each component value, and swapped channels don't go
            // unnoticed.
            grey[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i ^ 0x55)};
            idx[i] = static_cast<std::uint32_t>(i);
            e[i] = rgb_of(from_palette(i), from_palette(255 - i), from_palette(i ^ 0x55));
        }
        // 16×16 pixels use each of the 256 indices exactly once, in order.
        out.push_back({"8 bits, every palette component", bb::windows_file({16, 16, 1, 8, bb::rgb, 0, 0, 40}, bb::palette(grey), bb::rows(16, 16, 8, idx)),
                       16, 16, e});
    }
    {  // the project's own writers
        std::vector<bmp::rgb> px;
        std::vector<std::uint32_t> e;
        for (int i = 0; i < 12; ++i) {
            px.push_back({static_cast<std::uint8_t>(i * 20), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i)});
            e.push_back(rgb_of(i * 20, 255 - i, i));
        }
        // The colours go in and are expected back in the same order, so encode24 must take its
        // pixels top row first and do the flip to bottom-up storage itself.
        out.push_back({"tools/bmp encode24", bmp::encode24(4, 3, px), 4, 3, e});
        // A palette of only three colours: encode8 must write a file whose palette check_bmp
        // accepts and whose indices still lead to these entries.
        const std::vector<bmp::rgb> pal = {{128, 0, 255}, {1, 2, 3}, {64, 65, 66}};
        const std::vector<std::uint8_t> idx = {0, 1, 2, 0, 1, 2};
        // 128 → 130, 255 → 255, 1, 2, 3 → 0, 64, 65, 66 → 65: the library keeps 6 bits a component.
        out.push_back({"tools/bmp encode8", bmp::encode8(3, 2, pal, idx), 3, 2,
                       {0x8200FF, 0x000000, 0x414141, 0x8200FF, 0x000000, 0x414141}});
    }
    {  // run-length streams with deltas, early line ends and an early end of picture
        const std::vector<bb::colour> pal = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        // p4 is copied while p8 holds only the four real colours, so both can be padded to their
        // own size. p8 gets 16 + 1008 = 1024 bytes for 256 entries, p4 gets 16 + 48 = 64 bytes for
        // 16. The padding is black.
        std::string p8 = bb::palette(pal), p4 = p8;
        p8.append(4 * 252, '\0');
        p4.append(4 * 12, '\0');
        // The letters stand for the palette's indices 0 to 3. Their components are only 0 and 255,
        // which the library's 6-bit palette keeps exactly, so no rounding enters the expected
        // values.
        const std::uint32_t K = 0, R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
        // Bottom row: 2 red; delta (1, 1); row 1 from the bottom: blue at 3, then green green
        // by a literal block; end of line; end of picture (the top row stays index 0).
        // Bottom row: a run of 2 red; a delta (1, 1) to column 3 of the middle row; a literal
        // block blue, green, green (padded); end of line; end of picture. The rest is index 0.
        out.push_back({"RLE8 with a delta and a literal", bb::windows_file({6, 3, 1, 8, bb::rle8, 0, 0, 40}, p8,
                                                                           raw({2, 1, 0, 2, 1, 1, 0, 3, 3, 2, 2, 0, 0, 0, 0, 1})),
                       6, 3, {K, K, K, K, K, K, K, K, K, B, G, G, R, R, K, K, K, K}});
        // Every row ends at its full width, and the top row's end of line ends the picture
        // without an end-of-picture marker: the loader stops there.
        out.push_back({"RLE8 ending at the top row's end of line", bb::windows_file({2, 2, 1, 8, bb::rle8, 0, 0, 40}, p8,
                                                                                    raw({2, 3, 0, 0, 1, 1, 1, 2, 0, 0})),
                       2, 2, {R, G, B, B}});
        // The delta (1, 1) moves from the bottom left to column 1 of the top row. The literal
        // block of 4 pixels takes two bytes, 0x12 0x30, giving indices 1, 2, 3, 0, and ends
        // exactly at column 5. Two bytes are an even length, so no padding follows. The bottom row
        // is never written and stays index 0.
        out.push_back({"RLE4 with a delta and a literal", bb::windows_file({5, 2, 1, 4, bb::rle4, 0, 0, 40}, p4,
                                                                           raw({0, 2, 1, 1, 0, 4, 0x12, 0x30, 0, 1})),
                       5, 2, {K, R, G, B, K, K, K, K, K, K}});
    }
    return out;
}

// Doesn't take ownership of the bitmap. A failed ASSERT returns from this helper only, not from
// the test, so callers go on to destroy the bitmap and have to check it for null themselves.
void expect_pixels(BITMAP* b, const valid_file& v) {
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->w, v.width);
    ASSERT_EQ(b->h, v.height);
    ASSERT_EQ(bitmap_color_depth(b), 32);
    int wrong = 0;
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width; ++x) {
            const int p = getpixel(b, x, y);
            // The getters apply the library's own channel positions, so the comparison doesn't
            // depend on whether red or blue comes first in a 32-bit pixel.
            const std::uint32_t got = rgb_of(getr32(p), getg32(p), getb32(p));
            const std::uint32_t want = v.expected[static_cast<std::size_t>(y) * v.width + x];
            // All wrong pixels are counted but only the first three are reported, since a picture
            // that is wrong throughout would otherwise give thousands of messages.
            if (got != want && ++wrong <= 3) ADD_FAILURE() << v.name << " at (" << x << "," << y << "): " << std::hex << got << " != " << want;
        }
}

// Ties three things together on each file: check_bmp accepts it, the real loader gives the
// expected colours, and so does the reference decoder. The last one matters because
// FuzzerRegressions takes its expected pixels from that decoder.
TEST(CheckBmp, AcceptsValidFilesAndTheLoaderDecodesThem) {
    for (const auto& v : valid_files()) {
        SCOPED_TRACE(v.name);
        std::string reason;
        ASSERT_TRUE(accepted(v.file, &reason)) << reason;
        PALETTE palette;
        // Palette components go up to 63 in this library, so the leftovers are bright yellow. An
        // entry that the loader failed to set would show up in the pixels.
        for (auto& c : palette) c = RGB{63, 63, 0, 0};  // leftovers of an earlier load
        std::string error;
        BITMAP* b = load_picture_bytes(bytes_of(v.file), v.file.size(), palette, error);
        expect_pixels(b, v);
        if (b != nullptr) destroy_bitmap(b);
        // The plain reference decoder sees the same.
        bmp_reference::image ref;
        ASSERT_TRUE(bmp_reference::decode(bytes_of(v.file), v.file.size(), ref, reason)) << reason;
        EXPECT_EQ(ref.pixels, v.expected);
    }
}

// Cutting a valid file anywhere either makes it unacceptable or leaves a file that still
// decodes to the same pixels (a run-length stream may end at the top row's end of line).
TEST(CheckBmp, EveryPrefixIsRejectedOrDecodesTheSame) {
    for (const auto& v : valid_files()) {
        // Each remaining file is checked once per byte of its length, so the larger pictures would
        // make this slow. 31×2 (62 pixels) is still included; 33×4, 70×3 and the 16×16 and 256×256
        // pictures are not.
        if (v.width * v.height > 64) continue;
        SCOPED_TRACE(v.name);
        // Starts at the empty file and stops one byte before the whole one, which the test above
        // covers.
        for (std::size_t n = 0; n < v.file.size(); ++n) {
            const std::string cut = v.file.substr(0, n);
            // Refusal is a good outcome for a cut file. Cuts that are still accepted include those
            // inside the trailing bytes after the pixels, and they must give the same picture in
            // full.
            if (!accepted(cut)) continue;
            PALETTE palette;
            std::string error;
            BITMAP* b = load_picture_bytes(bytes_of(cut), cut.size(), palette, error);
            expect_pixels(b, v);
            if (b != nullptr) destroy_bitmap(b);
        }
    }
}

// Index 200 is legal in an 8-bit pixel although the file has only two colours. It has to come out
// black and must not show what an earlier load left in the shared palette.
TEST(CheckBmp, PaletteEntriesTheFileLacksAreBlack) {
    // 8 bits with 2 colours declared and present; the pixels use index 1 and index 200.
    const std::string two = bb::windows_file({2, 1, 1, 8, bb::rgb, 2, 0, 40},
                                             bb::palette({{10, 20, 30}, {255, 128, 64}}), raw({1, 200, 0, 0}));
    ASSERT_TRUE(accepted(two));
    // An earlier load fills the shared palette.
    const std::vector<bb::colour> full(256, bb::colour{200, 100, 50});
    const std::string earlier = bb::windows_file({1, 1, 1, 8, bb::rgb, 0, 0, 40}, bb::palette(full), raw({200, 0, 0, 0}));
    // The same palette is passed to both loads on purpose, as the second load's handling of old
    // entries is what is tested.
    PALETTE shared;
    std::string error;
    BITMAP* first = load_picture_bytes(bytes_of(earlier), earlier.size(), shared, error);
    ASSERT_NE(first, nullptr) << error;
    destroy_bitmap(first);
    // Confirms that the first load really left something at entry 200, stored in 6 bits: 200 / 4 =
    // 50. Without this the checks below could pass on a palette that was never filled.
    EXPECT_EQ(shared[200].r, 200 / 4);
    BITMAP* b = load_picture_bytes(bytes_of(two), two.size(), shared, error);
    ASSERT_NE(b, nullptr) << error;
    // Index 1 is (255, 128, 64) in the file. Keeping 6 bits and scaling back gives 128 | 2 = 130
    // and 64 | 1 = 65. The mask drops the byte above the colour.
    EXPECT_EQ(getpixel(b, 0, 0) & 0xFFFFFF, makecol32(255, 130, 65) & 0xFFFFFF);
    EXPECT_EQ(getpixel(b, 1, 0) & 0xFFFFFF, 0);
    destroy_bitmap(b);
    // The entry itself must have been cleared, not just the pixel drawn in black, so that a later
    // user of the palette sees no old colour.
    EXPECT_EQ(shared[200].r, 0);
}

// The limits on the sides and on the pixel count are tested apart. 32768×1024 and 8192×4096 are
// both exactly 33,554,432 pixels and pass; 32768×1025 has legal sides but too many pixels; 32769×1
// has few pixels but too long a side.
TEST(CheckBmp, LimitsAreInclusive) {
    // The largest accepted sides and pixel count, as 1-bit pictures to keep them small.
    struct size_case {
        std::int32_t w, h;
        bool ok;
    } table[] = {{32768, 1024, true}, {1024, 32768, true}, {32768, 1025, false}, {32769, 1, false},
                 {8192, 4096, true},  {8192, 4097, false}, {6000, 4000, true}};
    for (const auto& t : table) {
        // Rounds a row of 1-bit pixels up to whole 4-byte units: 32769 pixels give 32800 / 32 =
        // 1025 units, or 4100 bytes. The division must come before the multiplication, as it does
        // the rounding.
        const std::size_t row = (static_cast<std::size_t>(t.w) + 31) / 32 * 4;
        // Palette and pixels are complete even for the sizes that should be refused, so a refusal
        // can't come from missing data.
        const std::string f = bb::windows_file({t.w, t.h, 1, 1, bb::rgb, 0, 0, 40}, palette_of(2),
                                               std::string(row * static_cast<std::size_t>(t.h), '\0'));
        std::string reason;
        EXPECT_EQ(accepted(f, &reason), t.ok) << t.w << "x" << t.h << ": " << reason;
    }
}

// Every input that once made the fuzzer fail, through the check and the real loader. The
// loader-*.bmp files crashed, overflowed or exhausted the library's own loader when the fuzzer
// fed it unchecked files (BLOCKWEAVE_FUZZ_UNCHECKED=1): run-length writes past a row, byte counts
// that overflow int, allocations of gigabytes, a load of many seconds.
TEST(CheckBmp, FuzzerRegressions) {
    const fs::path folder = BLOCKWEAVE_REGRESSIONS_DIR;
    // Counts the files so that an empty folder fails the test. Otherwise the loop would run zero
    // times and the test would pass without checking anything.
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".bmp") continue;
        ++count;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string file = read_file(entry.path());
        std::string reason;
        bmp_reference::image ref;
        std::string why;
        const bool ok = accepted(file, &reason);
        // The check and the reference decoder have to agree on which files are acceptable, in both
        // directions: a file refused by only one of them is a failure, and both reasons are
        // printed.
        EXPECT_EQ(ok, bmp_reference::decode(bytes_of(file), file.size(), ref, why)) << reason << " / " << why;
        if (!ok) {
            // A refused file must come with a reason, because the programs show it to the user.
            // Its wording isn't fixed here, as the folder holds files with different faults.
            EXPECT_FALSE(reason.empty());
            continue;
        }
        PALETTE palette;
        std::string error;
        BITMAP* b = load_picture_bytes(bytes_of(file), file.size(), palette, error);
        // No expected colours are written down for these files, so the reference decoder's size
        // and pixels stand in for them. They are used only for files that check_bmp accepted.
        expect_pixels(b, {entry.path().filename().string(), file, ref.width, ref.height, ref.pixels});
        if (b != nullptr) destroy_bitmap(b);
    }
    EXPECT_GT(count, 0) << "no regression files in " << folder;
}

// Files that are no pictures, through load_picture.
TEST(LoadPicture, RefusesWhatIsNotARegularFile) {
    temp_dir dir;
    fs::create_directory(dir / "folder");
    // Opening a FIFO for reading normally waits until something opens it for writing, and nothing
    // does here. If the loader opened it that way, the test would hang instead of reporting an
    // error.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    write_file(dir / "empty.bmp", "");
    write_file(dir / "good.bmp", good24());
    struct row {
        const char* name;
        const char* error;
    } table[] = {{"folder", "is a directory"},
                 {"fifo", "is not a regular file"},
                 {"empty.bmp", "is not a picture that can be loaded: the file is empty"},
                 {"missing.bmp", "cannot be read: No such file or directory"},
                 {"/dev/zero", "is not a regular file"}};
    for (const auto& t : table) {
        // /dev/zero is used as it stands, while the other names are placed in the temporary
        // folder. It is a device that never runs out of bytes, so it has to be refused by its kind
        // and not by reading it to the end.
        const fs::path path = t.name[0] == '/' ? fs::path(t.name) : dir / t.name;
        picture out;
        std::string error;
        EXPECT_FALSE(load_picture(path.c_str(), 640, 400, out, error)) << t.name;
        // rfind with position 0 looks only at the start, so this asks whether the error begins
        // with the expected words. More text may follow.
        EXPECT_EQ(error.rfind(t.error, 0), 0u) << t.name << ": " << error;
    }
    picture out;
    std::string error;
    // The same call with a good file must succeed, which shows that the refusals above came from
    // the files and not from the folder or the arguments.
    ASSERT_TRUE(load_picture((dir / "good.bmp").c_str(), 640, 400, out, error)) << error;
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 2);
    // All pixel bytes of good24 are 0x55, so each channel must be 0x55.
    EXPECT_EQ(out.at(0, 0), 0x555555u);
}

// The library is given only the rows and columns asked for (in bands for the whole picture):
// every region of every classic file has the colours the library gives the whole file, and
// GIMP's indexed BMPs (124-byte header, bit-field masks) the colours of their classic form.
TEST(LoadPicture, ClassicBmpsKeepTheLibrarysColoursForEveryRegion) {
    // The expected colours are those of the whole picture, and the helper works out which part of
    // them a request should return. It takes them top row first, as in valid_file.
    auto check = [](const std::string& name, const std::string& file, int width, int height, const std::vector<std::uint32_t>& expected) {
        SCOPED_TRACE(name);
        // The source refers to the bytes without a copy of the string being made here, so file
        // must stay alive and unchanged for as long as the requests run.
        const byte_source in{-1, bytes_of(file), file.size()};
        decode_request whole;  // the default placement with a box larger than any picture
        // 1 << 20 is far above the longest side that is accepted, 32768, so this request returns
        // the picture uncut.
        whole.box_width = whole.box_height = 1 << 20;
        std::vector<decode_request> requests = {whole};
        // The boxes cover a single pixel, a small corner, one column short, one row short and a
        // box of 640×400 that holds the small pictures whole and cuts the large one.
        for (auto [bw, bh] : {std::pair{1, 1}, {3, 2}, {width - 1, height}, {width, height - 1}, {640, 400}}) {
            decode_request r;
            // For a picture one pixel wide, width - 1 would ask for an empty box; it is raised to
            // 1. The same goes for the height.
            r.box_width = std::max(1, bw);
            r.box_height = std::max(1, bh);
            requests.push_back(r);
        }
        for (const auto& r : requests) {
            decoded_picture out;
            std::string error;
            ASSERT_TRUE(load_picture_source(in, r, out, error)) << error;
            // The stored size describes the picture in the file and must not shrink with the box,
            // while out.width and out.height below are those of the part returned.
            EXPECT_EQ(out.stored_width, width);
            EXPECT_EQ(out.stored_height, height);
            // A box larger than the picture must not add anything around it, hence the smaller of
            // the two. The check is fatal because the loops below index both arrays with these
            // sizes.
            ASSERT_EQ(out.width, std::min(width, r.box_width));
            ASSERT_EQ(out.height, std::min(height, r.box_height));
            int wrong = 0;
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x) {
                    const std::uint32_t got = out.pixels[static_cast<std::size_t>(y) * out.width + x];
                    // The two arrays have different row lengths. For a 3×2 box on a 5×3 picture,
                    // the pixel at (2, 1) is number 1 * 3 + 2 = 5 in the output and 1 * 5 + 2 = 7
                    // in the expected colours. The region thus starts at the top left corner. The
                    // top byte must be 0xFF, fully opaque.
                    const std::uint32_t want = 0xFF000000u | expected[static_cast<std::size_t>(y) * width + x];
                    if (got != want && ++wrong <= 3) ADD_FAILURE() << "box " << r.box_width << "x" << r.box_height << " at (" << x << "," << y << ")";
                }
        }
    };
    for (const auto& v : valid_files()) {
        check(v.name, v.file, v.width, v.height, v.expected);
        // Only the files with 1, 4 or 8 bits and a Windows header have names that start this way.
        // Their GIMP form has to give the same colours, rounding of the palette included.
        if (v.name.rfind("Windows", 0) == 0) check("GIMP form of " + v.name, bb::as_gimp_v5(v.file), v.width, v.height, v.expected);
    }
    // More rows than one band holds.
    std::mt19937 rng(11);
    const int w = 1100, h = 1000;
    std::vector<std::uint32_t> values(static_cast<std::size_t>(w) * h);
    for (auto& v : values) v = rng() & 0xFFFFFF;
    check("1100x1000, 24 bits", bb::windows_file({w, h, 1, 24, bb::rgb, 0, 0, 40}, "", bb::rows(w, h, 24, values)), w, h, values);
}

// Whole programs: every failure names the file, ends with status 1 and leaves earlier outputs.
class HostileRun : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so each starts with a fresh folder. The
    // programs run with it as their working folder and find the glyph sheet there; the earlier
    // outputs are put in place before the first run.
    void SetUp() override {
        fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp");
        put_earlier_outputs(dir.path);
    }
    // Checks two things: the earlier outputs still have their contents, and the failed runs left
    // nothing else behind, such as a half-written temporary file.
    void expect_untouched() {
        expect_earlier_outputs(dir.path);
        // The names listed are those allowed to be present, including the tests' own in.bmp and
        // sheet.good. A test that makes other files must remove them before it calls this, or they
        // count as strays.
        EXPECT_EQ(stray_files(dir.path, {"pdcfont.bmp", "ascii", "ascii.html", "out.bmp", "in.bmp", "sheet.good"}),
                  std::vector<std::string>{});
    }
    temp_dir dir;
};

// What the programs print before they open their inputs' contents. It has three lines, which is
// why the tests expect four line ends when one error line follows, and exactly this text when a
// run succeeds.
const char* const progress = "Begin initialization\nAllegro initialized\nSetting gfx...\n";

// A few malformed files of each kind of fault, for the programs: files that no decoder can
// take, whichever one the program hands them to.
std::vector<malformed> malformed_for_programs() {
    const std::vector<std::string> names = {"empty",
                                            "no signature",
                                            "truncated info header",
                                            "7 bits",
                                            "32768×32769 (4 GiB cleared)",
                                            "15000×15000",
                                            "65536×65536 (byte count 2^34, 0 in 32 bits)",
                                            "a picture at the limit without its pixels",
                                            "offset past the end",
                                            "24-bit pixels one byte short",
                                            "8 bits, 2 of 256 colours",
                                            "RLE8, run past the bottom row's end",
                                            "RLE8, literal past the row",
                                            "RLE8, no end marker",
                                            "RLE4, literal past the row"};
    std::vector<malformed> out;
    // The result keeps the order of malformed_files, not that of the names. A name that matches no
    // row is passed over silently here; the count in MalformedPicturesAreRefused catches it.
    for (const auto& m : malformed_files())
        if (std::find(names.begin(), names.end(), m.name) != names.end()) out.push_back(m);
    return out;
}

TEST_F(HostileRun, MalformedPicturesAreRefused) {
    const auto table = malformed_for_programs();
    // 15 is the number of names listed in malformed_for_programs. If a row is renamed in only one
    // of the two places, the table comes out shorter and the test stops here instead of quietly
    // checking less.
    ASSERT_EQ(table.size(), 15u);
    const std::string start = std::string(progress) + "ERROR: Picture file (in.bmp) ";
    for (const auto& m : table) {
        SCOPED_TRACE(m.name);
        write_file(dir / "in.bmp", m.file);
        // Both programs get the same file, and the check for untouched outputs comes after both
        // have run, so it covers either one.
        for (const char* prog : {"blockweave", "blockweave-mean"}) {
            const run_result r = run_program(prog, {"in.bmp", "out.bmp"}, dir.path);
            EXPECT_EQ(r.status, 1) << r.out;
            // One error line that names the file and gives a reason.
            EXPECT_EQ(r.out.rfind(start, 0), 0u) << r.out;
            // More than 10 characters after the prefix means that a reason was really given. The
            // wording is left open, as check_bmp's reasons are tested above.
            EXPECT_GT(r.out.size(), start.size() + 10) << r.out;
            // Three line ends come from the progress text and one from the error, so a second
            // message or a missing line end fails.
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
        }
        expect_untouched();
    }
}

TEST_F(HostileRun, FilesThatAreNoPicturesAreRefused) {
    fs::create_directory(dir / "folder");
    // As with load_picture, a program that simply opened the FIFO would wait for a writer that
    // never comes.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    write_file(dir / "empty.bmp", "");
    struct row {
        const char* input;
        const char* message;
    } table[] = {{"folder", "ERROR: Picture file (folder) is a directory"},
                 {"fifo", "ERROR: Picture file (fifo) is not a regular file"},
                 {"empty.bmp", "ERROR: Picture file (empty.bmp) is not a picture that can be loaded: the file is empty"},
                 {"/dev/zero", "ERROR: Picture file (/dev/zero) is not a regular file"}};
    for (const auto& t : table) {
        const run_result r = run_program("blockweave", {t.input, "out.bmp"}, dir.path);
        EXPECT_EQ(r.status, 1) << t.input;
        EXPECT_EQ(r.out.rfind(std::string(progress) + t.message, 0), 0u) << r.out;
    }
    // These three names aren't among those expect_untouched allows, so they would be reported as
    // strays.
    fs::remove(dir / "folder");
    fs::remove(dir / "fifo");
    fs::remove(dir / "empty.bmp");
    expect_untouched();
}

TEST_F(HostileRun, GlyphSheetsThatCannotBeLoadedSaySo) {
    // The picture is valid, so that in the first loop only the sheet can be the cause of the
    // error.
    write_file(dir / "in.bmp", good24());
    // The real sheet is kept under another name, because the loop overwrites pdcfont.bmp with each
    // bad one. It also serves as the source of the damaged copies.
    fs::rename(dir / "pdcfont.bmp", dir / "sheet.good");
    const std::string sheet = read_file(dir / "sheet.good");
    std::vector<std::pair<std::string, std::string>> sheets;
    for (const auto& m : malformed_for_programs()) sheets.emplace_back(m.name, m.file);
    sheets.emplace_back("the sheet cut short", sheet.substr(0, sheet.size() / 2));
    // 18 and 22 are the offsets of width and height in the BMP header. The claimed picture of
    // 32768×32769 at 4 bytes a pixel would take slightly over 4 GiB, while the file stays as small
    // as the sheet.
    sheets.emplace_back("the sheet with a 4 GiB header", with_u32(with_u32(sheet, 18, 32768), 22, 32769));
    // Valid SVG, so the point is not that the file is damaged: a sheet in this format has to be
    // refused as well.
    sheets.emplace_back("a drawing in SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"128\"/>");
    const std::string cannot = std::string(progress) + "ERROR: Font file (pdcfont.bmp) cannot be loaded: ";
    for (const auto& [name, bytes] : sheets) {
        SCOPED_TRACE(name);
        write_file(dir / "pdcfont.bmp", bytes);
        const run_result r = run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path);
        EXPECT_EQ(r.status, 1);
        // One line, with the reason after the prefix.
        EXPECT_EQ(r.out.rfind(cannot, 0), 0u) << r.out;
        EXPECT_GT(r.out.size(), cannot.size() + 5) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
    }
    // A folder or a FIFO as the sheet; and a bad sheet wins over a bad picture.
    fs::remove(dir / "pdcfont.bmp");
    fs::create_directory(dir / "pdcfont.bmp");
    // From here the picture is bad too. The runs below must still report the sheet, which fixes
    // the order of the two errors.
    write_file(dir / "in.bmp", "not a picture");
    // The whole output is compared, not only its start, so this also shows that nothing about the
    // bad picture is printed.
    EXPECT_EQ(run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path).out,
              cannot + "is a directory, not a picture file\n");
    fs::remove(dir / "pdcfont.bmp");
    ASSERT_EQ(mkfifo((dir / "pdcfont.bmp").c_str(), 0600), 0);
    EXPECT_EQ(run_program("blockweave-mean", {"in.bmp", "out.bmp"}, dir.path).out,
              cannot + "is not a regular file\n");
    fs::remove(dir / "pdcfont.bmp");
    fs::rename(dir / "sheet.good", dir / "pdcfont.bmp");
    expect_untouched();
}

// A picture far larger than the window still converts, and an 8-bit run-length picture gives
// exactly what the same colours give as 24 bits.
TEST_F(HostileRun, LargeAndRunLengthPicturesConvert) {
    std::mt19937 rng(3);
    const int w = 2000, h = 1500;
    std::vector<bmp::rgb> px(static_cast<std::size_t>(w) * h);
    // Red rises from left to right and green from top to bottom, up to 254 each, since x * 255 / w
    // with x = 1999 gives 254. Blue is noise from 0 to 63.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<std::size_t>(y) * w + x] = {static_cast<std::uint8_t>(x * 255 / w), static_cast<std::uint8_t>(y * 255 / h),
                                                       static_cast<std::uint8_t>(rng() % 64)};
    write_file(dir / "in.bmp", bmp::encode24(w, h, px));
    run_result r = run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.out;
    // The record has a fixed size of 14,000 bytes whatever the picture's size; the cost test below
    // expects the same number for its small and large pictures.
    EXPECT_EQ(read_file(dir / "ascii").size(), 2000u * 7);

    // 700×450 in 256 colours that the library keeps exactly (6 bits a component, scaled back).
    const int pw = 700, ph = 450;
    std::vector<bb::colour> pal(256);
    // Passing the components through from_palette first makes the later loss harmless, as a second
    // pass changes nothing: 128 becomes 130, and 130 stays (130 & 0xFC) | 2 = 130. Without it the
    // 24-bit file would hold colours that the 8-bit one can't reproduce.
    for (int i = 0; i < 256; ++i)
        pal[i] = {static_cast<std::uint8_t>(from_palette(i)), static_cast<std::uint8_t>(from_palette(255 - i)),
                  static_cast<std::uint8_t>(from_palette(i * 7 & 255))};
    const auto idx = blocky(pw, ph, 256, rng);
    std::vector<bmp::rgb> same(idx.size());
    for (std::size_t i = 0; i < idx.size(); ++i) same[i] = {pal[idx[i]].r, pal[idx[i]].g, pal[idx[i]].b};
    for (const char* prog : {"blockweave", "blockweave-mean"}) {
        // The 24-bit picture goes first and sets the reference. Its pixels are the palette colours
        // written out, so the two files differ only in how they store them.
        write_file(dir / "in.bmp", bmp::encode24(pw, ph, same));
        ASSERT_EQ(run_program(prog, {"in.bmp", "out.bmp"}, dir.path).status, 0);
        // Read before the second run, which writes its output under the same names.
        const std::string record = read_file(dir / "ascii"), page = read_file(dir / "ascii.html");
        write_file(dir / "in.bmp", bb::windows_file({pw, ph, 1, 8, bb::rle8, 0, 0, 40}, bb::palette(pal), bb::rle8_stream(pw, ph, idx)));
        r = run_program(prog, {"in.bmp", "out.bmp"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_file(dir / "ascii"), record) << prog;
        EXPECT_EQ(read_file(dir / "ascii.html"), page) << prog;
    }
}

// Files whose cost grows with their frame, page or chunk count, and legal pictures at the
// limits: each run ends (here within 20 s of CPU time and 512 MiB of address space) with its
// conversion, and never grows past 400 MiB resident.
TEST_F(HostileRun, EveryFileEndsWithinBoundedCost) {
    namespace w = writers;
    std::vector<std::pair<std::string, std::string>> files;
    {
        // A file of many tiny frames: it costs little to store, but a loader that kept a record or
        // a picture for each frame would pay 100,000 times.
        std::vector<w::gif_frame> frames(100000, w::frame(0, 0, 1, 1, {1}));
        files.emplace_back("GIF of 100,000 1x1 frames", w::gif(1, 1, {0x000000, 0xFFFFFF}, frames));
    }
    {
        std::string pnm;
        // Several PNM images may follow each other in one file. Each one here is a complete 1×1
        // picture with its own header.
        for (int k = 0; k < 100000; ++k) pnm += "P6\n1 1\n255\n\x10\x20\x30";
        files.emplace_back("PNM of 100,000 images", pnm);
    }
    {  // 60,000 directories of a 1×1 grey picture, all sharing one pixel
        // The header of a little-endian TIFF. Its fourth byte is zero and is added by itself,
        // because a literal converted to a string stops at the first zero.
        std::string t = "II*";
        t += '\0';
        // The first directory starts at offset 9: the header takes 8 bytes, and the shared pixel
        // sits at offset 8.
        w::le32(t, 9);
        t += '\x80';
        const int pages = 60000;
        for (int page = 0; page < pages; ++page) {
            // Worked out before the directory is written, while t.size() is still its start. A
            // directory takes 2 + 9 * 12 + 4 = 114 bytes, so the first at 9 points to the next at
            // 123. The last one gets 0, which ends the chain.
            const std::uint32_t next = page + 1 < pages ? static_cast<std::uint32_t>(t.size() + 2 + 9 * 12 + 4) : 0;
            w::le16(t, 9);
            // Each row is tag, type and value, with the tags in ascending order as TIFF requires.
            // Type 3 is a 16-bit and type 4 a 32-bit number. Tag 273 gives the pixel's offset, 8,
            // in all the pages.
            const std::uint32_t entries[9][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                                 {273, 4, 8}, {277, 3, 1}, {278, 3, 1}, {279, 4, 1}};
            for (const auto& e : entries) {
                w::le16(t, e[0]);
                w::le16(t, e[1]);
                w::le32(t, 1);
                // A 16-bit value may be written as 32 bits here, because in little-endian order
                // its two bytes come first in the field and the rest is padding.
                w::le32(t, e[2]);
            }
            w::le32(t, next);
        }
        files.emplace_back("TIFF of 60,000 pages", t);
    }
    {  // 300 text chunks of 7 MiB each once inflated, with distinct keys
        std::string text(7 << 20, ' ');
        // compressBound gives the most that the compressed text can take. compress2 then replaces
        // packed_size with the real length, and the resize below cuts off the unused end, which
        // would otherwise become part of each chunk.
        uLongf packed_size = compressBound(static_cast<uLong>(text.size()));
        std::string packed(packed_size, '\0');
        compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), 9);
        packed.resize(packed_size);
        w::png_options o;
        // The length of 2 is given explicitly, since the literal would otherwise count as empty.
        // The first zero ends the keyword and the second is the compression method. Kept together,
        // the 300 texts would take 2100 MiB, far over the memory limit.
        for (int k = 0; k < 300; ++k) o.before_idat += w::png_chunk("zTXt", "comment " + std::to_string(k) + std::string("\0\0", 2) + packed);
        files.emplace_back("PNG with 300 zTXt chunks", w::png_rgba(64, 64, [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(x * y); }, false, o));
    }
    {  // an 8×8 first frame, then 300 solid frames of 5792×5792 (the same codes each time)
        // 5792 is the largest side for a square within the pixel limit: 5792² is 33,547,264, below
        // 33,554,432, while 5793² is above it.
        w::gif_frame big;
        big.w = big.h = 5792;
        // The pixels are coded once and the codes are copied into all 300 frames, which keeps
        // building the file cheap. Decoding them all would mean about ten thousand million pixels.
        big.lzw = w::gif_lzw(std::vector<std::uint8_t>(std::size_t{5792} * 5792, 1), 2);
        std::vector<w::gif_frame> frames(300, big);
        // The small frame goes in front, so the large ones are all later frames. The canvas is
        // still 5792×5792.
        frames.insert(frames.begin(), w::frame(0, 0, 8, 8, std::vector<std::uint8_t>(64, 2)));
        files.emplace_back("GIF with 300 large frames after a small one", w::gif(5792, 5792, {0, 0xFFFFFF, 0xFF0000, 0x00FF00}, frames));
    }
    {  // legal pictures at the limits
        w::png_options o;
        // Colour type 6 is RGBA, so at 16 bits a channel each pixel takes 8 bytes, about 256 MiB
        // for the whole picture. That leaves little room under the 400 MiB allowed, and
        // interlacing spreads the pixels over several passes.
        o.colour_type = 6, o.bit_depth = 16, o.interlaced = true;
        files.emplace_back("16-bit interlaced RGBA PNG of 5792x5792", w::png(5792, 5792, o, [](int x, int y, int c) {
                               return static_cast<std::uint32_t>((x + y) * 11 + c * 3000) & 0xFFFF;
                           }));
        w::jpeg_options j;
        j.progressive = true, j.quality = 75;
        files.emplace_back("4:4:4 progressive JPEG of 6000x4000", w::jpeg(6000, 4000, [](int x, int y) {
                               return 0xFF000000u | static_cast<std::uint32_t>(x * 255 / 6000) << 16 | static_cast<std::uint32_t>(y * 255 / 4000) << 8;
                           }, j));
    }
    run_options limits;
    limits.address_space_limit = long{512} << 20;
    limits.cpu_seconds_limit = 20;
    // Without this no peak is measured, and the check on max_rss_kb would have nothing to go by.
    limits.measure_peak = true;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name + " (" + std::to_string(bytes.size()) + " bytes)");
        // All these formats are stored under one name whose extension says nothing, so the program
        // has to recognise them by content.
        write_file(dir / "in.pic", bytes);
        const run_result r = run_program("blockweave", {"in.pic", "out.bmp"}, dir.path, limits);
        // A run stopped by the CPU limit or by a crash ends with a signal, so 0 means that the
        // program ended by itself.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, progress);
        // Guards the next line: a peak of 0 would mean that nothing was measured, and the upper
        // bound would then pass for no reason.
        EXPECT_GT(r.max_rss_kb, 0);
        EXPECT_LE(r.max_rss_kb, 400 * 1024);
        EXPECT_EQ(read_file(dir / "ascii").size(), 14000u);
        fs::remove(dir / "in.pic");
    }
}

// Memory that runs out while decoding is reported like any other failure: one line that names
// the file, status 1, earlier outputs left alone.
TEST_F(HostileRun, RunningOutOfMemoryIsAnError) {
    writers::jpeg_options j;
    j.progressive = true, j.quality = 75;
    // Its coefficients alone take 137 MiB; the run may have 150 MiB of address space in all.
    write_file(dir / "in.bmp", writers::jpeg(6000, 4000, [](int x, int) { return 0xFF000000u | static_cast<std::uint32_t>(x & 0xFF); }, j));
    run_options tight;
    // The figure for the coefficients is 6000 * 4000 * 3 values of 2 bytes, 144,000,000 bytes. The
    // limit is above that, but the program, its libraries and its other buffers need address space
    // too, so an allocation has to fail on the way.
    tight.address_space_limit = long{150} << 20;
    for (const char* prog : {"blockweave", "blockweave-mean"}) {
        const run_result r = run_program(prog, {"in.bmp", "out.bmp"}, dir.path, tight);
        // A failed allocation must be handled and lead to an ordinary exit, not to an abort, which
        // would show as a signal here.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind(std::string(progress) + "ERROR: Picture file (in.bmp) cannot be decoded: ", 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
    }
    expect_untouched();
}

// "-" is standard input.
TEST_F(HostileRun, StandardInputIsAPicture) {
    // The file holds a PNG in spite of its name, so neither run can rely on the extension.
    write_file(dir / "in.bmp", writers::png_rgba(700, 420, [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(x * 3 + y * 7); }));
    ASSERT_EQ(run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path).status, 0);
    const std::string record = read_file(dir / "ascii");
    // Removed so that the record compared at the end must come from the second run. A leftover
    // from the first would match even if nothing had been written.
    fs::remove(dir / "ascii");
    run_options from_file;
    // Connects the same file to the program's standard input, so the two runs differ only in how
    // the bytes arrive and must give the same record.
    from_file.input_file = (dir / "in.bmp").string();
    const run_result r = run_program("blockweave", {"-", "out.bmp"}, dir.path, from_file);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir / "ascii"), record);
}

}  // namespace
