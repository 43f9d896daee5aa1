// Matching the whole 80×25 grid of a 640×400 picture: our matcher against a plain reference that
// reads every pixel through the library's getpixel for every candidate and takes a double square
// root per pixel, just as the algorithm is described.
//
// Each benchmark iteration matches all 2000 cells once. Before timing, both are run over the
// grid and must agree cell for cell. At the end a summary prints the time per grid of each and
// their ratio.

#define ALLEGRO_NO_MAGIC_MAIN
#include <allegro.h>

#include "fixtures.h"
#include "matcher.h"

#include <benchmark/benchmark.h>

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
    BITMAP* bitmap = create_bitmap(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const colour c = unpack(p.at(x, y));
            putpixel(bitmap, x, y, makecol(c.r, c.g, c.b));
        }
    return bitmap;
}

bool sheet_ink(BITMAP* sheet, int code, int i, int j) {
    const int p = getpixel(sheet, code % sheet_columns * cell_width + i, code / sheet_columns * cell_height + j);
    return getr(p) != 0 && getg(p) != 0 && getb(p) != 0;
}

cell_result reference_match(BITMAP* input, BITMAP* sheet, int x, int y, ground_model ground) {
    int sr = 0, sg = 0, sb = 0;
    for (int j = 0; j < cell_height; ++j)
        for (int i = 0; i < cell_width; ++i) {
            const int p = getpixel(input, x + i, y + j);
            sr += getr(p), sg += getg(p), sb += getb(p);
        }
    cell_result best;
    best.cell_mean = {sr / cell_pixels, sg / cell_pixels, sb / cell_pixels};
    const colour back = ground == ground_model::mean ? best.cell_mean : colour{};
    int best_error = 100000000;
    for (int code = first_glyph; code <= last_glyph; ++code) {
        int ir = 0, ig = 0, ib = 0, count = 0;
        for (int j = 0; j < cell_height; ++j)
            for (int i = 0; i < cell_width; ++i)
                if (sheet_ink(sheet, code, i, j)) {
                    const int p = getpixel(input, x + i, y + j);
                    ir += getr(p), ig += getg(p), ib += getb(p), ++count;
                }
        colour ink{};
        if (count != 0) ink = {ir / count, ig / count, ib / count};
        int error = 0;
        for (int j = 0; j < cell_height; ++j)
            for (int i = 0; i < cell_width; ++i) {
                const int p = getpixel(input, x + i, y + j);
                const colour want = sheet_ink(sheet, code, i, j) ? ink : back;
                const int dr = getr(p) - want.r, dg = getg(p) - want.g, db = getb(p) - want.b;
                error = static_cast<int>(std::sqrt(static_cast<double>(dr * dr + dg * dg + db * db)) + error);
            }
        if (error < best_error) {
            best_error = error;
            best.code = code;
            best.ink_mean = ink;
        }
    }
    return best;
}

// ---- the pictures --------------------------------------------------------------------------

struct scene {
    picture input;
    picture sheet;
    glyph_set glyphs;
    BITMAP* input_bitmap = nullptr;
    BITMAP* sheet_bitmap = nullptr;
};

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

const char* ground_name(ground_model ground) { return ground == ground_model::mean ? "mean" : "black"; }

// Both ways must give the same grid; the first cell that differs is named.
std::string disagreement(const scene& s, ground_model ground) {
    for (int y = 0; y < screen_height; y += cell_height)
        for (int x = 0; x < screen_width; x += cell_width)
            if (match_cell(s.input, s.glyphs, x, y, ground) != reference_match(s.input_bitmap, s.sheet_bitmap, x, y, ground))
                return "results differ at cell " + std::to_string(x) + "," + std::to_string(y);
    return {};
}

void matcher_grid(benchmark::State& state, std::string picture_name, ground_model ground) {
    const scene& s = scene_for(picture_name);
    if (const std::string why = disagreement(s, ground); !why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state)
        for (int y = 0; y < screen_height; y += cell_height)
            for (int x = 0; x < screen_width; x += cell_width)
                benchmark::DoNotOptimize(match_cell(s.input, s.glyphs, x, y, ground));
}

void allegro_reference_grid(benchmark::State& state, std::string picture_name, ground_model ground) {
    const scene& s = scene_for(picture_name);
    for (auto _ : state)
        for (int y = 0; y < screen_height; y += cell_height)
            for (int x = 0; x < screen_width; x += cell_width)
                benchmark::DoNotOptimize(reference_match(s.input_bitmap, s.sheet_bitmap, x, y, ground));
}

// The console report, then a summary of each case: the time per grid of both and their ratio.
class summary_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const std::string name = run.benchmark_name();
            const auto slash = name.find('/');
            seconds_[name.substr(slash + 1)][name.substr(0, slash)] = run.GetAdjustedCPUTime() / 1e3;  // ms → s
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-14s %14s %14s %10s\n", "grid", "matcher ms", "reference ms", "ratio");
        for (const auto& [scene_name, by_way] : seconds_) {
            const auto a = by_way.find("matcher"), b = by_way.find("allegro_reference");
            if (a == by_way.end() || b == by_way.end()) continue;
            std::printf("%-14s %14.3f %14.1f %10.0f\n", scene_name.c_str(), a->second * 1e3, b->second * 1e3,
                        b->second / a->second);
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
        std::fprintf(stderr, "Cannot start the library\n");
        return 1;
    }
    set_color_depth(32);

    for (const char* picture_name : {"photo", "noise"})
        for (ground_model ground : {ground_model::black, ground_model::mean}) {
            const std::string suffix = std::string("/") + picture_name + "/" + ground_name(ground);
            benchmark::RegisterBenchmark(("matcher" + suffix).c_str(), matcher_grid, picture_name, ground)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("allegro_reference" + suffix).c_str(), allegro_reference_grid, picture_name, ground)
                ->Unit(benchmark::kMillisecond);
        }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    summary_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
