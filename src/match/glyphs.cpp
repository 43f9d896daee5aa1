/*
 * Turns the picture of a glyph sheet into lookup tables. Masks are read first, and the ink counts,
 * runs, repeats and pixel classes are all derived from them; two further functions pack ink into
 * rows of bits.
 */
#include "glyphs.h"

#include <algorithm>

namespace blockweave {

glyph_set read_glyphs(const picture& sheet) {
    glyph_set set;
    for (int k = 0; k < glyph_count; ++k) {
        const int code = first_glyph + k;
        // With 32 glyphs per row, code 176 is column 16 of row 5, so its corner is (128, 80).
        const int gx = code % sheet_columns * cell_width;
        const int gy = code / sheet_columns * cell_height;
        auto& mask = set.mask[k];
        for (int j = 0; j < cell_height; ++j)
            for (int i = 0; i < cell_width; ++i) mask[pixel_index(i, j)] = is_ink(sheet.at(gx + i, gy + j)) ? -1 : 0;

        set.ink_count[k] = static_cast<int>(std::count(mask.begin(), mask.end(), -1));
        for (int run = 0; run < run_count; ++run) {
            const auto first = mask.begin() + run * run_length;
            if (std::any_of(first, first + run_length, [](std::int32_t m) { return m != 0; }))
                set.ink_runs[k][set.ink_run_count[k]++] = static_cast<std::uint8_t>(run);
        }
        // Only lower candidates are compared, as their masks are already complete.
        for (int e = 0; e < k; ++e)
            if (set.mask[e] == mask) set.repeats_earlier[k] = true;
    }

    // Classes: pixels with the same lanes, listed in order of each class's first pixel.
    std::array<std::array<std::uint16_t, glyph_count>, cell_pixels> lanes{};
    for (int p = 0; p < cell_pixels; ++p)
        for (int k = 0; k < glyph_count; ++k) lanes[p][k] = set.mask[k][p] != 0 ? 0xFFFF : 0;
    for (int p = 0; p < cell_pixels; ++p) {
        // A pixel whose lanes occurred earlier was already listed with that class. For the same
        // reason the inner loop can start at p.
        if (std::find(lanes.begin(), lanes.begin() + p, lanes[p]) != lanes.begin() + p) continue;
        const int c = set.class_count++;
        set.class_lanes[c] = lanes[p];
        // The end of class c doubles as its write position, moving on with each pixel stored:
        // classes of 5 and 3 pixels leave starts of 0, 5 and 8.
        set.class_start[c + 1] = set.class_start[c];
        for (int q = p; q < cell_pixels; ++q)
            if (lanes[q] == lanes[p]) set.class_pixels[set.class_start[c + 1]++] = static_cast<std::uint8_t>(q);
    }
    return set;
}

// The leftmost pixel takes the highest bit, so ink in columns 0 and 7 gives 0x81.
glyph_bitmaps ink_bitmaps(const glyph_set& glyphs) {
    glyph_bitmaps out{};
    for (int k = 0; k < glyph_count; ++k)
        for (int j = 0; j < cell_height; ++j)
            for (int i = 0; i < cell_width; ++i)
                if (glyphs.ink(first_glyph + k, i, j)) out[k][j] = static_cast<std::uint8_t>(out[k][j] | 0x80 >> i);
    return out;
}

// Reads the sheet itself, since a glyph_set holds only the 48 candidates.
std::array<glyph_bitmap, 256> sheet_font_rows(const picture& sheet) {
    std::array<glyph_bitmap, 256> font{};
    for (int code = 0; code < 256; ++code) {
        const int gx = code % sheet_columns * cell_width, gy = code / sheet_columns * cell_height;
        for (int j = 0; j < cell_height; ++j)
            for (int i = 0; i < cell_width; ++i)
                if (is_ink(sheet.at(gx + i, gy + j)))
                    font[static_cast<std::size_t>(code)][static_cast<std::size_t>(j)] |= static_cast<std::uint8_t>(0x80 >> i);
    }
    return font;
}

}  // namespace blockweave
