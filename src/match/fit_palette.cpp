/*
 * Derives 16 colours in two stages. The first matches the picture in true colour, turns the result
 * into weighted samples and clusters them in floating point; the second snaps the centres and
 * refines them against the picture's own pixels. The array `out` links the rounds: each one
 * matches with it as the palette, then overwrites it. Under the black ground both stages leave
 * entry 0 out of their updates.
 */
#include "fit_palette.h"

#include "convert.h"
#include "palette_match.h"

#include <algorithm>
#include <vector>

namespace blockweave {

namespace {

// Serves as a sample, a cluster centre and a running sum. In a sum, r, g and b hold totals already
// multiplied by weight, so they must be divided by it to give a colour.
struct weighted {
    double r, g, b, weight;
};

double distance2(const weighted& a, const weighted& b) {
    return (a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b);
}

// Rounds to the nearest whole number and clamps before snapping, so `snap` is handed only 0 to
// 255: 99.6 becomes 100.
colour snapped(double r, double g, double b, component_snap snap) {
    auto one = [&](double v) { return snap(std::clamp(static_cast<int>(v + 0.5), 0, 255)); };
    return {one(r), one(g), one(b)};
}

}  // namespace

std::array<colour, 16> fit_palette(const picture& placed, const glyph_set& glyphs, ground_model ground, int mean_weight,
                                   component_snap snap, int rounds) {
    const bool black_fixed = ground == ground_model::black;
    // The colours true-colour art paints, weighted by their pixels.
    std::vector<weighted> samples;
    const std::vector<cell_result> cells = convert_grid(placed, glyphs, ground_model::best);
    for (const cell_result& cell : cells) {
        const int n = glyphs.ink_count[static_cast<std::size_t>(cell.code - first_glyph)];
        samples.push_back({double(cell.ink.r), double(cell.ink.g), double(cell.ink.b), double(n)});
        // A glyph that fills its cell shows no ground, so it adds one sample instead of two.
        if (n < cell_pixels)
            samples.push_back({double(cell.mean_or_ground.r), double(cell.mean_or_ground.g), double(cell.mean_or_ground.b),
                               double(cell_pixels - n)});
    }
    std::array<weighted, 16> centres{};
    int chosen = 0;
    // Taking this slot also makes the next test fail, so under the black ground the seeds spread
    // out from black and not from the most painted colour.
    if (black_fixed) centres[static_cast<std::size_t>(chosen++)] = {0, 0, 0, 0};
    if (!samples.empty() && chosen == 0)
        centres[static_cast<std::size_t>(chosen++)] =
            *std::max_element(samples.begin(), samples.end(), [](const weighted& a, const weighted& b) { return a.weight < b.weight; });
    // Seeds: each next the sample farthest (weighted) from the seeds so far.
    std::vector<double> nearest(samples.size(), 1e300);
    // Only the newest seed can lower a sample's nearest distance, so each pass compares with that
    // one alone. Squared distance times weight decides: 100 at weight 50 (5000) beats 400 at
    // weight 10 (4000). Since far_d starts at -1, a sample is chosen even when all products are 0,
    // and seeds then repeat.
    for (; chosen < 16; ++chosen) {
        std::size_t far = 0;
        double far_d = -1;
        for (std::size_t s = 0; s < samples.size(); ++s) {
            nearest[s] = std::min(nearest[s], distance2(samples[s], centres[static_cast<std::size_t>(chosen - 1)]));
            if (nearest[s] * samples[s].weight > far_d) far_d = nearest[s] * samples[s].weight, far = s;
        }
        centres[static_cast<std::size_t>(chosen)] = samples.empty() ? weighted{} : samples[far];
    }
    // k-means.
    for (int iteration = 0; iteration < 8 && !samples.empty(); ++iteration) {
        std::array<weighted, 16> sum{};
        for (const weighted& s : samples) {
            std::size_t best = 0;
            for (std::size_t c = 1; c < 16; ++c)
                if (distance2(s, centres[c]) < distance2(s, centres[best])) best = c;
            sum[best].r += s.r * s.weight, sum[best].g += s.g * s.weight, sum[best].b += s.b * s.weight;
            sum[best].weight += s.weight;
        }
        // A cluster that drew no samples keeps its centre, which also avoids dividing by zero.
        for (std::size_t c = black_fixed ? 1 : 0; c < 16; ++c)
            if (sum[c].weight > 0) centres[c] = {sum[c].r / sum[c].weight, sum[c].g / sum[c].weight, sum[c].b / sum[c].weight, 0};
    }
    std::array<colour, 16> out;
    // Snapping waits until the clustering is done, so that small moves of a centre are not rounded
    // away between iterations.
    for (std::size_t c = 0; c < 16; ++c) out[c] = snapped(centres[c].r, centres[c].g, centres[c].b, snap);

    // Rounds of matching in the palette and moving each colour to the mean of what it paints.
    for (int round = 0; round < rounds; ++round) {
        cell_palette palette{cell_palette::kind::listed, std::vector<colour>(out.begin(), out.end()), 16, 0, mean_weight};
        const std::vector<cell_result> matched = convert_grid(placed, glyphs, ground, {}, &palette);
        std::array<weighted, 16> sum{};
        const int columns = placed.width / cell_width;
        for (std::size_t i = 0; i < matched.size(); ++i) {
            const cell_result& cell = matched[i];
            // The index gives the place because cells come back in reading order: with 80 columns,
            // cell 165 is column 5, row 2, so its corner is (40, 32). A picture narrower than one
            // cell yields no cells, so the remainder is never taken by zero.
            const int x0 = static_cast<int>(i % static_cast<std::size_t>(columns)) * cell_width,
                      y0 = static_cast<int>(i / static_cast<std::size_t>(columns)) * cell_height;
            const colour back = ground == ground_model::black ? out[0] : cell.mean_or_ground;
            // Entries that became equal after snapping are credited to the first of them; the
            // later ones gather nothing and stay as they are. A colour not in the palette gives
            // index 16, and its pixels are skipped below.
            const std::size_t ink_index = static_cast<std::size_t>(std::find(out.begin(), out.end(), cell.ink) - out.begin());
            const std::size_t back_index = static_cast<std::size_t>(std::find(out.begin(), out.end(), back) - out.begin());
            for (int j = 0; j < cell_height; ++j)
                for (int x = 0; x < cell_width; ++x) {
                    const std::uint32_t p = placed.at(x0 + x, y0 + j);
                    const std::size_t k = glyphs.ink(cell.code, x, j) ? ink_index : back_index;
                    if (k >= 16) continue;
                    sum[k].r += p >> 16 & 0xFF, sum[k].g += p >> 8 & 0xFF, sum[k].b += p & 0xFF, sum[k].weight += 1;
                }
        }
        for (std::size_t c = black_fixed ? 1 : 0; c < 16; ++c)
            if (sum[c].weight > 0) out[c] = snapped(sum[c].r / sum[c].weight, sum[c].g / sum[c].weight, sum[c].b / sum[c].weight, snap);
    }
    return out;
}

}  // namespace blockweave
