// blockweave-ansi: shows a record file's art in a terminal, or writes it as an ANSI art file or
// as a page that looks exactly like the converter's saved picture.
//
//   blockweave-ansi [--ground black|mean|best] [--colors truecolor|256|16] [--font FILE]
//                   [--columns C] [-o FILE.ans|FILE.html] [RECORD]
//
// The command line is read once into export_settings (options.h), which the run follows.

#include "ansi_art.h"
#include "atomic_file.h"
#include "delivery.h"
#include "font_page.h"
#include "glyph_sheet.h"
#include "glyphs.h"
#include "options.h"
#include "paths.h"
#include "record.h"
#include "sheet_location.h"
#include "terminal.h"
#include "xbin.h"

#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

using namespace blockweave;

namespace {

// One "ERROR: " line on standard output; on standard error when standard output cannot take it.
int report_error(const std::string& message) {
    const std::string line = "ERROR: " + message + "\n";
    std::string ignored;
    if (write_all(STDOUT_FILENO, line, ignored) != delivery::done) write_all(STDERR_FILENO, line, ignored);
    return 1;
}

// Text for standard output; a write error is reported on standard error, a reader that is gone
// ends the run quietly. Either way the status is 1.
int print(const std::string& text) {
    std::string error;
    switch (write_all(STDOUT_FILENO, text, error)) {
        case delivery::done: return 0;
        case delivery::broken: return 1;
        case delivery::failed: break;
    }
    write_all(STDERR_FILENO, "ERROR: standard output: " + error + "\n", error);
    return 1;
}

int usage(const std::string& problem) {
    std::string ignored;
    write_all(STDERR_FILENO, "blockweave-ansi: " + problem + "\n", ignored);
    print(export_usage_line());
    return 1;
}

// The glyph sheet, from the first of the places looked at that exists.
bool load_sheet(const std::string& font_option, picture& sheet, std::string& error) {
    switch (load_glyph_sheet(font_option, sheet, error)) {
        case sheet_status::loaded: return true;
        case sheet_status::missing: error += " Looked at: " + glyph_sheet_places_text(font_option); return false;
        case sheet_status::unreadable: return false;
    }
    return false;
}

// The art in the form the settings ask for.
bool make_output(const export_settings& settings, const std::vector<cell_result>& cells, std::string& out,
                 std::string& error) {
    switch (settings.kind) {
        case output_kind::terminal:
            out = terminal_text(cells, settings.ground, settings.depth, settings.columns);
            return true;
        case output_kind::ans: {
            sauce_text text = settings.sauce;
            if (text.title.empty()) text.title = base_name(settings.record);
            out = ans_file(cells, settings.ground, text, local_date(), settings.depth, settings.columns);
            return true;
        }
        case output_kind::page: {
            picture sheet;
            if (!load_sheet(settings.font, sheet, error)) return false;
            out = font_page(reduce_cells(cells, settings.depth), settings.ground, ink_bitmaps(read_glyphs(sheet)),
                            base_name(settings.record), settings.columns);
            return true;
        }
        case output_kind::xbin: {
            picture sheet;
            if (!load_sheet(settings.font, sheet, error)) return false;
            out = xbin_file(reduce_cells(cells, colour_depth::ansi16), settings.columns, settings.ground,
                            vga_xbin_palette(), sheet_font_rows(sheet));
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    guard_pending_files();
    std::signal(SIGPIPE, SIG_IGN);  // a reader that is gone shows as EPIPE
    hold_standard_descriptors();

    const export_command_line line = parse_command_line(argc, argv);
    switch (line.what) {
        case export_command::help: return print(export_help_text());
        case export_command::version: return print("blockweave-ansi " BLOCKWEAVE_VERSION "\n");
        case export_command::usage_error: return usage(line.problem);
        case export_command::run: break;
    }
    export_settings settings = line.settings;
    std::string error;
    if (!settle_output(settings, !settings.output.empty() && is_stream(settings.output), std::getenv("COLORTERM"),
                       error))
        return report_error(error);

    std::vector<cell_result> cells;
    if (!read_record_file(settings.record, cells, error, settings.columns)) return report_error(error);
    // A grid's width given: its record fills whole rows (without it, the last row of 80 may be
    // partial, as a conversion ended by a key leaves it).
    if (settings.columns_given && cells.size() % static_cast<std::size_t>(settings.columns) != 0)
        return report_error(settings.record + ": " + std::to_string(cells.size()) + " cells do not fill rows of " +
                            std::to_string(settings.columns) + " columns (--columns is the width of the grid it was made with)");
    std::string out;
    if (!make_output(settings, cells, out, error)) return report_error(error);
    if (settings.kind == output_kind::terminal) return print(out);
    switch (deliver(settings.output, out, error)) {
        case delivery::done: return 0;
        case delivery::broken: return 1;
        case delivery::failed: break;
    }
    if (settings.output == "-") {
        write_all(STDERR_FILENO, "ERROR: " + error + "\n", error);
        return 1;
    }
    return report_error(error);
}
