// The exporter's pure parts that need no program run: the nearest palette colour against a
// brute-force model, the command line, the glyph sheet as a font (read back by a font reader of
// the test's own and drawn pixel by pixel), and the page's text and colours.
#include "ansi_art.h"
#include "ansi_models.h"
#include "fixtures.h"
#include "font_page.h"
#include "glyphs.h"
#include "options.h"
#include "pieces.h"
#include "terminal.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <sstream>

using namespace blockweave;

namespace {

// ================================================================================================
// Colour depths
// ================================================================================================

TEST(ColourDepth, PalettesAsWrittenOut) {
    // The xterm palette is compared from code 16 up, because the first sixteen colours are left to
    // each terminal's own settings. The models hold their own copy of both palettes, so a wrong
    // entry cannot agree with itself.
    for (int code = 16; code < 256; ++code) EXPECT_EQ(xterm_colour(code), models::xterm(code)) << code;
    for (int code = 0; code < 16; ++code) EXPECT_EQ(vga_palette[code], models::vga[code]) << code;
    // Every entry is its own nearest.
    for (int code = 16; code < 256; ++code) EXPECT_EQ(nearest_xterm256(models::xterm(code)), code);
    // Holds only while no two of the sixteen colours are equal, since a tie goes to the lower
    // code.
    for (int code = 0; code < 16; ++code) EXPECT_EQ(nearest_ansi16(models::vga[code]), code);
}

// The search against brute force in double precision over every palette entry: on a grid
// through the whole cube, on random colours and next to every palette entry. Where they differ
// the two distances must be equal to rounding (a tie the lower code wins in both).
TEST(ColourDepth, NearestAgainstBruteForce) {
    // The list ends up with 18 × 18 × 18 = 5832 grid colours, 60000 random ones and 240 × 4 = 960
    // neighbours of palette entries, 66792 in all.
    std::vector<colour> colours;
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15) colours.push_back({r, g, b});
    // A fixed seed keeps the colours, and so the count of ties, the same from run to run.
    std::mt19937 rng(2024);
    for (int i = 0; i < 60000; ++i)
        colours.push_back(
            {static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256)});
    // Keeps the shifted components in 0..255, as many palette entries lie on the faces of the
    // cube.
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    for (int code = 16; code < 256; ++code)
        for (int d : {-3, -1, 1, 3}) {
            // Green moves against red and blue, so the shift changes the hue and not just the
            // brightness. Around black with d = 3 this gives (3,0,3), the negative green being
            // clamped.
            const colour e = models::xterm(code);
            colours.push_back({clamp(e.r + d), clamp(e.g - d), clamp(e.b + d)});
        }
    // Counts disagreements over both palettes together.
    int near_ties = 0;
    for (const colour& c : colours) {
        // The models return the winning code and the distance to each entry, so a disagreement can
        // be judged by how far apart the two candidates are.
        const auto m256 = models::nearest256(c), m16 = models::nearest16(c);
        const int got256 = nearest_xterm256(c), got16 = nearest_ansi16(c);
        if (got256 != m256.code) {
            ++near_ties;
            // The distances for 256 colours start at code 16, hence the subtraction in both
            // indices. A difference above a thousandth is a wrong answer, not rounding.
            ASSERT_NEAR(m256.distances[got256 - 16], m256.distances[m256.code - 16], 1e-3)
                << c.r << "," << c.g << "," << c.b << ": " << got256 << " instead of " << m256.code;
        }
        if (got16 != m16.code) {
            ++near_ties;
            ASSERT_NEAR(m16.distances[got16], m16.distances[m16.code], 1e-3)
                << c.r << "," << c.g << "," << c.b << ": " << got16 << " instead of " << m16.code;
        }
        // The reduced colour has to be the palette entry the search chose, so that escapes and
        // expected pictures cannot drift apart. Truecolor must pass the colour through unchanged.
        ASSERT_EQ(reduce_colour(c, colour_depth::xterm256), xterm_colour(got256));
        ASSERT_EQ(reduce_colour(c, colour_depth::ansi16), vga_palette[got16]);
        ASSERT_EQ(reduce_colour(c, colour_depth::truecolor), c);
    }
    // Allows a handful of ties in the whole list; more would point to a loss of precision even if
    // each one passed the distance check.
    EXPECT_LE(near_ties, 5) << "of " << colours.size() << " colours";
}

