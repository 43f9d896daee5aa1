// The BMP decoder on malformed and valid files. Classic BMPs, in the default placement, have the
// colours of the Allegro library's own loader: checked against that loader itself and against a
// plain model of it. Every other BMP, and every BMP scaled, has the file's own colours.
#include "bmp_cases.h"
#include "bmp_reference.h"
#include "decode.h"
#include "placement.h"
#include "temp_dir.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

using namespace blockweave;
using namespace bmp_cases;

namespace {

// The library without a display, at 32 bits a pixel, for its loader.
class allegro_environment : public ::testing::Environment {
    void SetUp() override {
        ASSERT_EQ(install_allegro(SYSTEM_NONE, &errno, std::atexit), 0);
        set_color_depth(32);
        set_color_conversion(COLORCONV_TOTAL);
    }
};
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new allegro_environment);

decode_request corner(int w = 640, int h = 400, bool classic = true) {
    decode_request r;
    r.box_width = w;
    r.box_height = h;
    r.classic_bmp_colours = classic;
    return r;
}

decode_request whole(bool classic) {
    decode_request r = corner(1 << 20, 1 << 20, classic);
    return r;
}

bool decode(const std::string& file, const decode_request& request, decoded_picture& out, std::string& error) {
    return decode_picture({-1, bytes_of(file), file.size()}, request, out, error);
}

// The library's loader on a file's bytes, at 32 bits a pixel: 0xRRGGBB, top row first; empty when
// it does not load. Its palette is cleared first, as the program always cleared it: entries the
// file does not hold are black.
std::vector<std::uint32_t> library_pixels(const std::string& file) {
    temp_dir dir;
    write_file(dir / "in.bmp", file);
    PALETTE palette;
    for (auto& c : palette) c = RGB{0, 0, 0, 0};
    BITMAP* b = load_bmp((dir / "in.bmp").c_str(), palette);
    if (b == nullptr) return {};
    std::vector<std::uint32_t> out;
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) {
            const int p = getpixel(b, x, y);
            out.push_back(rgb_of(getr32(p), getg32(p), getb32(p)));
        }
    destroy_bitmap(b);
    return out;
}

// The decoded pixels without alpha.
std::vector<std::uint32_t> colours(const decoded_picture& p) {
    std::vector<std::uint32_t> out(p.pixels);
    for (auto& v : out) v &= 0xFFFFFF;
    return out;
}

// The top-left w × h of a picture of `width` pixels a row.
std::vector<std::uint32_t> corner_of(const std::vector<std::uint32_t>& pixels, int width, int w, int h) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(pixels[static_cast<std::size_t>(y) * width + x]);
    return out;
}

}  // namespace

// In the default placement and under --fit, as the program asks for them; a file refused in the
// default placement is refused whole too (whose size may then be the reason).
TEST(BmpDecoder, MalformedFilesAreRefusedWithTheirReason) {
    for (const auto& m : malformed_files()) {
        SCOPED_TRACE(m.name);
        decoded_picture out;
        std::string error;
        const bool read = decode(m.file, request_for(placement::corner), out, error);
        std::string whole_error;
        const bool read_whole = decode(m.file, request_for(placement::fit), out, whole_error);
        if (m.reason == nullptr) {
            EXPECT_TRUE(read) << error;
            EXPECT_TRUE(read_whole) << whole_error;
        } else {
            EXPECT_FALSE(read);
            EXPECT_NE(error.find(m.reason), std::string::npos) << error;
            EXPECT_FALSE(read_whole);
            if (whole_error.find("limit") == std::string::npos) {
                EXPECT_NE(whole_error.find(m.reason), std::string::npos) << whole_error;
            }
        }
    }
}

// What the plain model calls classic gets the model's colours; anything else the file's own,
// whatever the flag. The library's loader agrees with the model where it can be given the file.
TEST(BmpDecoder, ClassicColoursExactlyWhereTheModelSaysSo) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& m : malformed_files()) files.emplace_back(m.name, m.file);
    for (const auto& v : valid_files()) {
        files.emplace_back(v.name, v.file);
        if (v.name.rfind("Windows", 0) == 0) files.emplace_back("GIMP form of " + v.name, bb::as_gimp_v5(v.file));
    }
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        bmp_reference::image model;
        std::string why, error;
        const bool classic = bmp_reference::decode(bytes_of(file), file.size(), model, why);
        decoded_picture with, without;
        const bool read = decode(file, whole(true), with, error);
        EXPECT_EQ(read, decode(file, whole(false), without, error));
        if (classic) {
            ASSERT_TRUE(read) << error;
            EXPECT_EQ(colours(with), model.pixels);
            if (!model.runs_into_padding) {
                EXPECT_EQ(library_pixels(file), model.pixels);
            }
        } else if (read) {
            EXPECT_EQ(with.pixels, without.pixels);
        }
    }
}

