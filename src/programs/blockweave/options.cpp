/*
 * Turns the command line into a checked `settings` value, and supplies the usage, help and version
 * texts. `read_settings` scans the options one by one, then tests how they agree, reads the names
 * left over, and only then applies the rules that depend on where the art goes. The first problem
 * found ends it with a message for the caller to print. For art shown in a terminal, main.cpp next
 * calls `measure_terminal` and hands the facts to `settle_terminal`, which fills in the colours
 * and grid the user left open; that must come after `read_settings`, which resets the settings.
 */
#include "options.h"

#include "long_options.h"
#include "paths.h"

#include <getopt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#ifndef BLOCKWEAVE_VERSION
// Used when the build defines no version of its own. A definition from the build has to be a
// quoted string, since `version_text` appends it to its text.
#define BLOCKWEAVE_VERSION "unknown"
#endif

namespace blockweave {

namespace {

// What `getopt_long` returns for each long option. The values start at 256, above any character
// code, so none can be mistaken for 'h' or for the ':' and '?' that getopt returns for errors.
enum option_id {
    opt_fit = 256,
    opt_fill,
    opt_background,
    opt_ground,
    opt_font,
    opt_record,
    opt_page,
    opt_no_window,
    opt_hold,
    opt_quiet,
    opt_output_dir,
    opt_format,
    opt_jobs,
    opt_quality,
    opt_title,
    opt_author,
    opt_group,
    opt_size,
    opt_pixel_aspect,
    opt_colors,
    opt_ice,
    opt_no_ice,
    opt_mean_weight,
    opt_palette,
    opt_version,
};

// The null third field makes `getopt_long` return the fourth one, the id switched on in
// `read_settings`; an id added here needs a case there. The row of zeros ends the table and has to
// stay last.
const option long_options[] = {
    {"fit", no_argument, nullptr, opt_fit},
    {"fill", no_argument, nullptr, opt_fill},
    {"background", required_argument, nullptr, opt_background},
    {"ground", required_argument, nullptr, opt_ground},
    {"font", required_argument, nullptr, opt_font},
    {"record", required_argument, nullptr, opt_record},
    {"page", required_argument, nullptr, opt_page},
    {"no-window", no_argument, nullptr, opt_no_window},
    {"hold", no_argument, nullptr, opt_hold},
    {"quiet", no_argument, nullptr, opt_quiet},
    {"output-dir", required_argument, nullptr, opt_output_dir},
    {"format", required_argument, nullptr, opt_format},
    {"jobs", required_argument, nullptr, opt_jobs},
    {"quality", required_argument, nullptr, opt_quality},
    {"title", required_argument, nullptr, opt_title},
    {"author", required_argument, nullptr, opt_author},
    {"group", required_argument, nullptr, opt_group},
    {"size", required_argument, nullptr, opt_size},
    {"pixel-aspect", required_argument, nullptr, opt_pixel_aspect},
    {"colors", required_argument, nullptr, opt_colors},
    {"ice", no_argument, nullptr, opt_ice},
    {"no-ice", no_argument, nullptr, opt_no_ice},
    {"mean-weight", required_argument, nullptr, opt_mean_weight},
    {"palette", required_argument, nullptr, opt_palette},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

// A whole number from `low` to `high`, all of `text`.
bool parse_number(const std::string& text, int low, int high, int& out) {
    // Only digits pass, so signs, blanks and an empty text are refused. The limit of nine digits
    // keeps the value at 999999999 or less, which fits an int, because `atoi` has no defined
    // result on overflow. Leading zeros count as digits: "007" is 7.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const int v = std::atoi(text.c_str());
    if (v < low || v > high) return false;
    // Written only on success, so a refused text leaves the caller's earlier value alone.
    out = v;
    return true;
}

// --size: "COLUMNSxROWS" or "COLUMNS" (the rows then follow the picture).
bool parse_size(const std::string& text, grid_request& out) {
    // For "80x25" x is 2, giving "80" and "25". Without an x, `substr` takes the whole text as the
    // columns.
    const auto x = text.find_first_of("xX");
    int columns = 0, rows = 0;
    if (!parse_number(text.substr(0, x), 1, max_grid_side, columns)) return false;
    if (x == std::string::npos) {
        // The 0 stands for rows not known yet, and the shape tells later code not to read it as a
        // count.
        out = {grid_request::shape::rows_follow, {columns, 0}};
        return true;
    }
    // What follows the first x must be a number in full, so "80x" and "80x25x2" are both refused
    // here. Each side may be in range while the grid as a whole is not, hence the further test of
    // the pair.
    if (!parse_number(text.substr(x + 1), 1, max_grid_side, rows) || !grid_allowed(columns, rows)) return false;
    out = {grid_request::shape::fixed, {columns, rows}};
    return true;
}

// --pixel-aspect: a decimal number from 0.25 to 4 with at most three decimals, or a name; in
// thousandths.
bool parse_pixel_aspect(const std::string& text, int& out) {
    // The comma operator stores the value and then returns true.
    if (text == "square") return out = 1000, true;
    if (text == "dos") return out = 1200, true;  // 640×400 shown at 4:3: 480/400
    const auto point = text.find('.');
    // Without the test for a missing point, `point + 1` would wrap round to 0 and the whole text
    // would be taken as the fraction.
    const std::string whole = text.substr(0, point), fraction = point == std::string::npos ? "" : text.substr(point + 1);
    if (whole.empty() && fraction.empty()) return false;
    // At most one digit may stand before the point, enough for a limit of 4. ".5" is accepted,
    // while "1." and "04" are not.
    if (whole.find_first_not_of("0123456789") != std::string::npos || whole.size() > 1 || fraction.size() > 3 ||
        fraction.find_first_not_of("0123456789") != std::string::npos || (point != std::string::npos && fraction.empty()))
        return false;
    // The fraction is filled up with zeros to three digits, so "1.2" gives 1 * 1000 + 200 = 1200
    // and "0.25" gives 250. The padding length cannot go below zero because longer fractions were
    // refused above. Working in whole thousandths avoids rounding and any dependence on the
    // locale's decimal point.
    const int v = (whole.empty() ? 0 : std::atoi(whole.c_str())) * 1000 +
        (fraction.empty() ? 0 : std::atoi((fraction + std::string(3 - fraction.size(), '0')).c_str()));
    if (v < 250 || v > 4000) return false;
    out = v;
    return true;
}

// What the options given say together; "" when they agree.
std::string disagreement(const settings& s, bool record_given, bool page_given, bool format_given, bool jobs_given) {
    // The flags are passed in because the settings hold only final values, in which a default
    // looks the same as a value the user typed.
    if (s.batch()) {
        if (record_given || page_given)
            return "--record and --page name one file; with --output-dir each picture's record and page are "
                   "DIR/NAME.ascii and DIR/NAME.html";
        if (s.hold) return "--hold is for the window of one picture; --output-dir converts without one";
        return "";
    }
    if (format_given) return "--format is for --output-dir; one picture's format is OUTPUT's extension";
    if (jobs_given) return "--jobs is for --output-dir";
    // This sees only an explicit --no-window: the window is switched off for terminal output after
    // this check, and --hold has its own message there.
    if (s.hold && !s.window) return "--hold keeps the art in the window: it does not go with --no-window";
    return "";
}

// The names after the options: INPUT OUTPUT, or with --output-dir INPUT...
bool read_names(int argc, char** argv, settings& out, std::string& problem) {
    // Once getopt has finished, `optind` is the index of the first name, the options having been
    // moved in front of the names.
    const int left = argc - optind;
    if (out.batch()) {
        if (left < 1) {
            problem = "--output-dir needs the pictures to convert";
            return false;
        }
        // Stops at the first bad name with the earlier ones already in `inputs`, so the list is of
        // use only when true is returned.
        for (int i = optind; i < argc; ++i) {
            out.inputs.emplace_back(argv[i]);
            // Each output is named after its input, and standard input has no name to use.
            if (out.inputs.back().empty() || out.inputs.back() == "-") {
                problem = out.inputs.back().empty() ? "a file name is empty"
                                                    : "standard input (-) is one picture: convert it on its own";
                return false;
            }
        }
        return true;
    }
    if (left != 2) {
        problem = left < 2 ? "expected an input and an output picture"
                           : "expected two arguments, not " + std::to_string(left) + " (--output-dir DIR converts many)";
        return false;
    }
    // Here "-" is allowed for either name: as input it reads standard input, as output it shows
    // the art in the terminal.
    out.input = argv[optind];
    out.output = argv[optind + 1];
    if (out.input.empty() || out.output.empty()) {
        problem = "a file name is empty";
        return false;
    }
    return true;
}

}  // namespace

// The extension is compared exactly, with its dot and in lower case; an empty one matches nothing.
// Both --format and the output check in main.cpp rely on this list.
bool picture_writer_exists(const std::string& extension) {
    for (const char* e : {".bmp", ".png", ".jpg", ".jpeg", ".webp", ".pcx", ".tga", ".ans", ".xb"})
        if (extension == e) return true;
    return false;
}

// Text for messages, kept by hand beside the list above, so a new writer has to be added to both.
// The spelling .jpeg is accepted but not listed.
const char* picture_writers_text() { return ".bmp, .png, .jpg, .webp, .pcx, .tga, .ans, .xb"; }

// On `help`, `version` or `wrong`, `out` may be only partly filled and should not be used;
// `problem` is set for `wrong`.
command_line read_settings(int argc, char** argv, ground_model default_ground, settings& out, std::string& problem) {
    out = settings{};
    out.ground = default_ground;
    opterr = 0;  // our own messages
    optind = 0;  // a fresh scan (also resets getopt's state between calls)
    // These record what the user typed, for the checks after the loop, where a default must not
    // count as a request.
    bool placed = false, record_given = false, page_given = false, format_given = false, jobs_given = false;
    bool ice_given = false, weight_given = false;
    // Stores the message and yields the status, so that each failed check can leave in one
    // statement.
    auto wrong = [&](std::string text) {
        problem = std::move(text);
        return command_line::wrong;
    };
    for (;;) {
        // Options may follow the names (the arguments are permuted); "--" ends them.
        const int id = getopt_long(argc, argv, ":h", long_options, nullptr);
        // Reached at the end of the arguments or at "--", with `optind` left where `read_names`
        // expects it.
        if (id == -1) break;
        // `optarg` is null for an option without a value, and a std::string must not be built from
        // null.
        const std::string value = optarg != nullptr ? optarg : "";
        // The option as written: getopt has just stepped past it, and past its value when that
        // stood on its own.
        const bool value_apart = optarg != nullptr && optind >= 2 && optarg == argv[optind - 1];
        // With "--size 80x25" the value is an argument of its own, so the option is two back; with
        // "--size=80x25" both are in the argument one back, and cutting at '=' leaves "--size".
        const std::string written = argv[optind - (value_apart ? 2 : 1)];
        const std::string given = written.substr(0, written.find('='));
        switch (id) {
            // Returns at once, so --help works without any names, but a mistake earlier on the
            // line is reported first.
            case 'h': return command_line::help;
            case opt_version: return command_line::version;
            case opt_fit:
            case opt_fill:
                // The flag is set by either option, so a second one is refused even when it
                // repeats the first.
                if (placed) return wrong("choose one of --fit and --fill");
                placed = true;
                out.place = id == opt_fit ? placement::fit : placement::fill;
                break;
            case opt_background:
                if (!parse_colour(value, out.background))
                    return wrong("--background takes #rrggbb, black or white, not \"" + value + "\"");
                break;
            case opt_ground:
                if (const auto ground = parse_ground(value))
                    out.ground = *ground;
                else
                    return wrong("--ground takes black, mean or best, not \"" + value + "\"");
                break;
            case opt_font:
            case opt_record:
            case opt_page:
            case opt_output_dir:
                if (value.empty()) return wrong(written + " needs a " + (id == opt_output_dir ? "folder" : "file") + " name");
                (id == opt_font ? out.font : id == opt_record ? out.record : id == opt_page ? out.page : out.output_dir) =
                    value;
                // This case also runs for --font and --output-dir, so the old value is kept with
                // `||`; otherwise "--record a --font b" would forget that --record was given.
                record_given = record_given || id == opt_record;
                page_given = page_given || id == opt_page;
                break;
            case opt_format:
                // The dot is added before the lookup: "png" becomes ".png" and passes, while
                // ".png" becomes "..png" and an empty value ".", which both fail.
                out.format = "." + value;
                if (!picture_writer_exists(out.format))
                    return wrong(std::string("--format takes one of ") + picture_writers_text() + " (without the dot), not \"" +
                                 value + "\"");
                format_given = true;
                break;
            case opt_jobs:
                if (!parse_number(value, 1, 256, out.jobs)) return wrong("--jobs takes a number from 1 to 256, not \"" + value + "\"");
                jobs_given = true;
                break;
            case opt_quality:
                if (!parse_number(value, 1, 100, out.quality))
                    return wrong("--quality takes a number from 1 to 100, not \"" + value + "\"");
                break;
            case opt_title:
            case opt_author:
            case opt_group:
                // The title has its own width limit; author and group share one. `sauce_field_ok`
                // receives `problem` and the option's name, so no message is made here.
                if (!sauce_field_ok(value, id == opt_title ? sauce_title_width : sauce_name_width, given, problem))
                    return command_line::wrong;
                (id == opt_title ? out.sauce.title : id == opt_author ? out.sauce.author : out.sauce.group) = value;
                break;
            case opt_size:
                if (!parse_size(value, out.grid))
                    return wrong("--size takes COLUMNSxROWS or COLUMNS, from 1 to " + std::to_string(max_grid_side) +
                                 " cells a side and " + std::to_string(max_grid_cells) + " cells in all, not \"" + value +
                                 "\"");
                // Tells `settle_terminal` to leave the grid alone instead of fitting it to the
                // terminal.
                out.size_given = true;
                break;
            case opt_pixel_aspect:
                if (!parse_pixel_aspect(value, out.pixel_aspect))
                    return wrong("--pixel-aspect takes a number from 0.25 to 4 (at most three decimals), square or "
                                 "dos, not \"" + value + "\"");
                break;
            case opt_colors:
                if (const auto depth = parse_colour_depth(value))
                    out.colours = *depth;
                else
                    return wrong("--colors takes truecolor, 256 or 16, not \"" + value + "\"");
                out.colours_given = true;
                break;
            case opt_ice:
            case opt_no_ice:
                // Of several --ice and --no-ice the last one counts.
                out.ice = id == opt_ice;
                ice_given = true;
                break;
            case opt_mean_weight:
                if (!parse_number(value, 0, 64, out.mean_weight))
                    return wrong("--mean-weight takes a number from 0 to 64, not \"" + value + "\"");
                weight_given = true;
                break;
            case opt_palette:
                if (value != "vga" && value != "fitted")
                    return wrong("--palette takes vga or fitted, not \"" + value + "\"");
                out.fitted_palette = value == "fitted";
                break;
            case opt_no_window: out.window = false; break;
            case opt_hold: out.hold = true; break;
            case opt_quiet: out.quiet = true; break;
            // The colon that starts the ":h" passed to getopt makes a missing value arrive as ':'
            // and not as '?', so it gets its own message.
            case ':': return wrong(given + " needs a value");
            default:
                return wrong(optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt)
                                         : unknown_option_text(long_options, given));
        }
    }
    // Many pictures are converted without a window, so this is set whether or not --no-window was
    // given.
    if (out.batch()) out.window = false;
    if (const std::string why = disagreement(out, record_given, page_given, format_given, jobs_given); !why.empty())
        return wrong(why);
    // Has to come before the terminal and XBin rules below, which look at the output's name.
    if (!read_names(argc, argv, out, problem)) return command_line::wrong;
    if (out.to_terminal()) {
        // A viewer: no window, no progress lines among the art, and no files left behind unless
        // asked for; the whole picture, fitted, unless --fill says otherwise.
        if (out.hold) return wrong("--hold keeps the art in the window; OUTPUT - shows it in the terminal, without one");
        out.window = false;
        out.quiet = true;
        // Clearing the names is what stops the files from being written: main.cpp skips a record
        // file or page whose name is empty.
        if (!record_given) out.record.clear();
        if (!page_given) out.page.clear();
        // Done before the test of the pixel aspect below, so --pixel-aspect is accepted with
        // OUTPUT - even without --fit.
        if (!placed) out.place = placement::fit;
    }
    // 1000 thousandths are square pixels, which change nothing, so "--pixel-aspect 1" passes
    // without --fit or --fill.
    if (out.place == placement::corner && out.pixel_aspect != 1000)
        return wrong("--pixel-aspect scales the picture: it goes with --fit or --fill");
    // XBin carries 16 colours of its own, and --palette fitted chooses 16: such art is matched in 16
    // colours.
    const bool xbin = (out.batch() ? out.format : file_extension(out.output)) == ".xb";
    // Only a depth the user typed can conflict. This has to be tested before `colours` is
    // overwritten below, or the request would be changed without a word.
    if (xbin && out.colours_given && out.colours != colour_depth::ansi16)
        return wrong("XBin (.xb) holds 16 colours: its art is matched in them (--colors 16, the default for it)");
    if (out.fitted_palette && out.colours_given && out.colours != colour_depth::ansi16)
        return wrong("--palette fitted chooses 16 colours: it goes with --colors 16, or without --colors");
    if (out.fitted_palette && out.to_terminal())
        return wrong("--palette fitted is for saved art: a terminal shows its own colours");
    // Comes before the --ice test, so that "--ice" with an output of art.xb is accepted without
    // --colors 16.
    if (xbin || out.fitted_palette) out.colours = colour_depth::ansi16;
    if (ice_given && out.colours != colour_depth::ansi16)
        return wrong("--ice and --no-ice choose the grounds of 16 colours: they go with --colors 16");
    // A palette of the picture's own is fitted with all 16 colours as grounds.
    if (ice_given && !out.ice && out.fitted_palette)
        return wrong("--no-ice keeps the grounds to the first 8 VGA colours: --palette fitted grounds with all 16 of its own");
    // Terminal output is let through because its depth may still be open here: `settle_terminal`
    // chooses it later from COLORTERM.
    if (weight_given && out.colours == colour_depth::truecolor && !out.to_terminal())
        return wrong("--mean-weight is for art in a palette: it goes with --colors 256 or 16");
    return command_line::run;
}

// A width or height of 0 in the result means that it could not be found out.
terminal_facts measure_terminal() {
    terminal_facts t;
    t.colorterm = std::getenv("COLORTERM");
    winsize size{};
    // The call fails when standard output is not a terminal, for example a pipe, and some
    // terminals report 0 columns. Both cases fall through to the environment variables.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        t.columns = size.ws_col;
        t.rows = size.ws_row;
        return t;
    }
    auto variable = [](const char* name) {
        int v = 0;
        const char* text = std::getenv(name);
        // A variable that is unset, malformed or out of range counts as unknown.
        return text != nullptr && parse_number(text, 1, 100000, v) ? v : 0;
    };
    t.columns = variable("COLUMNS");
    t.rows = variable("LINES");
    return t;
}

