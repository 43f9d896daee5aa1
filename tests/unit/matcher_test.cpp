#include "fixtures.h"
#include "palette_match.h"
#include "reference.h"
#include "xterm_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace blockweave;

namespace {

const ground_model grounds[] = {ground_model::black, ground_model::mean, ground_model::best};
// Cells of many kinds: random noise, a glyph's own shape painted in two colours (exact fits
// and ties), near-black, one flat colour, a handful of saturated colours, and a colour with
// sparse steps above it (where truncated means make flat paintings tie with others).
picture generated_cells(const picture& sheet, int columns, int rows, unsigned seed) {
    std::mt19937 rng(seed);
    picture p = fixtures::blank(columns * 8, rows * 16);
    auto put = [&](int x, int y, std::uint32_t v) { p.pixels[y * p.width + x] = v; };
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < columns; ++cx) {
            const int kind = static_cast<int>(rng() % 7);
            const std::uint32_t a = rng() & 0xFFFFFF, b = kind == 2 ? rng() & 0x070707 : rng() & 0xFFFFFF;
            const int code = 176 + static_cast<int>(rng() % 48);
            static const std::uint32_t saturated[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0, 0x808080};
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 8; ++i) {
                    std::uint32_t v = 0;
                    switch (kind) {
                        case 0: v = rng() & 0xFFFFFF; break;
                        case 1: v = reference::ink_at(sheet, code, i, j) ? a : b; break;
                        case 2: v = rng() & 0x0F0F0F; break;
                        case 3: v = a; break;
                        case 4: v = saturated[rng() % 6]; break;
                        case 5: v = (a & 0x7F7F7F) + (rng() % 4 == 0 ? 0x040404 : 0); break;
                        default: v = reference::ink_at(sheet, code, i, j) ? a : 0; break;
                    }
                    put(cx * 8 + i, cy * 16 + j, v);
                }
        }
    return p;
}

struct sheet_case {
    const char* name;
    picture sheet;
};

std::vector<sheet_case> sheets() {
    std::vector<sheet_case> out;
    out.push_back({"our font", fixtures::font_sheet()});
    // Non-ink pixels that are not black (pure red), ink with a component of 1.
    out.push_back({"red ground", fixtures::font_sheet(0x80FF01, 0xFF0000)});
    // Random pixels, about half of them with a zero component; one glyph without ink and one
    // that repeats an earlier glyph.
    {
        std::mt19937 rng(7);
        picture s = fixtures::blank(256, 128);
        for (auto& v : s.pixels) {
            v = rng() & 0xFFFFFF;
            if (rng() % 2) v &= 0xFFFF00;
        }
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 8; ++i) {
                s.pixels[(96 + j) * 256 + (200 % 32) * 8 + i] = 0x00FF00;  // 200: no ink
                s.pixels[(96 + j) * 256 + (210 % 32) * 8 + i] =
                    s.pixels[(96 + j) * 256 + (195 % 32) * 8 + i];  // 210 = 195
            }
        out.push_back({"random", std::move(s)});
    }
    // Smaller than 256×112: the missing pixels read as white, so they are ink.
    {
        const picture full = fixtures::font_sheet();
        picture s = fixtures::blank(200, 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) s.pixels[y * 200 + x] = full.at(x, y);
        out.push_back({"small", std::move(s)});
    }
    return out;
}

}  // namespace

TEST(Matcher, AgreesWithReferenceOnGeneratedCells) {
    unsigned seed = 1;
    for (const auto& sc : sheets()) {
        const glyph_set glyphs = read_glyphs(sc.sheet);
        for (ground_model ground : grounds) {
            const picture input = generated_cells(sc.sheet, 40, 12, seed++);
            for (int y = 0; y < input.height; y += 16)
                for (int x = 0; x < input.width; x += 8) {
                    const cell_result want = reference::match(input, sc.sheet, x, y, ground);
                    const cell_result got = match_cell(input, glyphs, x, y, ground);
                    ASSERT_EQ(got, want) << sc.name << " " << ground_name(ground) << " cell at " << x << "," << y;
                }
        }
    }
}