TEST(BmpDecoder, ClassicFilesHaveTheLibrarysColoursInEveryRegion) {
    for (const auto& v : valid_files()) {
        SCOPED_TRACE(v.name);
        EXPECT_EQ(library_pixels(v.file), v.expected);
        bmp_reference::image model;
        std::string why;
        ASSERT_TRUE(bmp_reference::decode(bytes_of(v.file), v.file.size(), model, why)) << why;
        EXPECT_EQ(model.pixels, v.expected);
        for (auto [bw, bh] : {std::pair{1, 1},
                              {3, 2},
                              {v.width - 1, v.height},
                              {v.width, v.height - 1},
                              {640, 400},
                              {1 << 20, 1 << 20}}) {
            const decode_request r = corner(std::max(1, bw), std::max(1, bh));
            decoded_picture out;
            std::string error;
            ASSERT_TRUE(decode(v.file, r, out, error)) << error;
            EXPECT_EQ(out.stored_width, v.width);
            EXPECT_EQ(out.stored_height, v.height);
            ASSERT_EQ(out.width, std::min(v.width, r.box_width));
            ASSERT_EQ(out.height, std::min(v.height, r.box_height));
            EXPECT_EQ(colours(out), corner_of(v.expected, v.width, out.width, out.height)) << "box " << bw << "x" << bh;
        }
    }
    // More rows than the loader was ever given at once.
    std::mt19937 rng(11);
    const int w = 1100, h = 1000;
    std::vector<std::uint32_t> values(static_cast<std::size_t>(w) * h);
    for (auto& v : values) v = rng() & 0xFFFFFF;
    decoded_picture out;
    std::string error;
    ASSERT_TRUE(decode(bb::windows_file({w, h, 1, 24, bb::rgb, 0, 0, 40}, "", bb::rows(w, h, 24, values)), corner(),
                       out, error));
    EXPECT_EQ(colours(out), corner_of(values, w, 640, 400));
}

// Cutting a valid file anywhere either makes it unreadable or leaves a file that still decodes to
// the same pixels (a run-length stream may end at the top row's end of line).
TEST(BmpDecoder, EveryPrefixIsRefusedOrDecodesTheSame) {
    for (const auto& v : valid_files()) {
        if (v.width * v.height > 64) continue;
        SCOPED_TRACE(v.name);
        for (std::size_t n = 0; n < v.file.size(); ++n) {
            decoded_picture out;
            std::string error;
            if (decode(v.file.substr(0, n), corner(), out, error)) {
                EXPECT_EQ(colours(out), v.expected) << n << " bytes";
            }
        }
    }
}

TEST(BmpDecoder, PaletteEntriesTheFileLacksAreBlack) {
    // 8 bits with 2 colours declared and present; the pixels use index 1 and index 200.
    const std::string two = bb::windows_file({2, 1, 1, 8, bb::rgb, 2, 0, 40},
                                             bb::palette({{10, 20, 30}, {255, 128, 64}}), raw({1, 200, 0, 0}));
    for (const bool classic : {true, false}) {
        decoded_picture out;
        std::string error;
        ASSERT_TRUE(decode(two, corner(640, 400, classic), out, error)) << error;
        EXPECT_EQ(colours(out), (std::vector<std::uint32_t>{classic ? 0xFF8241u : 0xFF8040u, 0}));
    }
}

// Classic colours end where the library's loader ended: a picture of more than the pixel limit,
// which the default placement still reads in part, has the file's own colours.
TEST(BmpDecoder, ClassicColoursStopAtTheLoadersLimits) {
    struct size_case {
        std::int32_t w, h;
        bool classic;
    } table[] = {{32768, 1024, true}, {1024, 32768, true}, {32768, 1025, false},
                 {8192, 4096, true},  {8192, 4097, false}, {6000, 4000, true}};
    for (const auto& t : table) {
        const std::size_t row = (static_cast<std::size_t>(t.w) + 31) / 32 * 4;
        const std::string f =
            bb::windows_file({t.w, t.h, 1, 1, bb::rgb, 0, 0, 40}, bb::palette({{129, 1, 250}, {0, 0, 0}}),
                             std::string(row * static_cast<std::size_t>(t.h), '\0'));
        decoded_picture out;
        std::string error;
        ASSERT_TRUE(decode(f, corner(), out, error)) << error;
        EXPECT_EQ(out.pixels[0] & 0xFFFFFF, t.classic ? 0x8200FBu : 0x8101FAu) << t.w << "x" << t.h;
    }
}

