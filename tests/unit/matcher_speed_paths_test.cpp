// The matcher is compiled once per instruction set and normally runs the widest the processor
// has. Each build is checked here against the plain reference model, on cells and glyph sheets
// chosen to reach every shortcut: many classes of pixels, repeated and empty glyphs, candidates
// ruled out before or while they are measured, and ties between candidates met out of code order.

#include "fixtures.h"
#include "reference.h"

#include <gtest/gtest.h>

#include <random>

using namespace blockweave;

namespace blockweave {
void PrintTo(vector_unit unit, std::ostream* out) { *out << (unit == vector_unit::avx2 ? "avx2" : "sse2"); }
}  // namespace blockweave

namespace {

const ground_model grounds[] = {ground_model::black, ground_model::mean, ground_model::best};
// Cells of several kinds, one kind per cell. Components of only 0 and 1 make many candidates
// tie, so the lowest code must win even when a higher code was measured first; sparse steps
// above a colour make flat paintings tie with others under the best ground. The noise has stray
// bits above the colour, which every reader of a picture ignores.
picture mixed_cells(int columns, int rows, unsigned seed) {
    std::mt19937 rng(seed);
    picture p = fixtures::blank(columns * cell_width, rows * cell_height);
    for (int cy = 0; cy < rows; ++cy)
        for (int cx = 0; cx < columns; ++cx) {
            const int kind = static_cast<int>(rng() % 6);
            const std::uint32_t a = rng() & 0xFFFFFF, b = rng() & 0xFFFFFF;
            for (int j = 0; j < cell_height; ++j)
                for (int i = 0; i < cell_width; ++i) {
                    std::uint32_t v = 0;
                    switch (kind) {
                        case 0: v = rng(); break;                                             // noise, stray top bits
                        case 1: v = rng() & 0x010101; break;                                  // ties
                        case 2: v = rng() % 3 == 0 ? a : b; break;                            // two colours
                        case 3: v = (j < 8) == (i < 4) ? a : b; break;                        // blocks
                        case 4: v = (a & 0x7F7F7F) + (rng() % 4 == 0 ? 0x040404 : 0); break;  // steps
                        default: v = (a & 0xFCFCFC) + (rng() & 0x030303); break;              // nearly flat
                    }
                    p.pixels[(cy * cell_height + j) * p.width + cx * cell_width + i] = v;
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
    // Random ink: nearly every pixel is its own class; glyph 190 has no ink and 205 repeats 180.
    {
        std::mt19937 rng(11);
        picture s = fixtures::blank(256, 128);
        for (auto& v : s.pixels) v = rng() % 2 ? 0xFFFFFF : 0;
        auto glyph_pixel = [&](int code, int i, int j) -> std::uint32_t& {
            return s.pixels[(code / 32 * 16 + j) * 256 + code % 32 * 8 + i];
        };
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 8; ++i) {
                glyph_pixel(190, i, j) = 0;
                glyph_pixel(205, i, j) = glyph_pixel(180, i, j);
            }
        out.push_back({"random", std::move(s)});
    }
    // Sparse ink, one to three pixels a glyph: most candidates are ruled out by their ground.
    {
        std::mt19937 rng(12);
        picture s = fixtures::blank(256, 128);
        for (int code = first_glyph; code <= last_glyph; ++code)
            for (int n = 0; n < 1 + code % 3; ++n)
                s.pixels[(code / 32 * 16 + rng() % 16) * 256 + code % 32 * 8 + rng() % 8] = 0xFFFFFF;
        out.push_back({"sparse", std::move(s)});
    }
    return out;
}

class MatcherBuild : public ::testing::TestWithParam<vector_unit> {};

TEST_P(MatcherBuild, AgreesWithReference) {
    const vector_unit unit = GetParam();
    if (!vector_unit_available(unit)) GTEST_SKIP() << "this processor cannot run this build";
    unsigned seed = 100;
    for (const auto& sc : sheets()) {
        const glyph_set glyphs = read_glyphs(sc.sheet);
        for (ground_model ground : grounds) {
            const picture input = mixed_cells(30, 8, seed++);
            for (int y = 0; y < input.height; y += cell_height)
                for (int x = 0; x < input.width; x += cell_width)
                    ASSERT_EQ(match_block(fetch_cell(input, x, y), glyphs, ground, unit),
                              reference::match(input, sc.sheet, x, y, ground))
                        << sc.name << " " << ground_name(ground) << " cell at " << x << "," << y;
        }
    }
}

TEST_P(MatcherBuild, AgreesWithReferenceOnPictures) {
    // Whole cells of a photo-like picture and of noise, and cells across the picture's edge.
    const vector_unit unit = GetParam();
    if (!vector_unit_available(unit)) GTEST_SKIP() << "this processor cannot run this build";
    const picture sheet = fixtures::font_sheet();
    const glyph_set glyphs = read_glyphs(sheet);
    for (const picture& input :
         {fixtures::photo_like(160, 96, 5), fixtures::noise(160, 96, 6), fixtures::photo_like(61, 37, 7)})
        for (ground_model ground : grounds)
            for (int y = 0; y < 96; y += cell_height)
                for (int x = 0; x < 160; x += cell_width)
                    ASSERT_EQ(match_block(fetch_cell(input, x, y), glyphs, ground, unit),
                              reference::match(input, sheet, x, y, ground))
                        << input.width << "×" << input.height << " " << ground_name(ground) << " cell at " << x << ","
                        << y;
}

INSTANTIATE_TEST_SUITE_P(EachInstructionSet, MatcherBuild, ::testing::Values(vector_unit::sse2, vector_unit::avx2),
                         [](const ::testing::TestParamInfo<vector_unit>& info) {
                             return info.param == vector_unit::avx2 ? "avx2" : "sse2";
                         });

}  // namespace
