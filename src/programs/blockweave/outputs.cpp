/*
 * Turns a placed picture into block art and encodes and writes what comes of it. Settings first
 * give a decode request, then a grid and a placed picture; convert_picture matches that against
 * the font's glyphs and returns the cells with the art painted from them. The encoders read that
 * one conversion: the text formats, record and page use its cells, the image formats its pixels.
 * Writing is a separate last step that takes finished bytes and reports failure as a message, with
 * an empty string for success.
 */
#include "outputs.h"

#include "ansi_art.h"
#include "palette.h"
#include "art.h"
#include "bmp_encode.h"
#include "convert.h"
#include "fit_palette.h"
#include "jpeg_encode.h"
#include "paths.h"
#include "png_encode.h"
#include "record.h"
#include "table_page.h"
#include "tga_encode.h"
#include "webp_encode.h"
#include "window.h"

#include <mutex>

namespace blockweave {

// Made before the picture's size is known, so it asks for the largest grid the settings allow;
// place_on_grid settles the actual grid once the picture is decoded.
decode_request picture_request(const settings& run) {
    return request_for(run.place, largest_grid(run.grid), run.pixel_aspect);
}

picture place_on_grid(const settings& run, const decoded_picture& in) {
    const grid_size grid = choose_grid(run.grid, run.place, run.pixel_aspect, upright_size(in));
    return place_picture(in, run.place, run.background, grid, run.pixel_aspect);
}

// No value means truecolor: convert_picture then hands convert_grid a null palette.
std::optional<cell_palette> palette_for(const settings& run) {
    cell_palette palette;
    palette.mean_weight = run.mean_weight;
    switch (run.colours) {
        case colour_depth::truecolor: return std::nullopt;
        case colour_depth::ansi16:
            palette.colours.assign(vga_palette.begin(), vga_palette.end());
            palette.grounds = run.ice ? 16 : 8;
            palette.black = 0;
            return palette;
        case colour_depth::xterm256:
            palette.layout = cell_palette::kind::xterm;
            // Codes 0 to 15 are left out, as terminals commonly let users recolour them. An index
            // here is therefore the code less 16: index 0 is code 16, index 239 is code 255, and
            // all 240 may be grounds.
            for (int code = 16; code <= 255; ++code) palette.colours.push_back(xterm_colour(code));
            palette.grounds = static_cast<int>(palette.colours.size());
            palette.black = 0;  // code 16
            return palette;
    }
    return std::nullopt;
}

sheet_glyphs glyphs_of(const picture& sheet) {
    // The ink bitmaps start empty because they are computed from the candidates, which must be
    // read first.
    sheet_glyphs g{read_glyphs(sheet), {}, sheet_font_rows(sheet)};
    g.ink = ink_bitmaps(g.candidates);
    return g;
}

// The art starts blank and is painted cell by cell as the walk reports results, so `shown` sees
// the whole picture so far plus the position just finished. `shown` may be empty. With
// fitted_palette set, run.colours must not be truecolor, since the fitted colours are put into the
// palette that palette_for returned.
conversion convert_picture(const picture& placed, const sheet_glyphs& glyphs, const settings& run,
                           const std::function<void(const picture&, int, int)>& shown,
                           const std::function<bool()>& stop) {
    const glyph_bitmaps& ink = glyphs.ink;
    const ground_model ground = run.ground;
    std::optional<cell_palette> palette = palette_for(run);
    conversion result;
    if (run.fitted_palette) {
        // The picture's own 16 colours, at the 6 bits a component XBin stores.
        result.palette = fit_palette(placed, glyphs.candidates, ground, run.mean_weight, to_six_bits_shown);
        // Only the colours, grounds and black are replaced; the mean weight set by palette_for
        // stays. result.palette keeps the same colours for the .xb file.
        palette->colours.assign(result.palette.begin(), result.palette.end());
        palette->grounds = 16;
        palette->black = 0;
    }
    result.grid = {placed.width / cell_width, placed.height / cell_height};
    result.art = blank_art(result.grid);
    grid_walk walk;
    // Captures locals by reference, so it is valid only during this call.
    walk.cell_done = [&](const cell_result& cell, int column, int row) {
        paint_cell(result.art, ink, cell, column, row, ground);
        if (shown) shown(result.art, column, row);
    };
    walk.stop = stop;
    result.cells = convert_grid(placed, glyphs.candidates, ground, walk, palette ? &*palette : nullptr);
    return result;
}

// Expects the extension in lower case with its dot. Whatever matches no branch ends up at the PCX
// writer, so unknown extensions have to be refused beforehand.
bool encode_saved_picture(const std::string& extension, const conversion& result, const settings& run,
                          const std::string& input, const sheet_glyphs& glyphs, std::string& bytes, std::string& error) {
    if (extension == ".xb") {
        bytes = xbin_file(result.cells, result.grid.columns, run.ground, result.palette, glyphs.font);
        return true;
    }
    if (extension == ".ans") {
        // A copy, so that the title filled in from this input's name does not carry over to the
        // next picture sharing the same settings.
        sauce_text text = run.sauce;
        if (text.title.empty()) text.title = base_name(input);
        // The picture's own colours are not the classic 16: they go as 24-bit colours.
        bytes = ans_file(result.cells, run.ground, text, local_date(),
                         run.fitted_palette ? colour_depth::truecolor : run.colours, result.grid.columns);
        return true;
    }
    if (extension == ".bmp") {
        bytes = encode_bmp24(result.art);
        return true;
    }
    if (extension == ".tga") {
        bytes = encode_tga24(result.art);
        return true;
    }
    if (extension == ".png") return encode_png(result.art, bytes, error);
    if (extension == ".jpg" || extension == ".jpeg") return encode_jpeg(result.art, run.quality, bytes, error);
    if (extension == ".webp") return encode_webp(result.art, bytes, error);
    // PCX: the library's writer, one picture at a time.
    static std::mutex library;
    // The mutex is static and so shared by all threads converting pictures; it is held until
    // return, on failure too.
    const std::lock_guard<std::mutex> held(library);
    if (encode_pcx(result.art, bytes)) return true;
    error = "the library could not encode it";
    return false;
}

// Leaves out.picture untouched; write_outputs needs that filled as well.
void encode_record_and_page(const conversion& result, ground_model ground, encoded_outputs& out) {
    out.record = encode_records(result.cells);
    out.page = table_page(result.cells, ground, result.grid.columns);
}

// The caller must already have begun `record` and `page`; the picture's file is begun here. All
// three are finished before any is committed, so an encoding or disk error up to then returns with
// none committed.
std::string write_outputs(const encoded_outputs& bytes, pending_file& record, pending_file& page,
                          const std::string& picture_name) {
    std::string error;
    if (!record.finish(bytes.record, error) || !page.finish(bytes.page, error)) return "Cannot write " + error;
    pending_file picture_file;
    if (!picture_file.begin(picture_name, error) || !picture_file.finish(bytes.picture, error))
        return "Cannot save picture " + error;
    // Set by commit_together to the file that failed, which decides the wording of the message.
    const pending_file* failed = nullptr;
    if (!commit_together({&record, &page, &picture_file}, error, &failed))
        return (failed == &picture_file ? "Cannot save picture " : "Cannot write ") + error;
    return "";
}

// A null pointer means that output is not wanted; with both null nothing is written and the result
// is success.
std::string write_record_and_page(const encoded_outputs& bytes, pending_file* record, pending_file* page) {
    std::string error;
    if ((record != nullptr && !record->finish(bytes.record, error)) || (page != nullptr && !page->finish(bytes.page, error)))
        return "Cannot write " + error;
    // When both are wanted they go into a single call, not two, so that they are committed as a
    // pair.
    const bool committed = record != nullptr && page != nullptr ? commit_together({record, page}, error)
        : record != nullptr                                    ? commit_together({record}, error)
        : page != nullptr                                      ? commit_together({page}, error)
                                                               : true;
    return committed ? "" : "Cannot write " + error;
}

}  // namespace blockweave
