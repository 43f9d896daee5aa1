// blockweave: turns a picture into 80×25 cells of block art.
//
// Built twice from this source: blockweave paints each glyph over black, blockweave-mean over
// the cell's own mean colour (BLOCKWEAVE_MEAN_GROUND); --ground chooses any model in either.

#include "allegro_edge.h"
#include "ansi.h"
#include "output_file.h"
#include "page.h"
#include "picture_file.h"
#include "placement.h"
#include "process_memory.h"
#include "settings.h"
#include "sheet_location.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace blockweave;

namespace {

std::string program_name = "blockweave";

int fail(const std::string& message) {
    std::printf("ERROR: %s\n", message.c_str());
    return 1;
}

// Progress lines, left out with --quiet.
void say(const settings& run, const char* line) {
    if (!run.quiet) std::fputs(line, stdout);
}

void note(const settings& run, const std::string& text) {
    if (!run.quiet) std::fprintf(stderr, "%s: %s\n", program_name.c_str(), text.c_str());
}

int usage(const std::string& problem) {
    std::fputs(usage_line, stdout);
    if (!problem.empty()) std::fprintf(stderr, "%s: %s (see --help)\n", program_name.c_str(), problem.c_str());
    return 1;
}

// Out of memory anywhere: said as an error, and no temporary file is left.
[[noreturn]] void out_of_memory() {
    discard_pending_files();
    std::fputs("ERROR: Out of memory\n", stdout);
    std::fflush(stdout);
    _exit(1);
}

// True when a and b name the same file: the same file on disk when both exist, else the same path.
bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea), cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// Before anything is loaded or written: an output picture that can be written, and no output
// that would overwrite the input or another output.
bool check_outputs(const settings& run, std::string& error) {
    const std::string extension = file_extension(run.output);
    if (!picture_writer_exists(extension) && extension != ".ans") {
        error = "Cannot save picture " + run.output + ": no writer for " +
                (extension.empty() ? std::string("a name without an extension") : "\"" + extension + "\"") +
                " (the writers: .bmp, .png, .pcx, .tga, .ans)";
        return false;
    }
    const std::pair<const char*, const std::string*> outputs[] = {
        {"output picture", &run.output}, {"record file", &run.record}, {"page", &run.page}};
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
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
    fail("Cannot initalize Allegro.");
    if (run.window)
        std::printf("No X display could be reached%s: convert without one with --no-window, or run under xvfb-run.\n",
                    std::getenv("DISPLAY") == nullptr ? " (DISPLAY is not set)" : "");
    return 1;
}

int sheet_failure(const std::string& font_option, const std::string& found, const std::string& error) {
    const std::string name = font_option.empty() ? glyph_sheet_name : font_option;
    if (!found.empty()) return fail("Font file (" + found + ") cannot be loaded: " + error);
    fail("Font file (" + name + ") not found!");
    std::string places;
    for (const auto& place : glyph_sheet_places(font_option)) places += (places.empty() ? "" : ", ") + place;
    std::fprintf(stderr, "%s: looked for the glyph sheet at: %s\n", program_name.c_str(), places.c_str());
    return 1;
}

// In the default placement a picture larger than the window shows only its corner.
void note_corner(const settings& run, const decoded_picture& input) {
    const pixel_size size = upright_size(input);
    if (run.place == placement::corner && (size.width > screen_width || size.height > screen_height))
        note(run, "the picture is " + std::to_string(size.width) + "×" + std::to_string(size.height) +
                      "; only its top-left 640×400 is used (--fit or --fill scale the whole picture)");
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The saved picture: the shown pixels, or an ANSI art file made from the cells.
bool save_art(const settings& run, BITMAP* display, const std::string& record, std::string& error) {
    if (file_extension(run.output) != ".ans") return save_picture(run.output, display, error);
    std::vector<cell_result> cells;
    decode_records(record, cells, error);
    pending_file file;
    if (!begin_file(file, run.output, error)) return false;
    if (!finish_file(file, ans_file(cells, run.ground, base_name(run.input), local_date()), error) ||
        !commit_file(file, error)) {
        discard_file(file);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    prepare_heap_for_pictures();
    std::set_new_handler(out_of_memory);
    guard_pending_files();
    if (argc > 0) program_name = base_name(argv[0]);
    settings run;
    std::string error;
    switch (read_settings(argc, argv, build_ground, run, error)) {
        case command_line::help: return std::fputs(help_text(build_ground).c_str(), stdout) < 0;
        case command_line::version: return std::fputs(version_text(argv[0]).c_str(), stdout) < 0;
        case command_line::wrong: return usage(error);
        case command_line::run: break;
    }
    if (!check_outputs(run, error)) return fail(error);

    say(run, "Begin initialization\n");
    if (!start_allegro(run.window)) return cannot_start(run);
    say(run, "Allegro initialized\n");
    say(run, "Setting gfx...\n");
    BITMAP* display = open_display(run.window);
    if (display == nullptr) return fail("Problem setting gfx mode");

    // Both loads always happen, the glyph sheet first.
    picture sheet;
    decoded_picture input;
    std::string sheet_error, input_error;
    const std::string sheet_path = find_glyph_sheet(run.font);
    const bool sheet_loaded = !sheet_path.empty() && load_picture(sheet_path.c_str(), sheet_width, sheet_height, sheet, sheet_error);
    const bool input_loaded = load_picture(run.input, request_for(run.place), input, input_error);
    if (!sheet_loaded) return sheet_failure(run.font, sheet_path, sheet_error);
    if (!input_loaded) return fail("Picture file (" + run.input + ") " + input_error);
    note_corner(run, input);

    pending_file record_file, page_file;
    if (!begin_file(record_file, run.record, error) || !begin_file(page_file, run.page, error)) {
        discard_file(record_file);
        return fail("Cannot create " + error);
    }
    const glyph_set glyphs = read_glyphs(sheet);
    const picture grid = place_picture(input, run.place, run.background);
    input = {};  // placed: its memory serves what follows
    std::ostringstream record, page;
    write_page_head(page);
    walk_grid(grid, glyphs, run.ground, display, record, page, {}, run.window ? screen : nullptr);
    write_page_tail(page);

    // The record file and the page are replaced together, or neither is.
    if (!finish_file(record_file, record.str(), error) || !finish_file(page_file, page.str(), error) ||
        !commit_files({&record_file, &page_file}, error)) {
        discard_file(record_file);
        discard_file(page_file);
        return fail("Cannot write " + error);
    }
    if (!save_art(run, display, record.str(), error)) return fail("Cannot save picture " + error);
    allegro_exit();
    return 0;
}
END_OF_MAIN()
