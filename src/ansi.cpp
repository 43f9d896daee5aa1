/*
 * Checks a record file's bytes and turns them into cells, then turns cells into coloured text for
 * a terminal or into an ANSI art file. Both kinds of text are built in reading order, and a colour
 * escape goes out only when the colour differs from the last one sent. Terminal text is UTF-8 with
 * a reset and a newline after each row. The art file holds the glyph codes as single bytes in one
 * unbroken run, so its row width is stated only in the SAUCE record at the end.
 */
#include "ansi.h"

#include "page.h"

#include <algorithm>
#include <ctime>
#include <optional>

namespace blockweave {

namespace {

const colour black{};

std::string numbers(const colour& c) {
    return std::to_string(c.r) + ';' + std::to_string(c.g) + ';' + std::to_string(c.b);
}

// Sends `wanted` through `escape` when it differs from the colour last sent.
template <typename Escape>
void change(std::string& out, std::optional<colour>& current, const colour& wanted, Escape escape) {
    // An empty optional equals no colour, so the first cell after a start or reset sends its
    // escape, even for black.
    if (current == wanted) return;
    out += escape(wanted);
    current = wanted;
}

// Lowest byte first: 0x1234 in 2 bytes is stored as 34 12. Bits above the given width are dropped.
void put_le(std::array<std::uint8_t, sauce_size>& record, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) record[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A character field: `text` cut to `width` bytes, the rest filled with `pad`.
void put_text(std::array<std::uint8_t, sauce_size>& record, std::size_t at, const std::string& text,
              std::size_t width, std::uint8_t pad) {
    for (std::size_t i = 0; i < width; ++i)
        record[at + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : pad;
}

}  // namespace

bool decode_records(std::string_view bytes, std::vector<cell_result>& cells, std::string& problem) {
    // Cleared up front and filled only after the last record passes, so a failure leaves no cells
    // rather than a partial grid. Empty input succeeds with no cells.
    cells.clear();
    if (bytes.size() % record_size != 0) {
        problem = std::to_string(bytes.size()) + " bytes is not a whole number of " + std::to_string(record_size) +
                  "-byte records";
        return false;
    }
    const std::size_t count = bytes.size() / record_size;
    if (count > static_cast<std::size_t>(grid_cells)) {
        problem = std::to_string(count) + " records, more than the " + std::to_string(grid_cells) +
                  " cells of the grid";
        return false;
    }
    std::vector<cell_result> decoded(count);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < count; ++i) {
        if (!decode_record(data + i * record_size, decoded[i])) {
            problem = "byte " + std::to_string(i * record_size) + " (the cell at row " +
                      std::to_string(i / grid_columns) + ", column " + std::to_string(i % grid_columns) +
                      ") holds glyph code " + std::to_string(data[i * record_size]) + ", outside " +
                      std::to_string(first_glyph) + ".." + std::to_string(last_glyph);
            return false;
        }
    }
    cells = std::move(decoded);
    return true;
}

// Expects a code point from 0 to 0x10FFFF. The shifts bind tighter than & and |, so U+2588 gives
// E2 (0xE0 | 2), 96 (0x80 | 0x16) and 88 (0x80 | 0x08).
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

std::string terminal_foreground(const colour& c) { return "\x1b[38;2;" + numbers(c) + "m"; }
std::string terminal_background(const colour& c) { return "\x1b[48;2;" + numbers(c) + "m"; }

void write_terminal_text(std::ostream& out, const std::vector<cell_result>& cells, ground_model ground) {
    std::string text;
    for (std::size_t start = 0; start < cells.size(); start += grid_columns) {
        const std::size_t end = std::min(cells.size(), start + grid_columns);
        // The reset that ends a row also drops both colours in the terminal, so remembered ones
        // would be wrong on the next row.
        std::optional<colour> fore, back;  // unknown at the start of each row
        for (std::size_t i = start; i < end; ++i) {
            change(text, back, ground_colour(cells[i], ground), terminal_background);
            change(text, fore, cells[i].ink_mean, terminal_foreground);
            text += utf8(glyph_to_unicode(cells[i].code));
        }
        // Resetting before the newline keeps the last cell's background from spreading into the
        // space beyond the art.
        text += "\x1b[0m\n";
    }
    out << text;
}

std::string ans_foreground(const colour& c) { return c == black ? "\x1b[30m" : "\x1b[1;" + numbers(c) + "t"; }
std::string ans_background(const colour& c) { return c == black ? "\x1b[40m" : "\x1b[0;" + numbers(c) + "t"; }

std::string ans_body(const std::vector<cell_result>& cells, ground_model ground) {
    std::string body;
    // Kept across rows, unlike in the terminal text: nothing between rows resets the colours here.
    std::optional<colour> fore, back;
    for (const cell_result& cell : cells) {
        change(body, back, ground_colour(cell, ground), ans_background);
        change(body, fore, cell.ink_mean, ans_foreground);
        // The glyph code itself, not UTF-8: one byte per cell, looked up in the font that the
        // SAUCE record names.
        body += static_cast<char>(cell.code);
    }
    return body;
}

// Each field sits at a fixed offset, and the last one ends at 106 + 22 = 128 bytes. Text fields
// carry no terminator, so a title longer than 35 bytes is simply cut.
std::array<std::uint8_t, sauce_size> sauce_record(const sauce_fields& f) {
    std::array<std::uint8_t, sauce_size> r{};
    put_text(r, 0, "SAUCE", 5, ' ');
    put_text(r, 5, "00", 2, ' ');
    put_text(r, 7, f.title, 35, ' ');
    put_text(r, 42, "", 20, ' ');   // author
    put_text(r, 62, "", 20, ' ');   // group
    put_text(r, 82, f.date, 8, ' ');
    put_le(r, 90, f.file_size, 4);
    r[94] = 1;                         // data type: character
    r[95] = 1;                         // file type: ANSi
    put_le(r, 96, grid_columns, 2);    // width in characters
    put_le(r, 98, static_cast<std::uint32_t>(f.rows), 2);
    put_le(r, 100, 0, 2);
    put_le(r, 102, 0, 2);
    r[104] = 0;                        // comment lines
    r[105] = 0x02;                     // flags: letter spacing 8 pixels (bits 1-2 = 01)
    // Padded with zero bytes, where the other text fields take spaces.
    put_text(r, 106, "IBM VGA", 22, 0);
    return r;
}

std::string ans_file(const std::vector<cell_result>& cells, ground_model ground, const std::string& title,
                     const std::string& date) {
    std::string file = ans_body(cells, ground);
    // The size is taken before the end-of-file byte and the record are appended, so it counts the
    // art alone.
    const auto sauce = sauce_record({title, date, static_cast<std::uint32_t>(file.size()), rows_of(cells.size())});
    // The end-of-file character keeps readers that honour it from showing the record as art.
    file += '\x1a';
    file.append(reinterpret_cast<const char*>(sauce.data()), sauce.size());
    return file;
}

// Rounds up, so a partly filled last row counts: grid_columns + 1 cells make 2 rows, and no cells
// make 0.
int rows_of(std::size_t cells) { return static_cast<int>((cells + grid_columns - 1) / grid_columns); }

std::string local_date() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    // Year, month and day give 8 digits, the exact width of the record's date field.
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

}  // namespace blockweave
