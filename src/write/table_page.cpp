/*
 * Builds the page as one string: a fixed head, then the cells cut into rows of `columns`, each
 * cell appended by a helper that picks its colours and character, then the fixed tail.
 */
#include "table_page.h"

#include <algorithm>

namespace blockweave {

namespace {

void append_cell(std::string& page, const cell_result& cell, ground_model ground) {
    page += "  <td style=\"";
    if (ground != ground_model::black) page += "BACKGROUND-COLOR: " + hex_colour(ground_colour(cell, ground)) + "; ";
    page += "COLOR: " + hex_colour(cell.ink);
    // Black ink on the black ground shows nothing, so the glyph is left out but the cell stays to
    // hold its column.
    if (ground == ground_model::black && cell.ink == colour{})
        page += ";\"><b></b></td>\n";
    else
        page += ";\"><b>&#" + std::to_string(glyph_to_unicode(cell.code)) + ";</b></td>\n";
}

}  // namespace

std::string table_page(const std::vector<cell_result>& cells, ground_model ground, int columns) {
    std::string page =
        "<HTML><HEAD><TITLE>BLOCKWEAVE</TITLE>\n"
        "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=x-cp866\" >\n"
        "</HEAD><BODY>\n"
        "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n";
    const auto width = static_cast<std::size_t>(columns);
    // `columns` must be at least 1, since a width of 0 would never advance `start`.
    for (std::size_t start = 0; start < cells.size(); start += width) {
        page += "<tr>\n";
        // Clips a partial last row: 83 cells at 80 columns give 0..79, then 80..82.
        const std::size_t end = std::min(cells.size(), start + width);
        for (std::size_t i = start; i < end; ++i) append_cell(page, cells[i], ground);
        page += "</tr>\n";
    }
    page += "</TABLE>\n</BODY></HTML>\n";
    return page;
}

}  // namespace blockweave