TEST(Matcher, AgreesWithReferenceAcrossPictureEdges) {
    // Cells that stick out of a picture smaller than the grid see white beyond the edge.
    const picture sheet = fixtures::font_sheet();
    const glyph_set glyphs = read_glyphs(sheet);
    const picture input = fixtures::photo_like(61, 37, 3);
    for (ground_model ground : grounds)
        for (int y = 0; y < 64; y += 16)
            for (int x = 0; x < 80; x += 8)
                ASSERT_EQ(match_cell(input, glyphs, x, y, ground), reference::match(input, sheet, x, y, ground))
                    << x << "," << y;
}

TEST(Matcher, FlatCells) {
    const glyph_set glyphs = read_glyphs(fixtures::font_sheet());
    struct row {
        std::uint32_t fill;
        ground_model ground;
        int code;
        colour ink;
    } table[] = {
        {0x000000, ground_model::black, 176, {0, 0, 0}},  // black: every candidate fits exactly
        {0x000000, ground_model::mean, 176, {0, 0, 0}},
        {0x1F8A40, ground_model::black, 219, {31, 138, 64}},  // only the full block fits on black
        {0x1F8A40, ground_model::mean, 176, {31, 138, 64}},   // ink and ground both fit: lowest code
    };
    for (const auto& t : table) {
        const cell_result r = match_cell(fixtures::blank(8, 16, t.fill), glyphs, 0, 0, t.ground);
        EXPECT_EQ(r.code, t.code) << std::hex << t.fill;
        EXPECT_EQ(r.mean_or_ground, unpack(t.fill));
        EXPECT_EQ(r.ink, t.ink);
    }
}

TEST(Matcher, MeansTruncate) {
    // Red sums to 255 over the cell: the mean red is 1.
    picture p = fixtures::blank(8, 16);
    for (int n = 0; n < 85; ++n) p.pixels[n] = 0x030000;
    EXPECT_EQ(match_cell(p, read_glyphs(fixtures::font_sheet()), 0, 0, ground_model::black).mean_or_ground,
              (colour{1, 0, 0}));
}

TEST(Matcher, GlyphWithoutInkHasBlackInkMean) {
    // Every candidate is all ink but 200, which has none and so predicts black everywhere. A
    // cell black but for one white pixel has the mean (1, 1, 1): painted in it, the cell is off
    // by 127·1 + 439 = 566, while black everywhere is off by 441 at the white pixel alone. The
    // inkless 200 wins, with black as its ink mean.
    picture sheet = fixtures::blank(256, 128, 0xFFFFFF);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 8; ++i) sheet.pixels[(96 + j) * 256 + (200 % 32) * 8 + i] = 0;
    const glyph_set glyphs = read_glyphs(sheet);
    ASSERT_EQ(glyphs.ink_count[200 - first_glyph], 0);
    picture cell = fixtures::blank(8, 16);
    cell.pixels[5 * 8 + 3] = 0xFFFFFF;
    const cell_result r = match_cell(cell, glyphs, 0, 0, ground_model::black);
    EXPECT_EQ(r.code, 200);
    EXPECT_EQ(r.ink, (colour{0, 0, 0}));
    EXPECT_EQ(r.mean_or_ground, (colour{1, 1, 1}));
}