// Explicit --colors and --size win over what the terminal reports.
void settle_terminal(settings& run, const terminal_facts& terminal) {
    // The art is matched in the colours the terminal shows.
    if (!run.colours_given) run.colours = terminal_depth(terminal.colorterm);
    // Set in both cases, so the art is written out in the same depth it was matched in.
    run.terminal_depth = run.colours;
    if (run.size_given) return;
    // An unknown width falls back to the default grid's, and a very wide terminal is held to the
    // largest side a grid may have.
    const int columns = std::clamp(terminal.columns > 0 ? terminal.columns : grid_columns, 1, max_grid_side);
    // The grid gets one row less than the terminal, so 40 rows allow at most 39. With one row, or
    // an unknown height, nothing would be left to fit into, and the rows follow the picture
    // instead.
    if (terminal.rows > 1)
        run.grid = {grid_request::shape::within, {columns, std::clamp(terminal.rows - 1, 1, max_rows_for(columns))}};
    else
        run.grid = {grid_request::shape::rows_follow, {columns, 0}};
}

// Printed alone after a usage error and also as the opening of the help text, so it ends with a
// newline.
std::string usage_text(const std::string& program) {
    return "Use: " + program + " [OPTION]... INPUT OUTPUT\n" + "     " + program + " [OPTION]... INPUT -\n" +
        "     " + program + " [OPTION]... --output-dir DIR INPUT...\n";
}