// ================================================================================================
// The command line
// ================================================================================================

export_command_line parse(std::vector<std::string> args) {
    // The program name goes in before any pointer is taken, because inserting moves the strings
    // and would leave earlier pointers dangling. The strings belong to this function's own copy
    // and live until the parser returns. The list ends in a null pointer as argv does, which the
    // count leaves out.
    args.insert(args.begin(), "blockweave-ansi");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return parse_command_line(static_cast<int>(args.size()), argv.data());
}

TEST(CommandLine, Settings) {
    const auto none = std::optional<colour_depth>{};
    // The rows cover long options with a separate and an attached value, a short option with its
    // value attached, and an abbreviated long name. After "--" the word "-o" is a record name and
    // not an option, and a lone "-" is accepted as record and as output. Without arguments the
    // record is "ascii" and the ground black.
    const struct {
        std::vector<std::string> args;
        std::string record, output, font;
        ground_model ground;
        std::optional<colour_depth> colours;
    } cases[] = {
        {{}, "ascii", "", "", ground_model::black, none},
        {{"run", "--ground", "best"}, "run", "", "", ground_model::best, none},
        {{"--ground=mean", "-oart.ans", "--colors=16"},
         "ascii",
         "art.ans",
         "",
         ground_model::mean,
         colour_depth::ansi16},
        {{"--output", "p.html", "--font", "s.png", "--colors", "256", "r"},
         "r",
         "p.html",
         "s.png",
         ground_model::black,
         colour_depth::xterm256},
        {{"--colors", "truecolor", "--", "-o"}, "-o", "", "", ground_model::black, colour_depth::truecolor},
        {{"-o", "-", "-"}, "-", "-", "", ground_model::black, none},
        {{"--groun", "mean"}, "ascii", "", "", ground_model::mean, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const export_command_line line = parse(c.args);
        // The settings are compared only for a line that parsed; otherwise the parser's message is
        // printed.
        ASSERT_EQ(line.what, export_command::run) << line.problem;
        EXPECT_EQ(line.settings.record, c.record);
        EXPECT_EQ(line.settings.output, c.output);
        EXPECT_EQ(line.settings.font, c.font);
        EXPECT_EQ(line.settings.ground, c.ground);
        // An empty value means that no depth was asked for, which is kept apart from an explicit
        // truecolor so that the later choice can depend on the output.
        EXPECT_EQ(line.settings.colours, c.colours);
    }
    // Help is recognised before other options and after a record name.
    EXPECT_EQ(parse({"--help", "--ground", "mean"}).what, export_command::help);
    EXPECT_EQ(parse({"x", "-h"}).what, export_command::help);
    EXPECT_EQ(parse({"--version"}).what, export_command::version);
    // Help wins over version even when it comes second, so the parser cannot stop at the first of
    // the two.
    EXPECT_EQ(parse({"--version", "--help"}).what, export_command::help);
}

// Checks how the output name, whether it is a stream, COLORTERM and the depth asked for settle the
// kind of output and its colours.
TEST(CommandLine, OutputAndDepthSettled) {
    const colour_depth t = colour_depth::truecolor, x = colour_depth::xterm256, c16 = colour_depth::ansi16;
    // No name means the terminal, where exactly "truecolor" or "24bit" in COLORTERM gives 24-bit
    // colour and anything else 256; a depth asked for wins. Named outputs default to truecolor.
    // Endings are matched without regard to case. A stream takes art under any name without a page
    // ending, so "a.txt" passes as a stream but is refused as a file. A bare ".ans" has no name
    // before the ending and is refused, as is a trailing slash.
    const struct {
        std::string output;
        bool stream;
        const char* colorterm;
        std::optional<colour_depth> asked;
        std::optional<output_kind> kind;  // none: refused
        // Not compared in refused rows, where the value is only a filler.
        colour_depth depth;
    } cases[] = {
        {"", false, nullptr, {}, output_kind::terminal, x},   {"", false, "truecolor", {}, output_kind::terminal, t},
        {"", false, "24bit", {}, output_kind::terminal, t},   {"", false, "TrueColor", {}, output_kind::terminal, x},
        {"", false, "", {}, output_kind::terminal, x},        {"", false, "truecolor", c16, output_kind::terminal, c16},
        {"a.ans", false, nullptr, {}, output_kind::ans, t},   {"dir/A.AnS", false, nullptr, x, output_kind::ans, x},
        {"a.html", false, nullptr, {}, output_kind::page, t}, {"a.HTM", true, nullptr, c16, output_kind::page, c16},
        {"-", true, nullptr, {}, output_kind::ans, t},        {"/dev/null", true, nullptr, {}, output_kind::ans, t},
        {"a.txt", true, nullptr, {}, output_kind::ans, t},    {"a.txt", false, nullptr, {}, std::nullopt, t},
        {"ans", false, nullptr, {}, std::nullopt, t},         {".ans", false, nullptr, {}, std::nullopt, t},
        {"a.ans/", false, nullptr, {}, std::nullopt, t},
    };
    for (const auto& c : cases) {
        // The unset variable is a null pointer, which must not be added to a string, so the trace
        // replaces it with a word.
        SCOPED_TRACE(c.output + (c.stream ? " (stream)" : "") +
                     " COLORTERM=" + (c.colorterm ? c.colorterm : "(unset)"));
        export_settings s;
        s.output = c.output;
        s.colours = c.asked;
        std::string problem;
        const bool ok = settle_output(s, c.stream, c.colorterm, problem);
        ASSERT_EQ(ok, c.kind.has_value()) << problem;
        if (!ok) {
            // The message starts with the name just as it was given, including its case and any
            // slash. The loop moves on afterwards because a refused output has no kind or depth to
            // compare.
            EXPECT_EQ(problem, c.output + ": the name must end in .ans (ANSI art), .xb (XBin) or .html or .htm (a page)");
            continue;
        }
        EXPECT_EQ(s.kind, *c.kind);
        EXPECT_EQ(s.depth, c.depth);
    }
}

// ================================================================================================
// The glyph sheet as a font
// ================================================================================================

// A TrueType reader of the test's own: the tables it needs, checked as it goes.
struct font_reader {
    std::string data;
    std::map<std::string, std::pair<std::size_t, std::size_t>> tables;  // offset, length
    // Empty as long as the font is sound. Tests look at it before they trust any other member,
    // since the reading methods do not report errors themselves.
    std::string problem;

    // Reading past the end gives 0 instead of undefined behaviour. The wider readers are built on
    // this one, so a truncated font leads to wrong values and a failed comparison, not a crash.
    unsigned u8(std::size_t at) const { return at < data.size() ? static_cast<std::uint8_t>(data[at]) : 0; }
    // TrueType numbers are big-endian, so the first byte is the high one.
    unsigned u16(std::size_t at) const { return u8(at) << 8 | u8(at + 1); }
    // Reads the same 16 bits as two's complement: 0xFF00 becomes -256, the descender expected
    // below.
    int s16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const { return static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2); }
    // A missing table is placed at the end of the data, where reads give 0.
    std::size_t table(const std::string& tag) const { return tables.count(tag) ? tables.at(tag).first : data.size(); }

    // Adds the bytes up as big-endian 32-bit words, wrapping at 32 bits. A last word cut short is
    // filled with zeros: 01 02 03 04 05 gives 0x01020304 + 0x05000000 = 0x06020304. The caller
    // must have checked that the range lies inside the string.
    static std::uint32_t sum(const std::string& bytes, std::size_t at, std::size_t length) {
        std::uint32_t s = 0;
        for (std::size_t i = 0; i < length; i += 4) {
            std::uint32_t w = 0;
            for (std::size_t k = 0; k < 4; ++k)
                w = w << 8 | (i + k < length ? static_cast<std::uint8_t>(bytes[at + i + k]) : 0u);
            s += w;
        }
        return s;
    }

    explicit font_reader(std::string bytes) : data(std::move(bytes)) {
        // This version number marks a font with TrueType outlines.
        if (u32(0) != 0x00010000) {
            problem = "not a TrueType font";
            return;
        }
        const unsigned count = u16(4);
        std::string previous;
        for (unsigned i = 0; i < count; ++i) {
            // The directory follows a 12-byte header, with 16 bytes for each table: tag, checksum,
            // offset, length.
            const std::size_t at = 12 + 16 * i;
            const std::string tag = data.substr(at, 4);
            const std::size_t offset = u32(at + 8), length = u32(at + 12);
            // The tags must rise strictly, so a repeated table is caught as well. The first tag is
            // compared with an empty string, which sorts below it.
            if (tag <= previous) problem = "tables out of order at " + tag;
            // Tables start on multiples of four, as the word-wise checksums need, and must end
            // inside the file.
            if (offset % 4 || offset + length > data.size()) problem = "table " + tag + " out of place";
            // The change is made to a copy because the check of the whole file below needs the
            // adjustment in place.
            std::string copy = data;
            if (tag == "head") copy.replace(offset + 8, 4, 4, '\0');  // its checksum leaves out the adjustment
            // The sum is taken only while no problem is known, which keeps it from running over a
            // table that failed the range check.
            if (problem.empty() && sum(copy, offset, length) != u32(at + 4)) problem = "checksum of " + tag;
            tables[tag] = {offset, length};
            previous = tag;
        }
        // The adjustment in the head table is chosen so that the words of the whole file add up to
        // this constant of the format. A changed byte anywhere, even in the directory, breaks it.
        if (problem.empty() && sum(data, 0, data.size()) != 0xB1B0AFBA) problem = "whole-file checksum";
    }

    int glyph_count() const { return static_cast<int>(u16(table("maxp") + 4)); }

    // The glyph for a code point, through the format 4 subtable for Windows Unicode.
    int glyph_of(int code_point) const {
        // Gives the glyph number, 0 for a code point no segment covers, and -1 for a table this
        // reader cannot use, so that a wrong format is not mistaken for a missing glyph.
        const std::size_t cmap = table("cmap");
        for (unsigned i = 0; i < u16(cmap + 2); ++i) {
            const std::size_t rec = cmap + 4 + 8 * i;
            // Platform 3 with encoding 1 is Windows Unicode for the basic plane; other records are
            // passed over.
            if (u16(rec) != 3 || u16(rec + 2) != 1) continue;
            const std::size_t sub = cmap + u32(rec + 4);
            if (u16(sub) != 4) return -1;
            // The format stores twice the number of segments.
            const unsigned segs = u16(sub + 6) / 2;
            // Four arrays of 16-bit values follow one another: end codes, start codes, deltas and
            // range offsets. The extra 2 after the end codes skips a padding word; without it the
            // later arrays would be read one entry off.
            const std::size_t ends = sub + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                              ranges = deltas + 2 * segs;
            for (unsigned s = 0; s < segs; ++s) {
                // Segments are sorted by end code, so the first one that ends at or after the code
                // point is the only one that can hold it.
                if (static_cast<unsigned>(code_point) > u16(ends + 2 * s)) continue;
                // The code point lies in the gap before this segment, so it has no glyph.
                if (static_cast<unsigned>(code_point) < u16(starts + 2 * s)) return 0;
                if (u16(ranges + 2 * s) != 0) return -1;  // not used by our writer
                // The sum wraps at 65536, which lets a delta act as a negative number. To take
                // U+2591 (9617) to glyph 1 the delta is 55920: 9617 + 55920 = 65537, and the mask
                // leaves 1.
                return static_cast<int>((code_point + u16(deltas + 2 * s)) & 0xFFFF);
            }
        }
        return -1;
    }

    // The glyph's outline drawn at one pixel per 64 units: a pixel is ink when its centre lies
    // inside (non-zero winding) with the top row at y = 768, as the page sets the baseline.
    fixtures::picture draw(int glyph) const {
        fixtures::picture out = fixtures::blank(8, 16);
        const std::size_t loca = table("loca"), glyf = table("glyf");
        // Each glyph's data runs from its own entry in loca to the next one, so the table has one
        // entry more than there are glyphs. The offsets are read as 32-bit values, the long form
        // of the table.
        const std::size_t start = glyf + u32(loca + 4 * glyph), end = glyf + u32(loca + 4 * glyph + 4);
        // Equal offsets mean a glyph without an outline. There is no header to read then; the
        // bytes at this place belong to the next glyph.
        if (start == end) return out;
        const int contours = s16(start);
        std::vector<int> last_points;
        // The header is 10 bytes, the contour count and a bounding box. After it comes the number
        // of the last point of each contour, inclusive.
        for (int c = 0; c < contours; ++c) last_points.push_back(static_cast<int>(u16(start + 10 + 2 * c)));
        const int points = last_points.empty() ? 0 : last_points.back() + 1;
        std::size_t at = start + 10 + 2 * contours;
        // Skips the length word and the instructions it counts, which do not matter for the shape.
        at += 2 + u16(at);  // instructions
        std::vector<unsigned> flags;
        // Flags are run-length coded, so fewer flag bytes than points may be stored. The loop
        // counts the expanded flags, not the bytes read.
        while (static_cast<int>(flags.size()) < points) {
            const unsigned f = u8(at++);
            flags.push_back(f);
            // With bit 8 set, the next byte says how many more times the same flag applies.
            if (f & 8)
                for (unsigned n = u8(at++); n > 0; --n) flags.push_back(f);
        }
        std::vector<int> xs(points), ys(points);
        // All x values are stored before all y values, so one pass per axis with a shared read
        // position takes them in order.
        for (int axis = 0; axis < 2; ++axis) {
            const unsigned short_bit = axis == 0 ? 2 : 4, same_bit = axis == 0 ? 16 : 32;
            // Coordinates are stored as differences from the previous point and start from 0 again
            // for the second axis.
            int value = 0;
            for (int p = 0; p < points; ++p) {
                const unsigned f = flags[p];
                // With the short bit a one-byte distance follows and the other bit gives its sign.
                // Without it the other bit means that the coordinate repeats and no bytes are
                // stored; otherwise a signed 16-bit difference follows.
                if (f & short_bit)
                    value += (f & same_bit) ? static_cast<int>(u8(at++)) : -static_cast<int>(u8(at++));
                else if (!(f & same_bit))
                    value += s16(at), at += 2;
                (axis == 0 ? xs : ys)[p] = value;
            }
        }
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 8; ++i) {
                // The pixel's centre in font units. The top left pixel has (32, 736) and the
                // bottom row y = -224, so centres never fall on edges that follow the 64-unit
                // grid.
                const double px = i * 64 + 32, py = 768 - j * 64 - 32;
                int winding = 0, first = 0;
                for (int c = 0; c < contours; ++c) {
                    for (int p = first; p <= last_points[c]; ++p) {
                        // The last point of a contour connects back to its first one.
                        const int q = p == last_points[c] ? first : p + 1;
                        const double x0 = xs[p], y0 = ys[p], x1 = xs[q], y1 = ys[q];
                        // Counting an end point on the line to one side only makes a corner shared
                        // by two edges count once. It also leaves out horizontal edges, so the
                        // division below never has a zero divisor.
                        if ((y0 <= py) != (y1 <= py)) {
                            const double x = x0 + (py - y0) * (x1 - x0) / (y1 - y0);
                            // Only crossings to the right of the centre count, upward as +1 and
                            // downward as -1.
                            if (x > px) winding += y1 > y0 ? 1 : -1;
                        }
                    }
                    // Points are numbered through the whole glyph, so the next contour starts just
                    // after this one's last point.
                    first = last_points[c] + 1;
                }
                if (winding != 0) out.pixels[j * 8 + i] = 1;
            }
        return out;
    }
};