TEST(Matcher, BestGroundFitsBothColours) {
    const picture font = fixtures::font_sheet();
    const picture all_ink = fixtures::blank(256, 128, 0xFFFFFF), no_ink = fixtures::blank(256, 128);
    constexpr std::uint32_t a = 0x1F8A40, b = 0xC80514;
    // Cells by rule: which colour each pixel (column i, row j) takes.
    struct row {
        const char* name;
        const picture& sheet;
        std::uint32_t (*cell)(int i, int j);
        int code;
        colour ground, ink;
    } table[] = {
        // One flat colour: every candidate fits exactly; the full block in that colour.
        {"flat", font, [](int, int) { return a; }, 219, {31, 138, 64}, {31, 138, 64}},
        {"black", font, [](int, int) { return 0u; }, 219, {0, 0, 0}, {0, 0, 0}},
        // Halves: the left half block fits exactly, as does the right half with the colours
        // swapped; the lower code wins.
        {"white left", font, [](int i, int) { return i < 4 ? 0xFFFFFFu : 0u; }, 221, {0, 0, 0}, {255, 255, 255}},
        {"white right", font, [](int i, int) { return i < 4 ? 0u : 0xFFFFFFu; }, 221, {255, 255, 255}, {0, 0, 0}},
        // Rows 0-6 are the upper half block, rows 7-15 the lower: the lower code 220 wins.
        {"rows", font, [](int, int j) { return j < 7 ? a : b; }, 220, {31, 138, 64}, {200, 5, 20}},
        // The light shade's own shape.
        {"shade",
         font,
         [](int i, int j) { return reference::ink_at(fixtures::font_sheet(), 176, i, j) ? b : a; },
         176,
         {31, 138, 64},
         {200, 5, 20}},
        // Sheets without a glyph of two parts: every candidate paints the truncated mean of the
        // cell, (15.5, 10, 142.5), everywhere.
        {"all ink",
         all_ink,
         [](int, int j) { return j < 8 ? 0x0A141Eu : 0x1500FFu; },
         219,
         {15, 10, 142},
         {15, 10, 142}},
        {"no ink", no_ink, [](int, int j) { return j < 8 ? 0x0A141Eu : 0x1500FFu; }, 219, {15, 10, 142}, {15, 10, 142}},
    };
    for (const auto& t : table) {
        picture cell = fixtures::blank(8, 16);
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 8; ++i) cell.pixels[j * 8 + i] = t.cell(i, j);
        const cell_result want{t.code, t.ground, t.ink};
        for (vector_unit unit : {vector_unit::sse2, vector_unit::avx2}) {
            if (!vector_unit_available(unit)) continue;
            EXPECT_EQ(match_block(fetch_cell(cell, 0, 0), read_glyphs(t.sheet), ground_model::best, unit), want)
                << t.name;
        }
        EXPECT_EQ(reference::match(cell, t.sheet, 0, 0, ground_model::best), want) << t.name;
    }
}

TEST(Matcher, BestGroundPrefersAFlatPaintingThatTies) {
    // Candidate 176 has one ink pixel, the others are all ink. Red only: 12 at the ink pixel, 1
    // at 124 pixels, 0 at 3. 176 paints 12 and, for the truncated 124/127, 0: off by 124·1² = 124.
    // The others paint the truncated 136/128 = 1 everywhere: off by 11² + 3·1² = 124 too. The
    // lower code does not win this tie: the flat painting does, as the full block.
    picture sheet = fixtures::blank(256, 128, 0xFFFFFF);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 8; ++i) sheet.pixels[(80 + j) * 256 + (176 % 32) * 8 + i] = i + j == 0 ? 0xFFFFFF : 0;
    picture cell = fixtures::blank(8, 16, 0x010000);
    cell.pixels[0] = 0x0C0000;
    cell.pixels[20] = cell.pixels[77] = cell.pixels[127] = 0;
    const glyph_set glyphs = read_glyphs(sheet);
    const cell_result want{219, {1, 0, 0}, {1, 0, 0}};
    EXPECT_EQ(match_cell(cell, glyphs, 0, 0, ground_model::best), want);
    EXPECT_EQ(reference::match(cell, sheet, 0, 0, ground_model::best), want);
    // One zero more and 176 is strictly better: 123 against 125.
    cell.pixels[50] = 0;
    EXPECT_EQ(match_cell(cell, glyphs, 0, 0, ground_model::best), (cell_result{176, {0, 0, 0}, {12, 0, 0}}));
}

// --- Matching in the colours of a palette ---------------------------------------------------

