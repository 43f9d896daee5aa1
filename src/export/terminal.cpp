/*
 * Turns cells into UTF-8 text with SGR colour escapes. terminal_text walks the cells a row at a
 * time, builds the ground's and the ink's escape for each cell and hands both to send_on_change,
 * then appends the glyph's character. Both escapes come from one function that picks their form by
 * colour depth. What was last sent is remembered within a row and forgotten at its end.
 */
#include "terminal.h"

#include "pieces.h"

#include <algorithm>
#include <optional>

namespace blockweave {

namespace {

// The SGR escape of classic colour `code` (0..15): normal_base + code for the normal colours,
// bright_base + code - 8 for the bright ones (30/90 for the foreground, 40/100 for the background).
std::string classic_sgr(int code, int normal_base, int bright_base) {
    // With bases 30 and 90, code 7 gives 37 and code 9 gives 90 + 9 - 8 = 91.
    return "\x1b[" + std::to_string(code < 8 ? normal_base + code : bright_base + code - 8) + "m";
}

std::string terminal_colour(const colour& c, colour_depth depth, bool foreground) {
    switch (depth) {
        case colour_depth::xterm256:
            return std::string(foreground ? "\x1b[38;5;" : "\x1b[48;5;") + std::to_string(nearest_xterm256(c)) + "m";
        case colour_depth::ansi16:
            return foreground ? classic_sgr(nearest_ansi16(c), 30, 90) : classic_sgr(nearest_ansi16(c), 40, 100);
        case colour_depth::truecolor: break;
    }
    return std::string(foreground ? "\x1b[38;2;" : "\x1b[48;2;") + decimal_rgb(c) + "m";
}

}  // namespace

// Each continuation byte carries six bits under 0x80: U+2588 becomes E2 96 88. `cp` must be a
// valid code point, as nothing here checks it.
std::string utf8(int cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string terminal_foreground(const colour& c, colour_depth depth) { return terminal_colour(c, depth, true); }
std::string terminal_background(const colour& c, colour_depth depth) { return terminal_colour(c, depth, false); }

// `columns` must be at least 1, because the row loop advances by it.
std::string terminal_text(const std::vector<cell_result>& cells, ground_model ground, colour_depth depth,
                          int columns) {
    std::string text;
    const auto width = static_cast<std::size_t>(columns);
    for (std::size_t start = 0; start < cells.size(); start += width) {
        const std::size_t end = std::min(cells.size(), start + width);
        // The reset that ends a row drops the terminal's colours, so the remembered escapes must
        // go too.
        std::optional<std::string> fore, back;  // unknown at the start of each row
        for (std::size_t i = start; i < end; ++i) {
            send_on_change(text, back, terminal_background(ground_colour(cells[i], ground), depth));
            send_on_change(text, fore, terminal_foreground(cells[i].ink, depth));
            text += utf8(glyph_to_unicode(cells[i].code));
        }
        text += "\x1b[0m\n";
    }
    return text;
}

}  // namespace blockweave