// A quarter of the rows are full, about a fifth are blank and the rest are random, so long runs
// and empty rows turn up next to scattered pixels. The same seed gives the same glyphs.
glyph_bitmaps random_bitmaps(unsigned seed) {
    std::mt19937 rng(seed);
    glyph_bitmaps g{};
    for (auto& glyph : g)
        for (auto& row : glyph) row = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xFF : rng() % 4 == 0 ? 0 : rng());
    return g;
}

fixtures::picture bitmap_picture(const glyph_bitmap& g) {
    fixtures::picture out = fixtures::blank(8, 16);
    // The highest bit of a row byte is the leftmost pixel: 0x80 sets only column 0.
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 8; ++i) out.pixels[j * 8 + i] = (g[j] >> (7 - i)) & 1;
    return out;
}

// Our glyph sheet as read by the converter's reader, from the shapes the sheet generator draws.
glyph_bitmaps our_sheet() { return ink_bitmaps(read_glyphs(fixtures::font_sheet())); }

TEST(SheetFont, GlyphsReadBackPixelForPixel) {
    // The two extremes: glyphs without any outline, and glyphs that fill their cell to all four
    // edges.
    glyph_bitmaps empty{}, full{};
    for (auto& glyph : full) glyph.fill(0xFF);
    const std::pair<const char*, glyph_bitmaps> sets[] = {{"our sheet", our_sheet()},
                                                          {"empty", empty},
                                                          {"full", full},
                                                          {"random 1", random_bitmaps(1)},
                                                          {"random 2", random_bitmaps(2)},
                                                          {"random 3", random_bitmaps(3)}};
    for (const auto& [name, glyphs] : sets) {
        SCOPED_TRACE(name);
        const font_reader font(sheet_font(glyphs, "test sheet"));
        // The measurements below read through the table offsets, so a font with a fault in its
        // structure stops the test here.
        ASSERT_EQ(font.problem, "");
        for (const char* tag : {"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"})
            EXPECT_EQ(font.tables.count(tag), 1u) << tag;
        EXPECT_EQ(font.u16(font.table("head") + 18), 1024u);  // units per em
        EXPECT_EQ(font.s16(font.table("hhea") + 4), 768);     // ascender: 12 pixels
        EXPECT_EQ(font.s16(font.table("hhea") + 6), -256);    // descender: 4 pixels
        EXPECT_EQ(font.s16(font.table("hhea") + 8), 0);       // line gap
        // The 48 glyphs of the sheet and glyph 0, which stands for missing characters.
        ASSERT_EQ(font.glyph_count(), 49);
        // Each entry is four bytes with the advance first. 512 units are 8 pixels at 64 units a
        // pixel, and equal advances keep the columns aligned.
        for (int g = 0; g < 49; ++g) EXPECT_EQ(font.u16(font.table("hmtx") + 4 * g), 512u) << "advance of " << g;
        for (int k = 0; k < glyph_count; ++k) {
            // Goes from the record's code through Unicode to the font's glyph, the way a browser
            // finds it. Glyph 0 is taken, so code 176 is glyph 1 and code 223 is glyph 48.
            const int glyph = font.glyph_of(glyph_to_unicode(first_glyph + k));
            ASSERT_EQ(glyph, k + 1) << "code " << first_glyph + k;
            EXPECT_EQ(font.draw(glyph).pixels, bitmap_picture(glyphs[k]).pixels) << "code " << first_glyph + k;
        }
        // A character outside the sheet falls back to glyph 0, which draws nothing.
        EXPECT_EQ(font.glyph_of('A'), 0);
        EXPECT_EQ(font.draw(0).pixels, fixtures::blank(8, 16).pixels);
        // The most points and contours of a glyph, as maxp says.
        int most_contours = 0;
        for (int g = 1; g < 49; ++g) {
            const std::size_t loca = font.table("loca");
            // An empty glyph has no contour count of its own; reading one would give that of the
            // glyph behind it.
            if (font.u32(loca + 4 * g) != font.u32(loca + 4 * g + 4))
                most_contours = std::max(most_contours, font.s16(font.table("glyf") + font.u32(loca + 4 * g)));
        }
        // The contour limit is at offset 8 of maxp. For the empty set it has to be 0.
        EXPECT_EQ(static_cast<int>(font.u16(font.table("maxp") + 8)), most_contours);
    }
}