namespace {

// The VGA palette and xterm's 240 colours (codes 16..255), written out from their definitions.
std::vector<colour> vga_colours() {
    return {{0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},  {170, 0, 0},     {170, 0, 170},
            {170, 85, 0},    {170, 170, 170}, {85, 85, 85},    {85, 85, 255},  {85, 255, 85},   {85, 255, 255},
            {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};
}
std::vector<colour> xterm_colours() {
    const int level[6] = {0, 95, 135, 175, 215, 255};
    std::vector<colour> out;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) out.push_back({level[r], level[g], level[b]});
    for (int k = 0; k < 24; ++k) out.push_back({8 + 10 * k, 8 + 10 * k, 8 + 10 * k});
    return out;
}

// The colours tried for a part of n pixels summing to `sum`: all of a listed palette's first
// `count`; of xterm's, for each component the levels at or just below and just above the part's
// mean, and the grey steps at or below and just above the mean of its components.
std::vector<int> tried_colours(bool xterm, const std::array<int, 3>& sum, int n, int count) {
    std::vector<int> out;
    if (!xterm) {
        for (int i = 0; i < count; ++i) out.push_back(i);
        return out;
    }
    const int level[6] = {0, 95, 135, 175, 215, 255};
    std::vector<int> per[3];
    for (int ch = 0; ch < 3; ++ch) {
        const double mean = static_cast<double>(sum[ch]) / n;
        for (int l = 0; l < 6; ++l) {
            const bool below = level[l] <= mean && (l == 5 || level[l + 1] > mean);
            const bool above = level[l] > mean && (l == 0 || level[l - 1] < mean);
            if (below || above) per[ch].push_back(l);
        }
    }
    for (int r : per[0])
        for (int g : per[1])
            for (int b : per[2]) out.push_back(36 * r + 6 * g + b);
    const double grey = static_cast<double>(sum[0] + sum[1] + sum[2]) / (3.0 * n);
    for (int k = 0; k < 24; ++k) {
        const int v = 8 + 10 * k;
        const bool below = (v <= grey || k == 0) && (k == 23 || 8 + 10 * (k + 1) > grey);
        const bool above = v > grey && k > 0 && 8 + 10 * (k - 1) < grey;
        if (below || above) out.push_back(216 + k);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The plain model: for every candidate glyph every pair of the colours tried, the painted cell's
// error summed pixel by pixel; ties to the lower code, ink index and ground index.
cell_result palette_reference(const picture& input, const picture& sheet, int x, int y, ground_model ground,
                              const cell_palette& palette) {
    const std::vector<colour>& colours = palette.colours;
    const bool xterm = palette.layout == cell_palette::kind::xterm;
    const int grounds = xterm ? static_cast<int>(colours.size()) : palette.grounds;
    auto part_error = [&](int code, bool ink_part, const colour& c) {
        long long e = 0;
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 8; ++i)
                if (reference::ink_at(sheet, code, i, j) == ink_part) {
                    const colour p = reference::get(input, x + i, y + j);
                    e += (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b);
                }
        return e;
    };
    auto part_sum = [&](int code, bool ink_part) {
        std::array<int, 3> s{0, 0, 0};
        int n = 0;
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 8; ++i)
                if (code == 0 || reference::ink_at(sheet, code, i, j) == ink_part) {
                    const colour p = reference::get(input, x + i, y + j);
                    s[0] += p.r, s[1] += p.g, s[2] += p.b, ++n;
                }
        return std::make_pair(s, n);
    };
    // The ground for the black and mean models: black, or the ground nearest to the whole cell,
    // searched in full.
    const auto [T, all] = part_sum(0, true);
    int cell_ground = 0;
    for (int i = 1; i < grounds; ++i)
        if (part_error(176, true, colours[i]) + part_error(176, false, colours[i]) <
            part_error(176, true, colours[cell_ground]) + part_error(176, false, colours[cell_ground]))
            cell_ground = i;
    long long best_error = -1;
    cell_result best;
    colour best_back;
    for (int code = 176; code <= 223; ++code) {
        const auto [S, n] = part_sum(code, true);
        const auto [R, m] = part_sum(code, false);
        std::vector<int> backs = {ground == ground_model::black ? palette.black : cell_ground};
        if (ground == ground_model::best && m > 0) backs = tried_colours(xterm, R, m, grounds);
        const std::vector<int> inks = n > 0 ? tried_colours(xterm, S, n, static_cast<int>(colours.size())) : backs;
        for (int ink : inks)
            for (int back : backs) {
                const colour a = colours[ink], b = colours[back];
                const long long sse = part_error(code, true, a) + part_error(code, false, b);
                const long long P[3] = {1LL * n * a.r + 1LL * m * b.r, 1LL * n * a.g + 1LL * m * b.g,
                                        1LL * n * a.b + 1LL * m * b.b};
                long long mean_term = 0;
                for (int ch = 0; ch < 3; ++ch) mean_term += (T[ch] - P[ch]) * (T[ch] - P[ch]);
                const long long e = 128 * sse + palette.mean_weight * mean_term;
                if (best_error < 0 || e < best_error) {
                    best_error = e;
                    best = {code, ground == ground_model::best ? b : colours[cell_ground], a};
                    best_back = b;
                }
            }
    }
    if (best.ink == best_back) best.code = 219;
    return best;
}

// Cells painted in a palette's own colours: a glyph's shape in two of them, or one flat, so that
// errors of nought and equal errors of several glyphs and pairs are common.
picture cells_in_colours(const picture& sheet, const std::vector<colour>& colours, int columns, int rows, unsigned seed) {
    std::mt19937 rng(seed);
    picture p = fixtures::blank(columns * 8, rows * 16);
    auto packed = [](const colour& c) { return static_cast<std::uint32_t>(c.r << 16 | c.g << 8 | c.b); };
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < columns; ++cx) {
            const colour a = colours[rng() % colours.size()], b = colours[rng() % colours.size()];
            const int code = 176 + static_cast<int>(rng() % 48);
            const bool flat = rng() % 4 == 0;
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 8; ++i)
                    p.pixels[(cy * 16 + j) * p.width + cx * 8 + i] =
                        packed(!flat && reference::ink_at(sheet, code, i, j) ? a : b);
        }
    return p;
}

