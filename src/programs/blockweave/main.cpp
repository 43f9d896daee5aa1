// blockweave: turns a picture into block art, 80×25 cells unless asked for another grid.
//
// Built twice from this source: blockweave paints each glyph over black, blockweave-mean over
// the cell's own mean colour (BLOCKWEAVE_MEAN_GROUND); --ground chooses any model in either.

#include "atomic_file.h"
#include "batch.h"
#include "decode.h"
#include "delivery.h"
#include "glyph_sheet.h"
#include "options.h"
#include "outputs.h"
#include "paths.h"
#include "placement.h"
#include "report.h"
#include "terminal.h"
#include "window.h"

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using namespace blockweave;

namespace {

#ifdef BLOCKWEAVE_MEAN_GROUND
constexpr ground_model build_ground = ground_model::mean;
#else
constexpr ground_model build_ground = ground_model::black;
#endif

std::string program_name = "blockweave";

// Progress lines, left out with --quiet.
void say(const settings& run, const char* line) {
    if (!run.quiet) std::fputs(line, stdout);
}

// A remark on standard error, left out with --quiet.
void remark(const settings& run, const std::string& text) {
    if (!run.quiet) std::fprintf(stderr, "%s: %s\n", program_name.c_str(), text.c_str());
}

int usage(const std::string& problem) {
    std::fputs(usage_text(program_name).c_str(), stdout);
    if (!problem.empty()) std::fprintf(stderr, "%s: %s (see --help)\n", program_name.c_str(), problem.c_str());
    return 1;
}

// Before anything is loaded or written: an output picture that can be written, and no output
// that would overwrite the input or another output.
bool check_outputs(const settings& run, std::string& error) {
    const std::string extension = file_extension(run.output);
    if (!run.to_terminal() && !picture_writer_exists(extension)) {
        error = "Cannot save picture " + run.output + ": no writer for " +
            (extension.empty() ? std::string("a name without an extension") : "\"" + extension + "\"") +
            " (the writers: " + picture_writers_text() + ")";
        return false;
    }
    const std::string none;
    const std::pair<const char*, const std::string*> outputs[] = {
        {"output picture", run.to_terminal() ? &none : &run.output}, {"record file", &run.record}, {"page", &run.page}};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        if (outputs[i].second->empty()) continue;
        if (run.input != "-" && same_file(run.input, *outputs[i].second)) {
            error = "The " + std::string(outputs[i].first) + " " + *outputs[i].second + " is the input picture itself";
            return false;
        }
        for (std::size_t j = i + 1; j < std::size(outputs); ++j)
            if (same_file(*outputs[i].second, *outputs[j].second)) {
                error = "The " + std::string(outputs[i].first) + " and the " + outputs[j].first + " are the same file, " +
                    *outputs[i].second;
                return false;
            }
    }
    return true;
}

int cannot_start(const settings& run) {
    report_error("Cannot initalize Allegro.");
    if (run.window)
        std::printf("No X display could be reached%s: convert without one with --no-window, or run under xvfb-run.\n",
                    std::getenv("DISPLAY") == nullptr ? " (DISPLAY is not set)" : "");
    return 1;
}

// What the decoding of the input says beyond its pixels: damage it read past, and in the default
// placement a picture larger than the grid, of which only the corner shows.
void remark_on_input(const settings& run, const decoded_picture& input, const picture& placed) {
    if (!input.warning.empty())
        std::fprintf(stderr, "%s: warning: Picture file (%s) %s\n", program_name.c_str(), run.input.c_str(),
                     input.warning.c_str());
    const pixel_size size = upright_size(input);
    if (run.place == placement::corner && (size.width > placed.width || size.height > placed.height))
        remark(run, "the picture is " + std::to_string(size.width) + "×" + std::to_string(size.height) +
                   "; only its top-left " + std::to_string(placed.width) + "×" + std::to_string(placed.height) +
                   " is used (--fit or --fill scale the whole picture)");
}

// The window could not be opened for `grid`: a grid larger than the display is said, with the way
// out.
int window_failure(window_status status, grid_size grid) {
    if (status != window_status::too_large) return report_error("Problem setting gfx mode");
    return report_error("The art is " + std::to_string(grid.pixel_width()) + "×" + std::to_string(grid.pixel_height()) +
                        " pixels, larger than the display (" + desktop_size_text() +
                        "): convert without a window with --no-window, or choose a smaller --size");
}

// Writes the saved picture, the record file and the page (whose pending files were made before the
// conversion) and replaces all three together; the run's status.
int save_outputs(const settings& run, const conversion& result, const sheet_glyphs& glyphs, pending_file& record_file,
                 pending_file& page_file) {
    encoded_outputs bytes;
    std::string error;
    if (!encode_saved_picture(file_extension(run.output), result, run, run.input, glyphs, bytes.picture, error))
        return report_error("Cannot save picture " + run.output + ": " + error);
    encode_record_and_page(result, run.ground, bytes);
    error = write_outputs(bytes, record_file, page_file, run.output);
    return error.empty() ? 0 : report_error(error);
}