// The rectangles cover the ink exactly, each pixel once.
TEST(SheetFont, RectanglesCoverTheInkOnce) {
    for (unsigned seed = 0; seed < 50; ++seed) {
        const glyph_bitmaps glyphs = random_bitmaps(seed + 10);
        for (const glyph_bitmap& g : glyphs) {
            // Counts for each of the 8 × 16 pixels how many rectangles lie on it.
            std::vector<int> cover(128, 0);
            for (const font_rectangle& r : glyph_rectangles(g)) {
                // Edges have to lie on the 64-unit pixel grid and inside the cell, x from 0 to 512
                // and y from -256 to 768. This also keeps the index below within the 128 counters.
                ASSERT_TRUE(r.x0 < r.x1 && r.y0 < r.y1 && r.x0 % 64 == 0 && r.x1 % 64 == 0 && r.y0 % 64 == 0 &&
                            r.y1 % 64 == 0 && r.x0 >= 0 && r.x1 <= 512 && r.y0 >= -256 && r.y1 <= 768);
                // Turns font units, with y pointing up, into rows counted from the top: y = 704 is
                // row 0 and y = -256 is row (704 + 256) / 64 = 15.
                for (int x = r.x0 / 64; x < r.x1 / 64; ++x)
                    for (int y = r.y0; y < r.y1; y += 64) ++cover[(768 - 64 - y) / 64 * 8 + x];
            }
            // Comparing the count with the bit catches overlaps too: a pixel under two rectangles
            // counts 2 and matches neither 0 nor 1.
            for (int p = 0; p < 128; ++p) ASSERT_EQ(cover[p], (g[p / 8] >> (7 - p % 8)) & 1) << "pixel " << p;
        }
    }
}