// Cells whose two parts have their means on xterm's levels and grey steps, halfway between two
// of them, or just off them: a glyph's shape in two colours of such components (one in three a
// grey step v as (v − d, v, v + d)), each part's pixels either moved up and down in pairs by the
// same amount, so that its mean stays, or raised by 0 and 1 in turn, so that its mean lies half
// a unit above. One level or one grey step is then tried for a part, or two that fit it equally.
picture cells_on_levels(const picture& sheet, int columns, int rows, unsigned seed) {
    static const int values[] = {0, 95, 135, 175, 215, 255, 8, 18, 98, 238, 47, 115, 155, 195, 235, 13, 96, 233, 1, 254};
    std::mt19937 rng(seed);
    auto any = [&](int below) { return static_cast<int>(rng() % static_cast<unsigned>(below)); };
    auto pick = [&] {
        if (any(3) == 0) {
            const int v = 8 + 10 * any(24), d = any(2) == 0 ? 0 : any(std::min(v, 255 - v) + 1);
            return std::array<int, 3>{v - d, v, v + d};
        }
        return std::array<int, 3>{values[any(20)], values[any(20)], values[any(20)]};
    };
    picture p = fixtures::blank(columns * 8, rows * 16);
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < columns; ++cx) {
            const int code = 176 + any(48), mode = any(3);
            const std::array<int, 3> part_colour[2] = {pick(), pick()};  // ground, ink
            int count[2] = {0, 0}, seen[2] = {0, 0};
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 8; ++i) ++count[reference::ink_at(sheet, code, i, j)];
            std::array<int, 3> spread[2];
            for (int part = 0; part < 2; ++part)
                for (int ch = 0; ch < 3; ++ch) {
                    const int c = part_colour[part][static_cast<std::size_t>(ch)];
                    spread[part][static_cast<std::size_t>(ch)] = mode == 1 ? any(std::min(c, 255 - c) + 1) : 0;
                }
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 8; ++i) {
                    const int part = reference::ink_at(sheet, code, i, j), n = seen[part]++;
                    std::uint32_t v = 0;
                    for (int ch = 0; ch < 3; ++ch) {
                        int c = part_colour[part][static_cast<std::size_t>(ch)];
                        if (mode == 1 && n + 1 - n % 2 < count[part])  // paired: +d, then −d
                            c += n % 2 == 0 ? spread[part][static_cast<std::size_t>(ch)] : -spread[part][static_cast<std::size_t>(ch)];
                        if (mode == 2) c = std::min(c + n % 2, 255);
                        v = v << 8 | static_cast<std::uint32_t>(c);
                    }
                    p.pixels[(cy * 16 + j) * p.width + cx * 8 + i] = v;
                }
        }
    return p;
}

}  // namespace

// Every cell of `input` matched by every instruction set this processor has, against the plain
// model; `what` names the case in a failure.
void agrees_with_reference(const picture& input, const picture& sheet, const glyph_set& glyphs, ground_model ground,
                           const cell_palette& palette, const palette_tables& tables, const std::string& what) {
    for (int y = 0; y < input.height; y += 16)
        for (int x = 0; x < input.width; x += 8) {
            const cell_result want = palette_reference(input, sheet, x, y, ground, palette);
            for (vector_unit unit : {vector_unit::sse2, vector_unit::avx2, vector_unit::avx512}) {
                if (!vector_unit_available(unit)) continue;
                ASSERT_EQ(match_block_in_palette(fetch_cell(input, x, y), glyphs, ground, tables, unit), want)
                    << what << ", " << ground_name(ground) << ", unit " << static_cast<int>(unit) << ", cell at " << x
                    << "," << y;
            }
        }
}

