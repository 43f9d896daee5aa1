// blockweave: turns the top-left 640×400 pixels of a picture into 80×25 cells of block art.
//
// Built twice from this source: blockweave paints each glyph over black, blockweave-mean over
// the cell's own mean colour (BLOCKWEAVE_MEAN_GROUND).

#include "allegro_edge.h"
#include "output_file.h"
#include "page.h"
#include "picture_file.h"

#include <cstdio>
#include <sstream>
#include <string>

using namespace blockweave;

namespace {

int fail(const std::string& message) {
    std::printf("ERROR: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    guard_pending_files();
    if (argc != 3) {
        std::printf("Use: blockweave INPUT.bmp OUTPUT.bmp\n");
        return 1;
    }
    std::printf("Begin initialization\n");
    if (!start_allegro()) return fail("Cannot initalize Allegro.");
    std::printf("Allegro initialized\n");
    std::printf("Setting gfx...\n");
    if (!open_window()) return fail("Problem setting gfx mode");

    picture sheet, input;
    std::string sheet_error, input_error;
    const bool sheet_loaded = load_picture(glyph_sheet_name, sheet_width, sheet_height, sheet, sheet_error);
    const bool input_loaded = load_picture(argv[1], screen_width, screen_height, input, input_error);
    if (!sheet_loaded) return fail("Font file (pdcfont.bmp) not found!");
    if (!input_loaded) return fail(std::string("Picture file (") + argv[1] + ") " + input_error);

    std::string error;
    pending_file record_file, page_file;
    if (!begin_file(record_file, record_file_name, error) || !begin_file(page_file, page_file_name, error)) {
        discard_file(record_file);
        return fail("Cannot create " + error);
    }
    const glyph_set glyphs = read_glyphs(sheet);
    std::ostringstream record, page;
    write_page_head(page);
    walk_grid(input, glyphs, build_ground, screen, record, page);
    write_page_tail(page);

    if (!finish_file(page_file, page.str(), error) || !finish_file(record_file, record.str(), error) ||
        !commit_file(page_file, error) || !commit_file(record_file, error)) {
        discard_file(page_file);
        discard_file(record_file);
        return fail("Cannot write " + error);
    }
    if (!save_window(argv[2], error)) return fail("Cannot save picture " + error);
    allegro_exit();
    return 0;
}
END_OF_MAIN()