// OUTPUT "-": the record file and the page where they were named, then the art as terminal text
// on standard output. A reader that is gone ends the run quietly, with status 1.
int show_in_terminal(const settings& run, const conversion& result, pending_file& record_file, pending_file& page_file) {
    encoded_outputs bytes;
    encode_record_and_page(result, run.ground, bytes);
    const std::string error = write_record_and_page(bytes, run.record.empty() ? nullptr : &record_file,
                                                    run.page.empty() ? nullptr : &page_file);
    if (!error.empty()) return report_error(error);
    std::string problem;
    switch (write_all(STDOUT_FILENO, terminal_text(result.cells, run.ground, run.terminal_depth, result.grid.columns),
                      problem)) {
        case delivery::done: return 0;
        case delivery::broken: return 1;
        case delivery::failed: break;
    }
    return report_error("standard output: " + problem);
}

int convert(int argc, char** argv) {
    settings run;
    std::string error;
    switch (read_settings(argc, argv, build_ground, run, error)) {
        case command_line::help: return std::fputs(help_text(program_name, build_ground).c_str(), stdout) < 0;
        case command_line::version: return std::fputs(version_text(argv[0]).c_str(), stdout) < 0;
        case command_line::wrong: return usage(error);
        case command_line::run: break;
    }
    if (run.to_terminal()) {
        settle_terminal(run, measure_terminal());
        report_errors_on_standard_error();  // standard output carries the art
        std::signal(SIGPIPE, SIG_IGN);      // a reader that is gone shows as EPIPE
    }
    if (run.window) choose_keyboard_locale();
    guard_pending_files();
    if (run.batch()) return convert_many(run, program_name);
    if (!check_outputs(run, error)) return report_error(error);

    say(run, "Begin initialization\n");
    if (!start_library(run.window)) return cannot_start(run);
    say(run, "Allegro initialized\n");
    say(run, "Setting gfx...\n");
    // A grid of a fixed size gets its window at once; one that follows the picture, once the
    // picture's size is known.
    const bool fixed_grid = run.grid.kind == grid_request::shape::fixed;
    if (run.window && fixed_grid)
        if (const window_status opened = open_window(run.grid.size.pixel_width(), run.grid.size.pixel_height());
            opened != window_status::opened)
            return window_failure(opened, run.grid.size);

    // Both loads always happen, the glyph sheet first.
    picture sheet;
    std::string sheet_message, input_error;
    const sheet_status sheet_loaded = load_glyph_sheet(run.font, sheet, sheet_message);
    decoded_picture input;
    const bool input_loaded = load_picture(run.input, picture_request(run), input, input_error);
    if (sheet_loaded != sheet_status::loaded) return report_sheet_failure(program_name, run.font, sheet_loaded, sheet_message);
    if (!input_loaded) return report_error("Picture file (" + run.input + ") " + input_error);
    const picture placed = place_on_grid(run, input);
    remark_on_input(run, input, placed);
    input = {};  // placed: its memory serves what follows
    const grid_size grid{placed.width / cell_width, placed.height / cell_height};
    if (run.window && !fixed_grid)
        if (const window_status opened = open_window(placed.width, placed.height); opened != window_status::opened)
            return window_failure(opened, grid);

    // Created before the conversion, so that a record file or page that cannot be written is said
    // at once.
    pending_file record_file, page_file;
    if ((!run.record.empty() && !record_file.begin(run.record, error)) ||
        (!run.page.empty() && !page_file.begin(run.page, error)))
        return report_error("Cannot create " + error);

    const sheet_glyphs glyphs = glyphs_of(sheet);
    // A key pressed while the pictures were loading ends nothing: only one pressed while the art
    // is built does.
    if (run.window) forget_keys();
    const conversion result =
        run.window ? convert_picture(placed, glyphs, run, show_cell, key_waiting) : convert_picture(placed, glyphs, run);
    if (result.cells.size() < static_cast<std::size_t>(grid.cells()))
        remark(run, "a key ended the conversion after " + std::to_string(result.cells.size()) + " of " +
                   std::to_string(grid.cells()) + " cells; the outputs hold those");
    if (run.to_terminal()) return show_in_terminal(run, result, record_file, page_file);
    if (const int status = save_outputs(run, result, glyphs, record_file, page_file); status != 0) return status;
    if (run.hold) hold_window();
    stop_library();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 0) program_name = base_name(argv[0]);
    // Running out of memory outside a decoder ends the run; the pending files remove themselves
    // on the way out.
    try {
        return convert(argc, argv);
    } catch (const std::bad_alloc&) {
        return report_error("Out of memory");
    }
}
