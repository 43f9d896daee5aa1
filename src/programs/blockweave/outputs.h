// What one conversion writes: the record file, the table page and the saved picture, replaced
// together or not at all; the picture placed on the run's grid; and the conversion of one placed
// picture into cells and art.
#pragma once

#include "atomic_file.h"
#include "cell.h"
#include "glyphs.h"
#include "options.h"
#include "palette_match.h"
#include "xbin.h"
#include "picture.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace blockweave {

// The cells of a placed picture and the art painted from them. `shown`, when set, is called as
// each cell is painted; `stop`, when set, is asked after each cell and each row (a true answer
// ends the walk there).
struct conversion {
    grid_size grid;
    std::vector<cell_result> cells;
    picture art;
    xbin_palette palette = vga_xbin_palette();  // the 16 colours matched in, for XBin
};

// What a run takes from its glyph sheet, once: the 48 candidates, their ink, and all 256 glyphs
// (the font an XBin file carries).
struct sheet_glyphs {
    glyph_set candidates;
    glyph_bitmaps ink;
    std::array<glyph_bitmap, 256> font;
};
sheet_glyphs glyphs_of(const picture& sheet);

// What the decoders are asked for under the run's placement, grid and pixel aspect (for a grid
// that follows the picture, the largest it may come to).
decode_request picture_request(const settings& run);

// The picture as the run's grid sees it: the grid chosen for the picture's shape where the run
// asks for that, 8·columns × 16·rows pixels.
picture place_on_grid(const settings& run, const decoded_picture& in);
// The grid is the one that covers `placed`; the cells are matched under run.ground, in the colours
// of run.colours (palette_for).
conversion convert_picture(const picture& placed, const sheet_glyphs& glyphs, const settings& run, const std::function<void(const picture& art, int column, int row)>& shown = {},
                           const std::function<bool()>& stop = {});

// The palette the run's art is matched in; none for truecolor. 16 colours: the VGA palette, its
// first 8 the grounds without iCE colours; 256: xterm's codes 16..255.
std::optional<cell_palette> palette_for(const settings& run);

// The saved picture's bytes in the kind `extension` names: the art's pixels (BMP, PNG, JPEG at
// run.quality, lossless WebP, TGA, or PCX by the library's writer, which needs the library
// started), or ANSI art made from the cells with run.sauce (titled `input`'s name when it has no
// title). On failure `error` reads after the picture's name ("cannot be encoded as PNG: ...").
bool encode_saved_picture(const std::string& extension, const conversion& result, const settings& run,
                          const std::string& input, const sheet_glyphs& glyphs, std::string& bytes, std::string& error);

// The three files of a conversion, encoded.
struct encoded_outputs {
    std::string record, page, picture;
};
// The record file's and the page's bytes for `result` (the picture's come from
// encode_saved_picture).
void encode_record_and_page(const conversion& result, ground_model ground, encoded_outputs& out);

// Writes the record file and the page (begun before the conversion, so that a name that cannot be
// written is said before the work) and the saved picture `picture_name`, and replaces the three
// together: all of them or none. "" or the message for the ERROR line, naming the file: "Cannot
// save picture NAME: reason" for the picture, "Cannot write NAME: reason" for the others.
std::string write_outputs(const encoded_outputs& bytes, pending_file& record, pending_file& page,
                          const std::string& picture_name);

// The same for the record file and the page alone, either of them left out (nullptr).
std::string write_record_and_page(const encoded_outputs& bytes, pending_file* record, pending_file* page);

}  // namespace blockweave