// The palette matcher against the plain model: generated cells and cells in the palette's own
// colours, several sheets (one with a glyph without ink and a repeated one), every ground model,
// every instruction set this processor has; the 16 colours with 16 grounds and with 8, weights of
// the mean term from 0 to the largest, a palette of a picture's own with repeated colours and
// black not first, a palette of 5, and xterm's 240.
TEST(PaletteMatcher, AgreesWithReferenceOnGeneratedCells) {
    std::vector<colour> own = {{12, 200, 31},  {250, 250, 249}, {90, 40, 0},   {0, 0, 0},     {12, 200, 31},  {4, 4, 8},
                               {128, 128, 128}, {200, 16, 180}, {60, 60, 200}, {0, 0, 0},     {255, 128, 0},  {33, 99, 66},
                               {170, 170, 171}, {1, 2, 3},      {240, 220, 100}, {90, 40, 0}};
    const struct {
        const char* name;
        cell_palette palette;
    } palettes[] = {
        {"16, iCE", {cell_palette::kind::listed, vga_colours(), 16, 0, 1}},
        {"16, 8 grounds", {cell_palette::kind::listed, vga_colours(), 8, 0, 4}},
        {"16, no mean term", {cell_palette::kind::listed, vga_colours(), 16, 0, 0}},
        {"16, weight 64", {cell_palette::kind::listed, vga_colours(), 16, 0, 64}},
        {"a picture's own 16", {cell_palette::kind::listed, own, 16, 3, 2}},
        {"5 colours, 3 grounds", {cell_palette::kind::listed, {{0, 0, 0}, {200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 240}}, 3, 0, 2}},
        {"256", {cell_palette::kind::xterm, xterm_colours(), 240, 0, 1}},
        {"256, weight 3", {cell_palette::kind::xterm, xterm_colours(), 240, 0, 3}},
    };
    unsigned seed = 100;
    for (const auto& sc : sheets()) {
        const glyph_set glyphs = read_glyphs(sc.sheet);
        for (const auto& p : palettes) {
            const palette_tables tables(p.palette);
            for (ground_model ground : grounds)
                for (const picture& input : {generated_cells(sc.sheet, 8, 4, seed), cells_in_colours(sc.sheet, p.palette.colours, 8, 3, seed)}) {
                    ++seed;
                    ASSERT_NO_FATAL_FAILURE(agrees_with_reference(input, sc.sheet, glyphs, ground, p.palette, tables,
                                                                  std::string(sc.name) + ", " + p.name));
                }
        }
    }
}

// xterm's palette against the plain model on cells whose parts' means sit on its levels and grey
// steps, halfway between two, or just off them (cells_on_levels), and on cells in its colours:
// every sheet, and sheets whose glyphs are all ink or have none (so that such a glyph wins), weights
// 0 (where equal errors of different pairs are common), 1 and 3, every ground model and
// instruction set.
TEST(PaletteMatcher, XtermAgreesWithReferenceOnCellsOnItsLevels) {
    std::vector<sheet_case> cases = sheets();
    cases.push_back({"all ink", fixtures::blank(256, 128, 0xFFFFFF)});
    cases.push_back({"no ink", fixtures::blank(256, 128)});
    unsigned seed = 300;
    for (const auto& sc : cases) {
        const glyph_set glyphs = read_glyphs(sc.sheet);
        for (int weight : {0, 1, 3}) {
            const cell_palette palette{cell_palette::kind::xterm, xterm_colours(), 240, 0, weight};
            const palette_tables tables(palette);
            for (ground_model ground : grounds)
                for (const picture& input : {cells_on_levels(sc.sheet, 8, 4, seed), cells_in_colours(sc.sheet, palette.colours, 8, 3, seed)}) {
                    ++seed;
                    ASSERT_NO_FATAL_FAILURE(agrees_with_reference(input, sc.sheet, glyphs, ground, palette, tables,
                                                                  std::string(sc.name) + ", weight " + std::to_string(weight)));
                }
        }
    }
}