// Only the usage lines and the default ground are computed. The ranges in the text, such as 1 to
// 100 for --quality, are typed in and have to be changed together with the checks in
// `read_settings`.
std::string help_text(const std::string& program, ground_model default_ground) {
    return usage_text(program) +
        "\n"
        "Turns a picture into block art: 80×25 cells of 8×16 pixels (or the --size given), each\n"
        "the shade, box-drawing or block glyph (codes 176-223 of the glyph sheet) that, painted\n"
        "in one colour over a ground colour, comes nearest to the cell. Shows the art in a window\n"
        "of its size (640×400) while it is built (any key ends it early) and writes:\n"
        "  OUTPUT        the window as a picture: .bmp, .png, .jpg, .webp, .pcx, .tga, or .ans\n"
        "                (ANSI art)\n"
        "  ascii         the record file: 7 bytes a cell (glyph, second colour, ink colour)\n"
        "  ascii.html    the page: the art as a table of coloured characters\n"
        "The three replace their earlier versions together, and only when all are complete.\n"
        "OUTPUT - shows the art in the terminal instead: the whole picture fitted to the\n"
        "terminal's width (and height, keeping its shape), no window, in 24-bit colour when\n"
        "COLORTERM is truecolor or 24bit, else in 256; the record file and the page are written\n"
        "only when --record or --page name them.\n"
        "INPUT is a BMP, PNG, JPEG, GIF, TIFF, WebP or PNM picture; - reads standard input.\n"
        "With --output-dir, every INPUT is converted without a window into DIR: NAME.png (or the\n"
        "--format), NAME.ascii and NAME.html, NAME being the input's name without its extension.\n"
        "\n"
        "Options (anywhere before --, which ends them):\n"
        "  --fit                 scale the whole picture to fit the grid (640×400), centred on\n"
        "                        the background\n"
        "  --fill                scale the whole picture to cover the grid, centred, the rest cut\n"
        "                        (without either: the picture's top-left 640×400, unscaled)\n"
        "  --size CxR, --size C  the grid: C columns and R rows of cells, 1 to 1000 a side and\n"
        "                        262144 cells in all (default 80x25); with C alone, as many rows\n"
        "                        as the picture's shape needs (all of its height unscaled)\n"
        "  --pixel-aspect N      with --fit or --fill: scale as if each pixel were N times as tall\n"
        "                        as wide, 0.25 to 4 (default 1, also square); dos: 1.2, for art\n"
        "                        shown as a 640×400 text screen is, at 4:3\n"
        "  --background COLOUR   #rrggbb, black or white (default white): the bars --fit leaves,\n"
        "                        beyond a small picture's edge, and behind transparent pixels\n"
        "  --ground MODEL        the colour behind each glyph: black, mean (the cell's mean\n"
        "                        colour) or best (fitted with the ink colour, the sharpest);\n"
        "                        default: " +
        ground_name(default_ground) +
        "\n"
        "  --colors DEPTH        the colours the art is matched in: truecolor (any, the default),\n"
        "                        256 (xterm's) or 16 (the classic ones): each cell's glyph, ink\n"
        "                        and ground chosen together from them; every output shows them\n"
        "  --ice, --no-ice       with --colors 16: grounds from all 16 colours (iCE colours, the\n"
        "                        default) or from the first 8 (art for viewers without iCE)\n"
        "  --mean-weight N       with --colors 256 or 16: the weight, 0 to 64 (default 2), of how\n"
        "                        far a cell's painted mean colour lies from its own in the match\n"
        "  --font FILE           the glyph sheet (default: pdcfont.bmp in the working directory,\n"
        "                        else beside the program, else the one installed with it)\n"
        "  --record FILE         the record file (default: ascii)\n"
        "  --page FILE           the page (default: ascii.html)\n"
        "  --no-window           convert without a display; no key ends the run\n"
        "  --hold                keep the finished art in the window until a key or its close button\n"
        "  --quality N           JPEG output's quality, 1 to 100 (default 92)\n"
        "  --title TEXT, --author TEXT, --group TEXT\n"
        "                        the SAUCE fields of .ans output (printable ASCII; the title\n"
        "                        defaults to the input's name)\n"
        "  --output-dir DIR      convert every INPUT into DIR, without a window\n"
        "  --format KIND         with --output-dir: bmp, png (default), jpg, webp, pcx, tga or ans\n"
        "  --jobs N              with --output-dir: pictures converted at once (default: one a\n"
        "                        processor)\n"
        "  --quiet               no progress lines (errors and warnings are still printed)\n"
        "  -h, --help            this text\n"
        "  --version             the program's name and version\n"
        "\n"
        "Exit status: 0 after a conversion (complete or ended by a key); 1 after a usage error\n"
        "or any failure, which is reported on standard output in a line starting with ERROR:\n"
        "(with --output-dir: 1 when any picture failed; the others are converted all the same).\n"
        "Earlier output files are replaced only when the new ones are complete.\n";
}

// Takes the raw argv[0], which is null when the program is started with no arguments at all.
std::string version_text(const char* argv0) {
    std::string name = argv0 != nullptr ? argv0 : "blockweave";
    const auto slash = name.rfind('/');
    // Keeps what follows the last slash, so "/usr/bin/blockweave-mean" is reported as
    // "blockweave-mean" and the two builds can be told apart.
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return name + " " + BLOCKWEAVE_VERSION + "\n";
}

}  // namespace blockweave
