// Matching the whole 80×25 grid of a 640×400 picture: our matcher against a plain reference that
// reads every pixel through the library's getpixel for every candidate and, for the black and
// mean grounds, takes a double square root per pixel, just as the algorithm is described.
//
// Each benchmark iteration matches all 2000 cells once, for a photo-like picture and for noise,
// over the three ground models. "matcher" is match_cell as the program calls it (the widest
// instruction set the processor has); "matcher_sse2" forces the build that any x86-64 runs.
// Before timing, each matcher's grid must agree cell for cell with the reference. At the end a
// summary prints the CPU time per grid of each and the ratios, and the best ground's time
// against the mean ground's.
//
//   build/bench/matcher_bench

#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include "fixtures.h"
#include "matcher.h"
#include "summary_reporter.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace blockweave;

namespace {

// ---- the reference, through the library ------------------------------------------------------

BITMAP* to_bitmap(const picture& p) {
    // create_bitmap and makecol both work at the current colour depth, so main sets 32 bits before
    // any scene is built. At that depth each component keeps its 8 bits and getpixel gives back
    // exactly the source colours; at 16 bits the low bits would go and the grids could differ.
    BITMAP* bitmap = create_bitmap(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const colour c = unpack(p.at(x, y));
            putpixel(bitmap, x, y, makecol(c.r, c.g, c.b));
        }
    return bitmap;
}

// The remainder of code picks the sheet's column and the quotient its row. A pixel is ink only if
// all three components are non-zero, so pure red (255, 0, 0) counts as ground.
bool sheet_ink(BITMAP* sheet, int code, int i, int j) {
    const int p = getpixel(sheet, code % sheet_columns * cell_width + i, code / sheet_columns * cell_height + j);
    return getr(p) != 0 && getg(p) != 0 && getb(p) != 0;
}

// The best ground: every candidate's colours and squared error, then the choice.
cell_result reference_best(BITMAP* input, BITMAP* sheet, int x, int y) {
    // Indexed from 0, not by character code: slot k belongs to glyph first_glyph + k. The loop
    // fills each slot before the choice below reads it.
    std::array<colour, glyph_count> ink, back;
    std::array<long long, glyph_count> error;
    for (int k = 0; k < glyph_count; ++k) {
        const int code = first_glyph + k;
        int ir = 0, ig = 0, ib = 0, ink_pixels = 0, br = 0, bg = 0, bb = 0;
        for (int j = 0; j < cell_height; ++j)
            for (int i = 0; i < cell_width; ++i) {
                const int p = getpixel(input, x + i, y + j);
                if (sheet_ink(sheet, code, i, j))
                    ir += getr(p), ig += getg(p), ib += getb(p), ++ink_pixels;
                else
                    br += getr(p), bg += getg(p), bb += getb(p);
            }
        const int back_pixels = cell_pixels - ink_pixels;
        // Integer division drops the fraction of each mean, and the error is then measured from
        // the truncated colour: a sum of 509 over 2 pixels gives 254.
        if (ink_pixels != 0) ink[k] = {ir / ink_pixels, ig / ink_pixels, ib / ink_pixels};
        if (back_pixels != 0) back[k] = {br / back_pixels, bg / back_pixels, bb / back_pixels};
        // A glyph without ink, or one that is all ink, borrows the colour of the side that has
        // pixels, so its two colours are equal. A cell has pixels, so at most one side is empty
        // and the borrowed colour has already been set.
        if (ink_pixels == 0) ink[k] = back[k];
        if (back_pixels == 0) back[k] = ink[k];
        error[k] = 0;
        // A second pass over the cell, because the means are known only once the first has ended.
        for (int j = 0; j < cell_height; ++j)
            for (int i = 0; i < cell_width; ++i) {
                const int p = getpixel(input, x + i, y + j);
                const colour want = sheet_ink(sheet, code, i, j) ? ink[k] : back[k];
                const int dr = getr(p) - want.r, dg = getg(p) - want.g, db = getb(p) - want.b;
                // Squared distance, with no root, unlike the fixed grounds in reference_match. A
                // pixel adds at most 3 · 255² = 195075.
                error[k] += dr * dr + dg * dg + db * db;
            }
    }
    int best = 0;
    // The strict comparison leaves a tie with the lowest code.
    for (int k = 1; k < glyph_count; ++k)
        if (error[k] < error[best]) best = k;
    // If any glyph tied for the least error has equal colours, the cell is really one flat colour
    // and is given as full_block with that colour twice. In a cell of a single colour every glyph
    // has error 0, so k = 0 already returns here.
    for (int k = 0; k < glyph_count; ++k)
        if (error[k] == error[best] && ink[k] == back[k]) return cell_result{full_block, ink[k], ink[k]};
    return cell_result{first_glyph + best, back[best], ink[best]};
}

// For the black and mean grounds the ground is settled before the search and only the ink is
// fitted to each glyph; the best ground fits both and goes to reference_best.
cell_result reference_match(BITMAP* input, BITMAP* sheet, int x, int y, ground_model ground) {
    if (ground == ground_model::best) return reference_best(input, sheet, x, y);
    int sr = 0, sg = 0, sb = 0;
    for (int j = 0; j < cell_height; ++j)
        for (int i = 0; i < cell_width; ++i) {
            const int p = getpixel(input, x + i, y + j);
            sr += getr(p), sg += getg(p), sb += getb(p);
        }
    cell_result best;
    // Filled with the mean under the black ground too, though the candidates are then measured
    // against black. The agreement check compares whole results, so this field counts.
    best.mean_or_ground = {sr / cell_pixels, sg / cell_pixels, sb / cell_pixels};
    const colour back = ground == ground_model::mean ? best.mean_or_ground : colour{};
    // Above any reachable total: a pixel's distance is at most about 441.7, so 128 pixels stay
    // below 57000 and the first glyph always replaces it.
    int best_error = 100000000;
    for (int code = first_glyph; code <= last_glyph; ++code) {
        int ir = 0, ig = 0, ib = 0, count = 0;
        for (int j = 0; j < cell_height; ++j)
            for (int i = 0; i < cell_width; ++i)
                if (sheet_ink(sheet, code, i, j)) {
                    const int p = getpixel(input, x + i, y + j);
                    ir += getr(p), ig += getg(p), ib += getb(p), ++count;
                }
        // A glyph without ink keeps this default; no pixel is measured against it, but it is still
        // the ink returned if that glyph wins.
        colour ink{};
        if (count != 0) ink = {ir / count, ig / count, ib / count};
        int error = 0;
        for (int j = 0; j < cell_height; ++j)
            for (int i = 0; i < cell_width; ++i) {
                const int p = getpixel(input, x + i, y + j);
                const colour want = sheet_ink(sheet, code, i, j) ? ink : back;
                const int dr = getr(p) - want.r, dg = getg(p) - want.g, db = getb(p) - want.b;
                // The total goes back to int at every pixel, so the fraction is lost each time,
                // not once at the end. Two pixels each off by 1 in all components (1.73) give 1,
                // then 2.73 cut to 2, where a double total would give 3.46. Summing differently
                // can change which glyph wins.
                error = static_cast<int>(std::sqrt(static_cast<double>(dr * dr + dg * dg + db * db)) + error);
            }
        if (error < best_error) {
            best_error = error;
            best.code = code;
            best.ink = ink;
        }
    }
    return best;
}

// ---- the pictures --------------------------------------------------------------------------

struct scene {
    picture input;
    picture sheet;
    glyph_set glyphs;
    // The same two pictures as library bitmaps, so that the reference and the matcher work from
    // identical pixels.
    BITMAP* input_bitmap = nullptr;
    BITMAP* sheet_bitmap = nullptr;
};

// Builds a scene on first request and keeps it for the rest of the run, so repeated calls by the
// benchmark library reuse it. References into a std::map stay valid as others are added. Any name
// but "photo" gives noise.
const scene& scene_for(const std::string& name) {
    static std::map<std::string, scene> scenes;
    auto found = scenes.find(name);
    if (found != scenes.end()) return found->second;
    scene s;
    s.input = name == "photo" ? fixtures::photo_like(screen_width, screen_height, 11)
                              : fixtures::noise(screen_width, screen_height, 12);
    s.sheet = fixtures::font_sheet();
    s.glyphs = read_glyphs(s.sheet);
    s.input_bitmap = to_bitmap(s.input);
    s.sheet_bitmap = to_bitmap(s.sheet);
    return scenes.emplace(name, std::move(s)).first->second;
}

// Our matcher must give the reference's grid; the first cell that differs is named.
std::string disagreement(const scene& s, ground_model ground, vector_unit unit) {
    // Stops at the first difference and names it by its top-left pixel: "8,16" is the second
    // column of the second row. An empty string means full agreement.
    for (int y = 0; y < screen_height; y += cell_height)
        for (int x = 0; x < screen_width; x += cell_width)
            if (match_block(fetch_cell(s.input, x, y), s.glyphs, ground, unit) !=
                reference_match(s.input_bitmap, s.sheet_bitmap, x, y, ground))
                return "results differ at cell " + std::to_string(x) + "," + std::to_string(y);
    return {};
}

// The matcher as the program runs it (match_cell, with the widest instruction set the
// processor has), or forced to one instruction set.
void matcher_grid(benchmark::State& state, std::string picture_name, ground_model ground, bool widest,
                  vector_unit unit) {
    const scene& s = scene_for(picture_name);
    // Must come before the agreement check, which already executes this unit's instructions.
    if (!vector_unit_available(unit)) {
        state.SkipWithError("this processor cannot run this build");
        return;
    }
    // The check uses match_block with the given unit even when match_cell is timed, so with widest
    // set the caller must pass the unit that match_cell would use. It runs ahead of the state loop
    // and is not timed.
    if (const std::string why = disagreement(s, ground, unit); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    // DoNotOptimize keeps the compiler from dropping matches whose results nobody reads. The
    // forced path includes fetch_cell in its time.
    for (auto _ : state)
        for (int y = 0; y < screen_height; y += cell_height)
            for (int x = 0; x < screen_width; x += cell_width)
                benchmark::DoNotOptimize(widest ? match_cell(s.input, s.glyphs, x, y, ground)
                                                : match_block(fetch_cell(s.input, x, y), s.glyphs, ground, unit));
}

void allegro_reference_grid(benchmark::State& state, std::string picture_name, ground_model ground) {
    const scene& s = scene_for(picture_name);
    for (auto _ : state)
        for (int y = 0; y < screen_height; y += cell_height)
            for (int x = 0; x < screen_width; x += cell_width)
                benchmark::DoNotOptimize(reference_match(s.input_bitmap, s.sheet_bitmap, x, y, ground));
}

// The console report, then a summary of each grid: the CPU time of each way and the ratios.
class summary_reporter : public summary_reporter_base {
    void take(const Run& run) override {
        const std::string& name = run.run_name.function_name;  // e.g. matcher/photo/black
        // Splits at the first slash only: "matcher/photo/black" becomes grid "photo/black" and way
        // "matcher".
        const auto slash = name.find('/');
        // The adjusted time comes in the benchmark's own unit, so the division holds only while
        // every benchmark is registered in milliseconds.
        seconds_[name.substr(slash + 1)][name.substr(0, slash)] = run.GetAdjustedCPUTime() / 1e3;  // ms → s
    }

    void summarise() override {
        std::printf("\nCPU time per grid of 80x25 cells; ratio = reference / matcher\n");
        std::printf("%-12s %12s %12s %14s %8s %8s\n", "grid", "matcher ms", "sse2 ms", "reference ms", "ratio", "sse2");
        for (const auto& [scene_name, by_way] : seconds_) {
            const auto a = by_way.find("matcher"), sse2 = by_way.find("matcher_sse2"),
                       b = by_way.find("allegro_reference");
            // A run filtered on the command line may lack one of the ways. Without the matcher or
            // the reference there is no ratio and the row is left out; without sse2 alone, its
            // columns print 0.
            if (a == by_way.end() || b == by_way.end()) continue;
            const double sse2_seconds = sse2 == by_way.end() ? 0 : sse2->second;
            std::printf("%-12s %12.3f %12.3f %14.1f %8.0f %8.0f\n", scene_name.c_str(), a->second * 1e3,
                        sse2_seconds * 1e3, b->second * 1e3, b->second / a->second,
                        sse2_seconds > 0 ? b->second / sse2_seconds : 0.0);
        }
        std::printf("\nBest ground against mean ground, matcher CPU time per grid; ratio = best / mean\n");
        std::printf("%-12s %10s %10s %8s %12s %12s %8s\n", "picture", "mean ms", "best ms", "ratio", "sse2 mean",
                    "sse2 best", "ratio");
        for (const char* picture_name : {"photo", "noise"}) {
            const auto mean = seconds_.find(std::string(picture_name) + "/mean"),
                       best = seconds_.find(std::string(picture_name) + "/best");
            // Each row joins two grids, such as "photo/mean" and "photo/best", and needs both.
            if (mean == seconds_.end() || best == seconds_.end()) continue;
            const double m = time_of(mean->second, "matcher"), b = time_of(best->second, "matcher"),
                         m2 = time_of(mean->second, "matcher_sse2"), b2 = time_of(best->second, "matcher_sse2");
            std::printf("%-12s %10.3f %10.3f %8.2f %12.3f %12.3f %8.2f\n", picture_name, m * 1e3, b * 1e3,
                        m > 0 ? b / m : 0.0, m2 * 1e3, b2 * 1e3, m2 > 0 ? b2 / m2 : 0.0);
        }
    }

private:
    // Gives 0 for a way that was not run; the callers test for it before dividing.
    static double time_of(const std::map<std::string, double>& by_way, const std::string& way) {
        const auto found = by_way.find(way);
        return found == by_way.end() ? 0.0 : found->second;
    }

    std::map<std::string, std::map<std::string, double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    // SYSTEM_NONE starts the library without a system driver, so no display is needed: only
    // bitmaps in memory are used.
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "Cannot start the library\n");
        return 1;
    }
    set_color_depth(32);

    // On a processor without AVX2 this is sse2, and "matcher" and "matcher_sse2" then measure the
    // same instruction set.
    const vector_unit widest = vector_unit_available(vector_unit::avx2) ? vector_unit::avx2 : vector_unit::sse2;
    for (const char* picture_name : {"photo", "noise"})
        for (ground_model ground : {ground_model::black, ground_model::mean, ground_model::best}) {
            // The names are the reporter's keys: take splits them into way and grid, and summarise
            // looks up "/mean" and "/best", so a change of pattern must be made in both places.
            const std::string suffix = std::string("/") + picture_name + "/" + ground_name(ground);
            benchmark::RegisterBenchmark(("matcher" + suffix).c_str(), matcher_grid, picture_name, ground, true, widest)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("matcher_sse2" + suffix).c_str(), matcher_grid, picture_name, ground, false,
                                         vector_unit::sse2)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("allegro_reference" + suffix).c_str(), allegro_reference_grid, picture_name,
                                         ground)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(2.0);  // a few grids, not just one
        }

    summary_reporter reporter;
    return run_benchmarks(argc, argv, reporter);
}