// The levels and grey steps tried around a part's mean, as the lanes of each build find them in
// doubles, against whole-number comparisons: every part size and every sum.
TEST(PaletteMatcher, XtermLevelsInLanesForEverySum) {
    const int level[6] = {0, 95, 135, 175, 215, 255};
    for (vector_unit unit : {vector_unit::sse2, vector_unit::avx2, vector_unit::avx512}) {
        if (!vector_unit_available(unit)) continue;
        for (int n = 1; n <= 128; ++n) {
            for (int sum = 0; sum <= 255 * n; ++sum) {
                int low = 0;
                while (low < 5 && level[low + 1] * n <= sum) ++low;
                const int high = level[low] * n == sum || low == 5 ? low : low + 1;
                const levels_found found = xterm_levels_in_lanes(sum, n, unit);
                ASSERT_TRUE(found.low == level[low] && found.high == level[high])
                    << "unit " << static_cast<int>(unit) << ", " << sum << " / " << n << ": " << found.low << ", " << found.high;
            }
            for (int total = 0; total <= 3 * 255 * n; ++total) {
                int low = 0;
                while (low < 23 && 3 * n * (8 + 10 * (low + 1)) <= total) ++low;
                const int high = low < 23 && 3 * n * (8 + 10 * low) < total ? low + 1 : low;
                const levels_found found = xterm_greys_in_lanes(total, n, unit);
                ASSERT_TRUE(found.low == 8 + 10 * low && found.high == 8 + 10 * high)
                    << "unit " << static_cast<int>(unit) << ", " << total << " / 3·" << n << ": " << found.low << ", " << found.high;
            }
        }
    }
}

// Cells where the first glyph's flat painting in the cell's ground and a pair of the same glyph
// with a lower ink reach the same error (an exact tie under the mean ground: the lower ink must
// win), in a palette of 5 colours on the sheet smaller than 256×112.
TEST(PaletteMatcher, TiesWithAFlatPaintingKeepTheLowerInk) {
    const std::vector<sheet_case> all = sheets();
    const sheet_case& small = all[3];
    ASSERT_STREQ(small.name, "small");
    const glyph_set glyphs = read_glyphs(small.sheet);
    const cell_palette palette{cell_palette::kind::listed, {{0, 0, 0}, {200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {240, 240, 240}}, 3, 0, 2};
    const palette_tables tables(palette);
    const picture input = cells_in_colours(small.sheet, palette.colours, 8, 3, 6);
    const cell_result want = palette_reference(input, small.sheet, 24, 16, ground_model::mean, palette);
    EXPECT_EQ(want.code, 176);  // not the flat full block
    for (ground_model ground : grounds)
        ASSERT_NO_FATAL_FAILURE(agrees_with_reference(input, small.sheet, glyphs, ground, palette, tables, "small"));
}

// The nearest colour of xterm's palette, found by its layout, against a search of all 240, for
// means of every part size.
TEST(PaletteMatcher, XtermNearestByLayoutIsTheNearest) {
    const cell_palette palette{cell_palette::kind::xterm, xterm_colours(), 240, 0, 0};
    std::mt19937 rng(9);
    for (int trial = 0; trial < 20000; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 128);
        const int grey = static_cast<int>(rng() % (255 * n + 1));
        std::array<int, 3> sum;
        for (int ch = 0; ch < 3; ++ch)
            sum[ch] = trial % 3 == 0 ? grey + static_cast<int>(rng() % 3) : static_cast<int>(rng() % (255 * n + 1));
        for (auto& s : sum) s = std::min(s, 255 * n);
        int best = 0;
        long long best_d = -1;
        for (int i = 0; i < 240; ++i) {
            const colour c = palette.colours[i];
            const long long dr = sum[0] - 1LL * n * c.r, dg = sum[1] - 1LL * n * c.g, db = sum[2] - 1LL * n * c.b;
            const long long d = dr * dr + dg * dg + db * db;
            if (best_d < 0 || d < best_d) best_d = d, best = i;
        }
        ASSERT_EQ(nearest_in_xterm(palette, sum, n), best) << sum[0] << "," << sum[1] << "," << sum[2] << " / " << n;
    }
}
