// The exporter's command line, read once into the settings that the whole run follows.
#pragma once

#include "ansi_art.h"
#include "cell.h"
#include "palette.h"

#include <optional>
#include <string>

namespace blockweave {

enum class output_kind { terminal, ans, page, xbin };

struct export_settings {
    std::string record = record_file_name;      // RECORD
    ground_model ground = ground_model::black;  // --ground
    std::optional<colour_depth> colours;        // --colors, when given
    std::string font;                           // --font: the glyph sheet for a page
    std::string output;                         // -o; empty: terminal text on standard output
    sauce_text sauce;                           // --title, --author, --group; the title "" means RECORD's name
    int columns = grid_columns;                 // --columns: the grid's width
    bool columns_given = false;
    // Settled by settle_output before anything is read:
    output_kind kind = output_kind::terminal;
    colour_depth depth = colour_depth::truecolor;
};

enum class export_command { run, help, version, usage_error };

struct export_command_line {
    export_command what = export_command::run;
    export_settings settings;
    std::string problem;  // for usage_error: what was wrong
};

// Reads the arguments with getopt_long (options may follow RECORD; "--" ends them). Each option
// may be given once; -o and --font need a non-empty value.
export_command_line parse_command_line(int argc, char* const argv[]);

// The one-line usage and the full help, each ending in "\n".
const std::string& export_usage_line();
const std::string& export_help_text();

// Settles settings.kind and settings.depth. `stream` says that -o names standard output ("-")
// or an existing device or FIFO: without a known extension, such a name takes the ANSI art file.
// `colorterm` is the COLORTERM variable (nullptr when unset): terminal text defaults to
// truecolor when it is "truecolor" or "24bit", to 256 colours otherwise; files to truecolor.
// Fails, with `problem`, for any other name.
bool settle_output(export_settings& settings, bool stream, const char* colorterm, std::string& problem);

}  // namespace blockweave