TEST(SheetFont, BitmapsOfTheConvertersGlyphs) {
    const glyph_bitmaps got = our_sheet();
    for (int k = 0; k < glyph_count; ++k) {
        // The rows computed for a code must equal those read back from the sheet picture, bit for
        // bit, so the font shows the shapes the converter works with.
        const auto want = glyph_rows(first_glyph + k);
        for (int j = 0; j < 16; ++j) EXPECT_EQ(got[k][j], want[j]) << "code " << first_glyph + k << " row " << j;
    }
}

// ================================================================================================
// The page
// ================================================================================================

TEST(Page, Base64AndText) {
    // The growing prefixes go through each padding case twice. The last two rows reach the digits
    // + and /, and a zero byte in the middle must not end the input.
    const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"},
                                                           {std::string("\xFF\x00\xFE", 3), "/wD+"},
                                                           {std::string("\xFB\xEF", 2), "++8="}};
    for (const auto& [bytes, text] : vectors) EXPECT_EQ(base64(bytes), text);
    // The ampersands of the replacements must not be escaped again: "<" has to become "&lt;" and
    // not "&amp;lt;".
    EXPECT_EQ(html_text("a<b>&\"c\""), "a&lt;b&gt;&amp;&quot;c&quot;");
}

std::string decode_base64(const std::string& text) {
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0, count = 0;
    for (char c : text) {
        if (c == '=') break;
        // Each digit adds six bits at the low end, and older bits fall off the top unused. The
        // text may hold only base64 digits before the padding.
        bits = bits << 6 | static_cast<unsigned>(digits.find(c));
        count += 6;
        // Takes a byte as soon as eight bits are waiting. For "Zg==" the digits 25 and 32 give
        // 1632 in twelve bits; shifted down by four that is 102, the letter f, and the four bits
        // left over are dropped.
        if (count >= 8) out += static_cast<char>(bits >> (count - 8) & 0xFF), count -= 8;
    }
    return out;
}

