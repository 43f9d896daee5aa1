// blockweave: turns the top-left 640×400 pixels of a picture into 80×25 cells of block art.
//
// Built twice from this source: blockweave paints each glyph over black, blockweave-mean over
// the cell's own mean colour (BLOCKWEAVE_MEAN_GROUND).

#include "allegro_edge.h"
#include "output_file.h"
#include "page.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

using namespace blockweave;

namespace {

int fail(const std::string& message) {
    std::printf("ERROR: %s\n", message.c_str());
    return 1;
}

std::string unreadable_picture(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return std::string("Picture file (") + path + ") cannot be read: " + std::strerror(errno);
    std::fclose(f);
    return std::string("Picture file (") + path + ") is not a picture that can be loaded";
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

    PALETTE palette;
    BITMAP* sheet = load_bmp(glyph_sheet_name, palette);
    BITMAP* input = load_bmp(argv[1], palette);
    if (sheet == nullptr) return fail("Font file (pdcfont.bmp) not found!");
    if (input == nullptr) return fail(unreadable_picture(argv[1]));

    std::string error;
    pending_file record_file, page_file;
    if (!begin_file(record_file, record_file_name, error) || !begin_file(page_file, page_file_name, error)) {
        discard_file(record_file);
        return fail("Cannot create " + error);
    }
    const glyph_set glyphs = read_glyphs(picture_from_bitmap(sheet, sheet_width, 128));
    std::ostringstream record, page;
    write_page_head(page);
    walk_grid(picture_from_bitmap(input, screen_width, screen_height), glyphs, build_ground, screen, record, page);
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
