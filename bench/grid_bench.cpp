// The walk over grids of different sizes: the cost of a cell must not grow with the grid; and
// over the classic grid in the palettes of 16 and 256 colours, against true colour. Each
// iteration matches every cell of a picture of 8·columns × 16·rows pixels, the same 640×400
// photo-like picture repeated (so that every grid's cells ask the same work of the matcher), over
// the three ground models; at the end a summary prints the CPU time per cell of each grid and the
// ratio of each grid's to the classic 80×25's. It also times fitting the picture's own 16 colours
// to the classic grid (fit_palette, as XBin output does).
//
//   build/bench/grid_bench

#include "convert.h"
#include "fit_palette.h"
#include "fixtures.h"
#include "summary_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace blockweave;

namespace {

const grid_size grids[] = {{80, 25}, {200, 60}, {400, 200}};

// xterm's 240 colours and the VGA 16, written out here so that the benchmark needs no exporter.
cell_palette palette_of(int colours) {
    cell_palette p;
    p.mean_weight = 2;
    if (colours == 16) {
        p.colours = {{0, 0, 0},     {0, 0, 170},    {0, 170, 0},    {0, 170, 170},   {170, 0, 0},    {170, 0, 170},
                     {170, 85, 0},  {170, 170, 170}, {85, 85, 85},  {85, 85, 255},   {85, 255, 85},  {85, 255, 255},
                     {255, 85, 85}, {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};
        p.grounds = 16;
        return p;
    }
    const int level[6] = {0, 95, 135, 175, 215, 255};
    p.layout = cell_palette::kind::xterm;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b) p.colours.push_back({level[r], level[g], level[b]});
    for (int k = 0; k < 24; ++k) p.colours.push_back({8 + 10 * k, 8 + 10 * k, 8 + 10 * k});
    p.grounds = 240;
    return p;
}

void walk(benchmark::State& state, grid_size grid, ground_model ground, int colours) {
    static const picture tile = fixtures::photo_like(640, 400, 7);
    static std::map<int, picture> inputs;  // by width: one picture a grid, made once
    auto found = inputs.find(grid.pixel_width());
    if (found == inputs.end()) {
        picture p = fixtures::blank(grid.pixel_width(), grid.pixel_height());
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                p.pixels[static_cast<std::size_t>(y) * p.width + x] = tile.pixels[(y % 400) * 640 + x % 640];
        found = inputs.emplace(grid.pixel_width(), std::move(p)).first;
    }
    static const glyph_set glyphs = read_glyphs(fixtures::font_sheet());
    const cell_palette palette = palette_of(colours);
    for (auto _ : state)
        benchmark::DoNotOptimize(convert_grid(found->second, glyphs, ground, {}, colours == 0 ? nullptr : &palette));
    state.SetItemsProcessed(state.iterations() * grid.cells());
}

// The picture's own 16 colours for the classic grid, as XBin output fits them (6 bits a component).
void fit(benchmark::State& state, ground_model ground) {
    static const picture input = fixtures::photo_like(640, 400, 7);
    static const glyph_set glyphs = read_glyphs(fixtures::font_sheet());
    const component_snap six_bits = [](int c) { return (c & 0xFC) | (c >> 6); };
    for (auto _ : state) benchmark::DoNotOptimize(fit_palette(input, glyphs, ground, 2, six_bits));
}

std::string grid_name(grid_size g) { return std::to_string(g.columns) + "x" + std::to_string(g.rows); }

class summary_reporter : public summary_reporter_base {
    void take(const Run& run) override {
        const std::string& name = run.run_name.function_name;  // walk/GROUND/GRID or fit/GROUND
        if (name.rfind("fit/", 0) == 0) {
            fit_ms_[name.substr(4)] = run.GetAdjustedCPUTime();
            return;
        }
        const auto cells = run.counters.find("items_per_second");
        if (cells != run.counters.end()) ns_per_cell_[name.substr(name.find('/') + 1)] = 1e9 / cells->second.value;
    }
    void summarise() override {
        std::printf("\nCPU time per cell; ratio = this grid / 80x25\n%-8s %-10s %10s %8s\n", "ground", "grid", "ns/cell",
                    "ratio");
        for (ground_model ground : {ground_model::black, ground_model::mean, ground_model::best}) {
            const std::string g = ground_name(ground);
            const double classic = ns_per_cell_[g + "/80x25"];
            for (grid_size grid : grids) {
                const double ns = ns_per_cell_[g + "/" + grid_name(grid)];
                std::printf("%-8s %-10s %10.1f %8.2f\n", g.c_str(), grid_name(grid).c_str(), ns, classic > 0 ? ns / classic : 0);
            }
        }
        const double best = ns_per_cell_["best/80x25"];
        std::printf("\nIn a palette, 80x25; ratio = this / true colour under the best ground\n%-8s %-8s %10s %8s\n",
                    "ground", "colours", "ns/cell", "ratio");
        for (ground_model ground : {ground_model::black, ground_model::mean, ground_model::best})
            for (const char* colours : {"16", "256"}) {
                const double ns = ns_per_cell_[std::string(ground_name(ground)) + "/" + colours + "/80x25"];
                std::printf("%-8s %-8s %10.1f %8.2f\n", ground_name(ground), colours, ns, best > 0 ? ns / best : 0);
            }
        std::printf("\nThe picture's own 16 colours fitted, 80x25: CPU time\n");
        for (ground_model ground : {ground_model::black, ground_model::mean, ground_model::best})
            std::printf("%-8s %8.1f ms\n", ground_name(ground), fit_ms_[ground_name(ground)]);
    }

private:
    std::map<std::string, double> ns_per_cell_;
    std::map<std::string, double> fit_ms_;
};

}  // namespace

int main(int argc, char** argv) {
    for (ground_model ground : {ground_model::black, ground_model::mean, ground_model::best}) {
        for (grid_size grid : grids)
            benchmark::RegisterBenchmark(("walk/" + std::string(ground_name(ground)) + "/" + grid_name(grid)).c_str(),
                                         walk, grid, ground, 0)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        for (int colours : {16, 256})
            benchmark::RegisterBenchmark(
                ("walk/" + std::string(ground_name(ground)) + "/" + std::to_string(colours) + "/80x25").c_str(), walk,
                grid_size{80, 25}, ground, colours)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
    }
    for (ground_model ground : {ground_model::black, ground_model::mean, ground_model::best})
        benchmark::RegisterBenchmark(("fit/" + std::string(ground_name(ground))).c_str(), fit, ground)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    summary_reporter reporter;
    return run_benchmarks(argc, argv, reporter);
}
