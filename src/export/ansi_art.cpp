/*
 * Turns a grid of coloured glyph cells into the bytes of an ANSI art file. ans_file has ans_body
 * write the escapes and glyph bytes, measures that body for the SAUCE record, then appends byte
 * 0x1A and the record. ans_body remembers the colours already sent: the 16-colour form keeps one
 * state for both, because a reset touches both, while the deeper forms track foreground and
 * background apart. Helpers check the record's text fields, count rows and format the date.
 */
#include "ansi_art.h"

#include "pieces.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace blockweave {

namespace {

const colour black{};

// The state of a classic 16-colour viewer: colours 0..7 and the bright attributes.
struct classic_state {
    int fore = 0, back = 0;  // 0..15
    friend bool operator==(const classic_state&, const classic_state&) = default;
};

// The escape taking a classic viewer from `current` (unknown: nothing sent yet) to `wanted`.
std::string classic_change(const std::optional<classic_state>& current, const classic_state& wanted) {
    const bool bold = wanted.fore >= 8, blink = wanted.back >= 8;
    const std::string fore = std::to_string(30 + wanted.fore % 8), back = std::to_string(40 + wanted.back % 8);
    // The reset that drops bold or blink also clears the other attribute and both colours, so this
    // branch sends everything again: from 15 on 0 to 7 on 0 it gives ESC[0;37;40m.
    if (!current || (current->fore >= 8 && !bold) || (current->back >= 8 && !blink))
        return std::string("\x1b[0;") + (bold ? "1;" : "") + (blink ? "5;" : "") + fore + ";" + back + "m";
    std::string parts;
    auto add = [&](const std::string& part) { parts += (parts.empty() ? "" : ";") + part; };
    // From here attributes are only added and just the differences are sent: 7 on 0 to 15 on 1
    // gives ESC[1;41m. The two states must differ, since equal ones would leave `parts` empty and
    // ESC[m is itself a reset.
    if (bold && current->fore < 8) add("1");
    if (blink && current->back < 8) add("5");
    if (current->fore % 8 != wanted.fore % 8) add(fore);
    if (current->back % 8 != wanted.back % 8) add(back);
    return "\x1b[" + parts + "m";
}

// Lowest byte first; bits beyond `bytes` bytes are dropped. 300 in 2 bytes is 2C 01.
void put_le(std::array<std::uint8_t, sauce_size>& record, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) record[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A character field: `text` cut to `width` bytes, the rest filled with `pad`.
void put_text(std::array<std::uint8_t, sauce_size>& record, std::size_t at, const std::string& text, std::size_t width,
              std::uint8_t pad) {
    for (std::size_t i = 0; i < width; ++i) record[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : pad;
}

}  // namespace

std::string ans_foreground(const colour& c, colour_depth depth) {
    if (depth == colour_depth::xterm256) return "\x1b[38;5;" + std::to_string(nearest_xterm256(c)) + "m";
    return c == black ? "\x1b[30m" : "\x1b[1;" + decimal_rgb(c) + "t";
}

std::string ans_background(const colour& c, colour_depth depth) {
    if (depth == colour_depth::xterm256) return "\x1b[48;5;" + std::to_string(nearest_xterm256(c)) + "m";
    return c == black ? "\x1b[40m" : "\x1b[0;" + decimal_rgb(c) + "t";
}

std::string ans_body(const std::vector<cell_result>& cells, ground_model ground, colour_depth depth) {
    std::string body;
    if (depth == colour_depth::ansi16) {
        // Empty until the first cell, so that cell differs from it whatever its colours and gets
        // the full reset form, which does not depend on what the viewer showed before.
        std::optional<classic_state> state;
        for (const cell_result& cell : cells) {
            const classic_state wanted{nearest_ansi16(cell.ink), nearest_ansi16(ground_colour(cell, ground))};
            if (state != wanted) body += classic_change(state, wanted);
            state = wanted;
            body += static_cast<char>(cell.code);
        }
        return body;
    }
    std::optional<std::string> fore, back;
    for (const cell_result& cell : cells) {
        send_on_change(body, back, ans_background(ground_colour(cell, ground), depth));
        send_on_change(body, fore, ans_foreground(cell.ink, depth));
        body += static_cast<char>(cell.code);
    }
    return body;
}

std::array<std::uint8_t, sauce_size> sauce_record(const sauce_fields& f) {
    // The offsets below cover the 128 bytes without gaps, ending with 106 + 22; changing one width
    // moves every field after it.
    std::array<std::uint8_t, sauce_size> r{};
    put_text(r, 0, "SAUCE", 5, ' ');
    put_text(r, 5, "00", 2, ' ');
    put_text(r, 7, f.title, 35, ' ');
    put_text(r, 42, f.author, 20, ' ');
    put_text(r, 62, f.group, 20, ' ');
    put_text(r, 82, f.date, 8, ' ');
    put_le(r, 90, f.file_size, 4);
    r[94] = 1;                       // data type: character
    r[95] = 1;                       // file type: ANSi
    put_le(r, 96, static_cast<std::uint32_t>(f.columns), 2);  // width in characters
    put_le(r, 98, static_cast<std::uint32_t>(f.rows), 2);
    put_le(r, 100, 0, 2);
    put_le(r, 102, 0, 2);
    r[104] = 0;  // comment lines
    // Flags: letter spacing 8 pixels (bits 1-2 = 01); bit 0: iCE colours.
    r[105] = static_cast<std::uint8_t>(0x02 | (f.ice_colours ? 0x01 : 0));
    put_text(r, 106, "IBM VGA", 22, 0);
    return r;
}

std::string ans_file(const std::vector<cell_result>& cells, ground_model ground, const std::string& title,
                     const std::string& date, colour_depth depth, int columns) {
    return ans_file(cells, ground, sauce_text{title, "", ""}, date, depth, columns);
}

std::string ans_file(const std::vector<cell_result>& cells, ground_model ground, const sauce_text& text,
                     const std::string& date, colour_depth depth, int columns) {
    std::string file = ans_body(cells, ground, depth);
    // Built before 0x1A is appended, since the size it declares covers the body alone. The values
    // follow the member order of sauce_fields, where swapping two strings would still compile.
    const auto sauce = sauce_record({text.title, date, static_cast<std::uint32_t>(file.size()),
                                     rows_of(cells.size(), columns), depth == colour_depth::ansi16, text.author,
                                     text.group, columns});
    file += '\x1a';
    file.append(reinterpret_cast<const char*>(sauce.data()), sauce.size());
    return file;
}

bool sauce_field_ok(const std::string& value, std::size_t width, const std::string& option, std::string& problem) {
    // Runs before the width check, so that size() below counts characters. Bytes from 0x80 up fail
    // either way: below ' ' where char is signed, above '~' where it is not.
    for (const char c : value)
        if (c < ' ' || c > '~') {
            problem = option + " takes printable ASCII characters (SAUCE fields are code page 437)";
            return false;
        }
    if (value.size() > width) {
        problem = option + " takes at most " + std::to_string(width) + " characters";
        return false;
    }
    return true;
}

int rows_of(std::size_t cells, int columns) {
    // Rounds up: 161 cells at 80 columns give (161 + 79) / 80 = 3, and no cells give 0. `columns`
    // must be positive, as it is the divisor.
    return static_cast<int>((cells + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
}

std::string local_date() { return sauce_date(std::time(nullptr)); }

std::string sauce_date(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

}  // namespace blockweave
