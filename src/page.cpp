/*
 * Streams an HTML table of coloured glyphs piece by piece, keeping no state between calls. The
 * caller therefore supplies the nesting: head, then for each row its begin, cells and end, then
 * the tail.
 */
#include "page.h"

#include <array>
#include <cstdio>

namespace blockweave {

int glyph_to_unicode(int code) {
    static constexpr std::array<int, glyph_count> unicode = {
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176..183
        0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 184..191
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192..199
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 200..207
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208..215
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 216..223
    };
    // Keeps the subscript below inside the table; for example 219 gives index 219 − 176 = 43, the
    // full block 0x2588.
    if (code < first_glyph || code > last_glyph) return 0;
    return unicode[code - first_glyph];
}

namespace {

// "#rrggbb". The number sign matters: without it a browser (which reads this page, having no
// doctype, in quirks mode) drops colours such as 160e08 that read as a number with an exponent.
std::ostream& operator<<(std::ostream& out, const colour& c) {
    // Exactly "#", six digits and the terminating zero; masking each component to 8 bits keeps it
    // at two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 0xFF, c.g & 0xFF, c.b & 0xFF);
    return out << text;
}

}  // namespace

void write_page_head(std::ostream& out) {
    // Glyphs are written as numeric references, which name Unicode code points whatever charset is
    // declared here.
    out << "<HTML><HEAD><TITLE>BLOCKWEAVE</TITLE>" << std::endl
        << "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=x-cp866\" >" << std::endl
        << "</HEAD><BODY>" << std::endl
        << "<table border=\"0\" cellpadding=\"0\" cellspacing=\"0\">" << std::endl;
}

void begin_page_row(std::ostream& out) { out << "<tr>" << std::endl; }

void write_page_cell(std::ostream& out, const cell_result& result, ground_model ground) {
    out << "  <td style=\"";
    if (ground != ground_model::black) out << "BACKGROUND-COLOR: " << ground_colour(result, ground) << "; ";
    out << "COLOR: " << result.ink_mean;
    // Black ink on the black ground would show nothing, so the glyph is left out, but the cell is
    // still written to keep later ones in their columns.
    if (ground == ground_model::black && result.ink_mean == colour{})
        out << ";\"><b></b></td>";
    else
        out << ";\"><b>&#" << glyph_to_unicode(result.code) << ";</b></td>";
    out << std::endl;
}

void end_page_row(std::ostream& out) { out << "</tr>" << std::endl; }

void write_page_tail(std::ostream& out) {
    out << "</TABLE>" << std::endl << "</BODY></HTML>" << std::endl;
}

}  // namespace blockweave