std::string hex(const colour& c) {
    // Room for "#rrggbb" and the terminator, which is enough for components in 0..255.
    char t[8];
    std::snprintf(t, sizeof t, "#%02x%02x%02x", c.r, c.g, c.b);
    return t;
}

// The page read back: its font is the sheet's, its text is the cells' characters a row a line,
// and each character carries its cell's ink and ground.
TEST(Page, ReadsBackAsTheCells) {
    const glyph_bitmaps glyphs = random_bitmaps(7);
    std::mt19937 rng(11);
    // A full screen, a single cell, exactly one row, two rows and one cell, and no cells at all.
    for (std::size_t count : {std::size_t{2000}, std::size_t{1}, std::size_t{80}, std::size_t{161}, std::size_t{0}}) {
        for (ground_model ground : {ground_model::black, ground_model::mean, ground_model::best}) {
            SCOPED_TRACE(std::to_string(count) + " cells, ground " + std::to_string(static_cast<int>(ground)));
            std::vector<cell_result> cells(count);
            // Half of the colours come from these three, so neighbouring cells often share theirs
            // and spans of several characters occur. With random colours alone nearly every span
            // would hold one cell.
            const colour few[] = {{0, 0, 0}, {255, 255, 255}, {12, 34, 56}};
            for (auto& c : cells) {
                c.code = first_glyph + static_cast<int>(rng() % glyph_count);
                c.ink = rng() % 2 ? few[rng() % 3] : colour{int(rng() % 256), int(rng() % 256), int(rng() % 256)};
                c.mean_or_ground =
                    rng() % 2 ? few[rng() % 3] : colour{int(rng() % 256), int(rng() % 256), int(rng() % 256)};
            }
            std::ostringstream out;
            // The title holds each character that needs escaping in HTML.
            out << font_page(cells, ground, glyphs, "run <7> & \"more\"");
            const std::string page = out.str();
            EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
            EXPECT_NE(page.find("<title>run &lt;7&gt; &amp; &quot;more&quot;</title>"), std::string::npos);
            const std::string uri = "url(data:font/ttf;base64,";
            const auto font = page.find(uri);
            ASSERT_NE(font, std::string::npos);
            const auto font_end = page.find(')', font);
            // The embedded font is decoded and compared whole, so building it twice from the same
            // glyphs and name has to give the same bytes.
            EXPECT_EQ(decode_base64(page.substr(font + uri.size(), font_end - font - uri.size())),
                      sheet_font(glyphs, "blockweave glyphs"));
            // At 16 pixels the font's 1024 units make 64 units a pixel, so each glyph pixel falls
            // on one page pixel. The line height equals the glyph height, which leaves no gaps
            // between rows.
            EXPECT_NE(page.find("font:16px/16px \"blockweave glyphs\""), std::string::npos);

            const auto pre = page.find("<pre>"), end = page.find("</pre>");
            ASSERT_NE(pre, std::string::npos);
            ASSERT_NE(end, std::string::npos);
            const std::string body = page.substr(pre + 5, end - pre - 5);
            // Each span: its colours, then its characters; line breaks only between spans.
            const std::string open = "<span style=\"color:", close = "</span>";
            std::string text;
            std::size_t cell = 0, at = 0;
            // At the top of the loop the position is at a line break or at the start of a span;
            // any other text fails the test. The cell counter runs on across spans and lines.
            while (at < body.size()) {
                if (body[at] == '\n') {
                    text += '\n', ++at;
                    continue;
                }
                ASSERT_EQ(body.compare(at, open.size(), open), 0) << "unexpected text at " << at;
                at += open.size();
                const std::string ink = body.substr(at, 7);
                at += 7;
                std::optional<std::string> back;
                // The background is optional: 12 characters of property name and 7 of colour, 19
                // together. Without it the value stays empty, which is not the same as black.
                if (body.compare(at, 12, ";background:") == 0) back = body.substr(at + 12, 7), at += 19;
                ASSERT_EQ(body.compare(at, 2, "\">"), 0);
                at += 2;
                const std::size_t stop = body.find(close, at);
                ASSERT_NE(stop, std::string::npos);
                const std::string chars = body.substr(at, stop - at);
                at = stop + close.size();
                // The glyphs' code points take three bytes each in UTF-8, so a remainder would
                // mean a character cut in two.
                ASSERT_EQ(chars.size() % 3, 0u);
                for (std::size_t k = 0; k < chars.size(); k += 3, ++cell) {
                    // Stops before the index runs past the cells if the page holds too many
                    // characters.
                    ASSERT_LT(cell, cells.size());
                    EXPECT_EQ(chars.substr(k, 3), utf8(glyph_to_unicode(cells[cell].code))) << "cell " << cell;
                    EXPECT_EQ(ink, hex(cells[cell].ink)) << "cell " << cell;
                    // Compares presence and value at once: under the black ground no background
                    // may be written, under the others it must be the cell's second colour.
                    EXPECT_EQ(
                        back,
                        ground == ground_model::black ? std::nullopt : std::optional(hex(cells[cell].mean_or_ground)))
                        << "cell " << cell;
                }
                text += chars;
            }
            EXPECT_EQ(at, body.size());
            // Catches a page that ends early, which the checks inside the loop would not notice.
            EXPECT_EQ(cell, cells.size());
            std::string want;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                // Line breaks stand between rows and not after the last one: 161 cells give two,
                // 80 cells none.
                if (i > 0 && i % 80 == 0) want += '\n';
                want += utf8(glyph_to_unicode(cells[i].code));
            }
            EXPECT_EQ(text, want);
        }
    }
}

}  // namespace
