/*
 * Maps 24-bit colours to the nearest entry of a smaller palette. Each palette is converted to
 * CIELAB once, on first use, and kept for later searches; nearest converts the wanted colour the
 * same way and scans all entries. The public functions return either the entry's code, for writing
 * escapes, or its colour, for reducing whole cells.
 */
#include "palette.h"

#include <cmath>
#include <string>

namespace blockweave {

namespace {

constexpr int cube_levels[6] = {0, 95, 135, 175, 215, 255};

// A colour in CIELAB (L* 0..100).
struct cielab {
    double l = 0, a = 0, b = 0;
};
cielab to_cielab(const colour& c);

// A palette in CIELAB, single precision, for the search.
struct lab_palette {
    int first_code = 0;
    std::vector<std::array<float, 3>> entries;
};

// Entries are stored in code order, so a code is first_code plus the index; nearest relies on this
// to turn its index back into a code.
lab_palette make_palette(int first_code, int count, colour (*entry)(int)) {
    lab_palette p;
    p.first_code = first_code;
    for (int code = first_code; code < first_code + count; ++code) {
        const cielab lab = to_cielab(entry(code));
        p.entries.push_back({static_cast<float>(lab.l), static_cast<float>(lab.a), static_cast<float>(lab.b)});
    }
    return p;
}

const lab_palette& xterm_lab() {
    static const lab_palette p = make_palette(16, 240, xterm_colour);
    return p;
}

const lab_palette& vga_lab() {
    static const lab_palette p = make_palette(0, 16, [](int code) { return vga_palette[code]; });
    return p;
}

int nearest(const lab_palette& palette, const colour& c) {
    const cielab lab = to_cielab(c);
    const float l = static_cast<float>(lab.l), a = static_cast<float>(lab.a), b = static_cast<float>(lab.b);
    int best = 0;
    float best_distance = 1e30f;
    for (std::size_t i = 0; i < palette.entries.size(); ++i) {
        const auto& e = palette.entries[i];
        const float dl = e[0] - l, da = e[1] - a, db = e[2] - b;
        const float d = dl * dl + da * da + db * db;
        // Squared distances order the entries as the distances would, so no root is taken. The
        // strict comparison keeps the first, lowest code on a tie.
        if (d < best_distance) best_distance = d, best = static_cast<int>(i);
    }
    return palette.first_code + best;
}

// sRGB component 0..255 to linear light 0..1.
const std::array<double, 256>& linear_table() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            // The sRGB curve is a straight line near black and a power above it: component 10
            // (0.0392) takes the line, 11 (0.0431) the power.
            t[v] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        }
        return t;
    }();
    return table;
}

cielab to_cielab(const colour& c) {
    const auto& linear = linear_table();
    // The mask keeps the index inside the 256-entry table for any component value.
    const double r = linear[c.r & 0xFF], g = linear[c.g & 0xFF], b = linear[c.b & 0xFF];
    // Linear sRGB to XYZ, relative to the D65 white.
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    // No divisor here, unlike x and z: the white's Y is 1, and these factors add up to it.
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    // The cube root is replaced by a line near zero, where it would be too steep. Both pieces give
    // 6/29 at the threshold 216/24389, so there is no jump.
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    const double fx = f(x), fy = f(y), fz = f(z);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

}  // namespace

// In the code, bit 0 is red, bit 1 green, bit 2 blue and bit 3 bright. This is the order of the
// ESC[30..37m colours, so the 16-colour writer uses codes from here directly; reordering entries
// would change its output.
const std::array<colour, 16> vga_palette = {{
    {0, 0, 0},
    {170, 0, 0},
    {0, 170, 0},
    {170, 85, 0},
    {0, 0, 170},
    {170, 0, 170},
    {0, 170, 170},
    {170, 170, 170},
    {85, 85, 85},
    {255, 85, 85},
    {85, 255, 85},
    {255, 255, 85},
    {85, 85, 255},
    {255, 85, 255},
    {85, 255, 255},
    {255, 255, 255},
}};

colour xterm_colour(int code) {
    if (code >= 232) {
        const int grey = 8 + 10 * (code - 232);
        return {grey, grey, grey};
    }
    // The cube index holds red, green and blue as base-6 digits: code 208 gives 192 = 5·36 + 2·6 +
    // 0, hence {255, 135, 0}. Codes below 16 would make the index negative.
    const int i = code - 16;
    return {cube_levels[i / 36], cube_levels[i / 6 % 6], cube_levels[i % 6]};
}

int nearest_xterm256(const colour& c) { return nearest(xterm_lab(), c); }
int nearest_ansi16(const colour& c) { return nearest(vga_lab(), c); }

colour reduce_colour(const colour& c, colour_depth depth) {
    switch (depth) {
        case colour_depth::xterm256: return xterm_colour(nearest_xterm256(c));
        case colour_depth::ansi16: return vga_palette[nearest_ansi16(c)];
        case colour_depth::truecolor: break;
    }
    return c;
}

std::vector<cell_result> reduce_cells(const std::vector<cell_result>& cells, colour_depth depth) {
    std::vector<cell_result> out = cells;
    for (auto& cell : out) {
        cell.mean_or_ground = reduce_colour(cell.mean_or_ground, depth);
        cell.ink = reduce_colour(cell.ink, depth);
    }
    return out;
}

colour_depth terminal_depth(const char* colorterm) {
    // A null pointer becomes an empty string first, since a std::string must not be built from
    // null; it then falls to 256 colours. The match is exact, case included.
    const std::string term = colorterm != nullptr ? colorterm : "";
    return term == "truecolor" || term == "24bit" ? colour_depth::truecolor : colour_depth::xterm256;
}

std::optional<colour_depth> parse_colour_depth(const std::string& name) {
    if (name == "truecolor") return colour_depth::truecolor;
    if (name == "256") return colour_depth::xterm256;
    if (name == "16") return colour_depth::ansi16;
    return std::nullopt;
}

}  // namespace blockweave