// The loader's rules where they differ from the file's own colours: a top-down picture is no
// classic BMP; the loader's palette is every entry in the gap before the pixels, also past the
// colours the header declares, down to an entry whose fourth byte is missing.
TEST(BmpDecoder, ClassicColoursFollowTheLoadersRules) {
    std::vector<bb::colour> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i)};
    const std::string entries = bb::palette(table);
    auto six = [](const bb::colour& c) { return rgb_of(from_palette(c.r), from_palette(c.g), from_palette(c.b)); };
    auto own = [](const bb::colour& c) { return rgb_of(c.r, c.g, c.b); };
    const std::string pixels = raw({1, 16, 200, 0});  // indices of a 3×1 row, padded
    struct rule_case {
        const char* name;
        std::string file;
        std::vector<std::uint32_t> classic, exact;
    } cases[] = {
        {"bottom-up, 256 entries", bb::windows_file({3, 1, 1, 8, bb::rgb, 0, 0, 40}, entries, pixels),
         {six(table[1]), six(table[16]), six(table[200])}, {own(table[1]), own(table[16]), own(table[200])}},
        {"top-down, 256 entries", bb::windows_file({3, -1, 1, 8, bb::rgb, 0, 0, 40}, entries, pixels),
         {own(table[1]), own(table[16]), own(table[200])}, {own(table[1]), own(table[16]), own(table[200])}},
        {"2 colours declared, 256 in the gap", bb::windows_file({3, 1, 1, 8, bb::rgb, 2, 0, 40}, entries, pixels),
         {six(table[1]), six(table[16]), six(table[200])}, {own(table[1]), 0, 0}},
        {"16 declared, 16 entries and 3 bytes in the gap",
         bb::windows_file({3, 1, 1, 8, bb::rgb, 16, 0, 40}, entries.substr(0, 16 * 4 + 3), pixels),
         {six(table[1]), six(table[16]), 0}, {own(table[1]), 0, 0}},
        {"16 declared, 16 entries and 2 bytes in the gap",
         bb::windows_file({3, 1, 1, 8, bb::rgb, 16, 0, 40}, entries.substr(0, 16 * 4 + 2), pixels),
         {six(table[1]), 0, 0}, {own(table[1]), 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        decoded_picture out;
        std::string error;
        ASSERT_TRUE(decode(c.file, corner(), out, error)) << error;
        EXPECT_EQ(colours(out), c.classic);
        ASSERT_TRUE(decode(c.file, corner(640, 400, false), out, error)) << error;
        EXPECT_EQ(colours(out), c.exact);
        bmp_reference::image model;
        std::string why;
        if (bmp_reference::decode(bytes_of(c.file), c.file.size(), model, why)) {
            EXPECT_EQ(model.pixels, c.classic);
            EXPECT_EQ(library_pixels(c.file), c.classic);
        } else {
            EXPECT_EQ(c.classic, c.exact) << "the model calls it no classic BMP: " << why;
        }
    }
}

// Two RLE8 files of the same grey: one codes only the pixels, the other runs into each row's
// padding, as some encoders write them. Both show the grey the library's palette gives it.
TEST(BmpDecoder, RunsIntoTheRowsPaddingGiveTheSameColours) {
    const std::string grey = bb::palette(std::vector<bb::colour>(256, bb::colour{128, 128, 128}));
    const std::string exact =
        bb::windows_file({5, 2, 1, 8, bb::rle8, 0, 0, 40}, grey, raw({5, 7, 0, 0, 5, 7, 0, 0, 0, 1}));
    const std::string padded =
        bb::windows_file({5, 2, 1, 8, bb::rle8, 0, 0, 40}, grey, raw({8, 7, 0, 0, 8, 7, 0, 0, 0, 1}));
    for (const auto& file : {exact, padded}) {
        decoded_picture out;
        std::string error;
        ASSERT_TRUE(decode(file, corner(), out, error)) << error;
        EXPECT_EQ(colours(out), std::vector<std::uint32_t>(10, 0x828282u));
        ASSERT_TRUE(decode(file, whole(false), out, error)) << error;
        EXPECT_EQ(colours(out), std::vector<std::uint32_t>(10, 0x808080u));
    }
}

// GIMP 2.10 writes its BMPs with a version 5 header and colour-space data by default, and so with
// bit fields at every depth; the version 4 header is its other choice. All have the file's own
// colours, also in the default placement: they are no classic BMPs.
TEST(BmpDecoder, GimpBitFieldFilesAreReadExactly) {
    const int w = 5, h = 3;
    std::mt19937 rng(3);
    std::vector<std::uint32_t> argb(w * h);
    for (auto& v : argb) v = rng();
    for (const std::uint32_t header : {108u, 124u}) {
        struct depth_case {
            const char* name;
            std::uint16_t bits;
            std::uint32_t masks[4];
            std::uint32_t (*stored)(std::uint32_t argb);  // the pixel as the file holds it
            std::uint32_t (*shown)(std::uint32_t argb);   // 0xAARRGGBB as decoded
        } table[] = {
            {"32 bits, A8R8G8B8",
             32,
             {0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
             [](std::uint32_t v) { return v; },
             [](std::uint32_t v) { return v; }},
            {"32 bits, X8R8G8B8",
             32,
             {0xFF0000, 0xFF00, 0xFF, 0},
             [](std::uint32_t v) { return v; },
             [](std::uint32_t v) { return v | 0xFF000000u; }},
            {"24 bits",
             24,
             {0xFF0000, 0xFF00, 0xFF, 0},
             [](std::uint32_t v) { return v & 0xFFFFFF; },
             [](std::uint32_t v) { return v | 0xFF000000u; }},
            {"16 bits, R5G6B5",
             16,
             {0xF800, 0x7E0, 0x1F, 0},
             [](std::uint32_t v) { return v & 0xFFFF; },
             [](std::uint32_t v) {
                 return 0xFF000000u |
                     rgb_of(s5(static_cast<int>(v >> 11 & 31)), s6(static_cast<int>(v >> 5 & 63)),
                            s5(static_cast<int>(v & 31)));
             }},
            {"16 bits, X1R5G5B5",
             16,
             {0x7C00, 0x3E0, 0x1F, 0},
             [](std::uint32_t v) { return v & 0xFFFF; },
             [](std::uint32_t v) {
                 return 0xFF000000u |
                     rgb_of(s5(static_cast<int>(v >> 10 & 31)), s5(static_cast<int>(v >> 5 & 31)),
                            s5(static_cast<int>(v & 31)));
             }},
        };
        for (const auto& t : table) {
            SCOPED_TRACE(std::string(t.name) + ", header of " + std::to_string(header));
            std::vector<std::uint32_t> stored, want;
            for (auto v : argb) stored.push_back(t.stored(v)), want.push_back(t.shown(v));
            const std::string file = bb::v5_file(w, h, t.bits, header, t.masks, "", bb::rows(w, h, t.bits, stored));
            for (const decode_request& r : {corner(), whole(false)}) {
                decoded_picture out;
                std::string error;
                ASSERT_TRUE(decode(file, r, out, error)) << error;
                EXPECT_EQ(out.pixels, want);
            }
        }
        // 8 bits: the colour table's own colours, not the library's 6-bit ones.
        std::vector<bb::colour> colour_table(256);
        std::vector<std::uint32_t> indices(w * h), want;
        for (int i = 0; i < 256; ++i)
            colour_table[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 129};
        for (auto& i : indices)
            i = rng() % 256, want.push_back(0xFF000000u | rgb_of(static_cast<int>(i), static_cast<int>(255 - i), 129));
        const std::uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0};
        const std::string file =
            bb::v5_file(w, h, 8, header, masks, bb::palette(colour_table), bb::rows(w, h, 8, indices));
        decoded_picture out;
        std::string error;
        ASSERT_TRUE(decode(file, corner(), out, error)) << error;
        EXPECT_EQ(out.pixels, want) << "8 bits, header of " << header;
    }
}

// Every input that once made the fuzzer fail. The loader-*.bmp files crashed, overflowed or
// exhausted the library's own loader when it was fed unchecked files: run-length writes past a
// row, byte counts that overflow int, allocations of gigabytes, a load of many seconds. The
// decoder reads or refuses each as the model says, and the loader is given only those the model
// calls classic.
TEST(BmpDecoder, FuzzerRegressions) {
    const fs::path folder = BLOCKWEAVE_REGRESSIONS_DIR;
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".bmp") continue;
        ++count;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string file = read_file(entry.path());
        bmp_reference::image model;
        std::string why, error;
        const bool classic = bmp_reference::decode(bytes_of(file), file.size(), model, why);
        for (const decode_request& r : {corner(), whole(true)}) {
            decoded_picture out;
            const bool read = decode(file, r, out, error);
            if (classic) {
                ASSERT_TRUE(read) << error;
                EXPECT_EQ(colours(out), corner_of(model.pixels, model.width, out.width, out.height));
            } else if (!read) {
                EXPECT_FALSE(error.empty());
            }
        }
        if (classic && !model.runs_into_padding) {
            EXPECT_EQ(library_pixels(file), model.pixels);
        }
    }
    EXPECT_GT(count, 0) << "no regression files in " << folder;
}
