/*
 * Turns the exporter's arguments into export_settings in two steps. parse_command_line scans them
 * with getopt_long and stops at the first mistake, which wrong() wraps as a usage error.
 * settle_output must run afterwards, because only it derives the output kind and the colour depth
 * from the file name, the --colors choice and COLORTERM. The usage and help texts are kept here
 * too, next to the option table they describe.
 */
#include "options.h"

#include "long_options.h"

#include <getopt.h>
#include <algorithm>
#include <cctype>

namespace blockweave {

namespace {

// Codes for options that have no short letter. They start at 1000, above any character value, so
// they cannot collide with 'o', 'h' or the ':' and '?' that getopt_long returns.
enum option_code {
    ground_option = 1000,
    colors_option,
    font_option,
    title_option,
    author_option,
    group_option,
    columns_option,
    version_option
};

// --output and --help return the codes of -o and -h, so one case in the scan serves both
// spellings. The row of nulls ends the table for getopt_long and for the loop in
// parse_command_line that walks it.
const option long_options[] = {
    {"ground", required_argument, nullptr, ground_option},
    {"colors", required_argument, nullptr, colors_option},
    {"font", required_argument, nullptr, font_option},
    {"title", required_argument, nullptr, title_option},
    {"author", required_argument, nullptr, author_option},
    {"group", required_argument, nullptr, group_option},
    {"columns", required_argument, nullptr, columns_option},
    {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, version_option},
    {nullptr, 0, nullptr, 0},
};

// The spelling used in messages. Because --output shares the code 'o', a missing value after it is
// reported as "-o needs a value".
std::string option_name(int code) {
    switch (code) {
        case ground_option: return "--ground";
        case colors_option: return "--colors";
        case font_option: return "--font";
        case title_option: return "--title";
        case author_option: return "--author";
        case group_option: return "--group";
        case columns_option: return "--columns";
        case version_option: return "--version";
        case 'o': return "-o";
        case 'h': return "-h";
        default: return std::string("-") + static_cast<char>(code);
    }
}

std::string lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Starts from a new result, so settings parsed before the mistake are not handed on.
export_command_line wrong(std::string problem) {
    export_command_line c;
    c.what = export_command::usage_error;
    c.problem = std::move(problem);
    return c;
}

// The output format that the name given to -o asks for by its extension (compared without
// regard to case): .ans → ans, .html and .htm → page; none for any other name.
std::optional<output_kind> output_kind_by_name(const std::string& name) {
    // Only the part after the last slash counts, so a dot in a folder name is not taken for an
    // extension: "a.ans/picture" has none.
    const auto slash = name.rfind('/');
    const std::string base = lower(slash == std::string::npos ? name : name.substr(slash + 1));
    const auto dot = base.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".ans" alone gives no format, "x.ANS"
    // gives ans.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string extension = base.substr(dot);
    if (extension == ".ans") return output_kind::ans;
    if (extension == ".html" || extension == ".htm") return output_kind::page;
    if (extension == ".xb") return output_kind::xbin;
    return std::nullopt;
}

}  // namespace

export_command_line parse_command_line(int argc, char* const argv[]) {
    export_command_line result;
    export_settings& s = result.settings;
    bool seen_ground = false, seen_output = false, seen_font = false, help = false, version = false;
    bool seen_title = false, seen_author = false, seen_group = false;
    optind = 0;  // a fresh scan (glibc), also when called more than once
    // Silences getopt's own messages; the caller gets the problem text instead.
    opterr = 0;
    for (;;) {
        // The leading ':' makes a missing value come back as ':' rather than '?', which keeps it
        // apart from unknown options.
        const int code = getopt_long(argc, argv, ":ho:", long_options, nullptr);
        if (code == -1) break;
        // optarg is null for options without a value, and a std::string must not be built from
        // null.
        const std::string value = optarg ? optarg : "";
        // True the first time an option is met, false after that; the flag is set by the same
        // call.
        auto once = [&](bool& seen) {
            const bool first = !seen;
            seen = true;
            return first;
        };
        switch (code) {
            case ground_option:
                if (!once(seen_ground)) return wrong("--ground is given twice");
                if (const auto ground = parse_ground(value))
                    s.ground = *ground;
                else
                    return wrong("--ground takes black, mean or best, not \"" + value + "\"");
                break;
            case colors_option:
                // The optional itself records that --colors was seen: a value that fails to parse
                // returns at once, so a filled one means an earlier --colors.
                if (s.colours) return wrong("--colors is given twice");
                s.colours = parse_colour_depth(value);
                if (!s.colours) return wrong("--colors takes truecolor, 256 or 16, not \"" + value + "\"");
                break;
            case font_option:
                if (!once(seen_font)) return wrong("--font is given twice");
                if (value.empty()) return wrong("--font needs a file name");
                s.font = value;
                break;
            case title_option:
            case author_option:
            case group_option: {
                const std::string name = option_name(code);
                if (!once(code == title_option ? seen_title : code == author_option ? seen_author : seen_group))
                    return wrong(name + " is given twice");
                std::string problem;
                // The value is checked before it is stored, against the title's own width or the
                // one that author and group share.
                if (!sauce_field_ok(value, code == title_option ? sauce_title_width : sauce_name_width, name, problem))
                    return wrong(problem);
                (code == title_option ? s.sauce.title : code == author_option ? s.sauce.author : s.sauce.group) = value;
                break;
            }
            case columns_option:
                if (s.columns_given) return wrong("--columns is given twice");
                // The order of the tests matters: std::stoi is reached only with one to four
                // digits, so it can neither throw nor overflow. "-5" and "80x" fail on their
                // characters, "00080" on its length, "0" on the range, while "0080" is accepted as
                // 80.
                if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos ||
                    std::stoi(value) < 1 || std::stoi(value) > max_grid_side)
                    return wrong("--columns takes a number from 1 to " + std::to_string(max_grid_side) + ", not \"" +
                                 value + "\"");
                s.columns = std::stoi(value);
                s.columns_given = true;
                break;
            case 'o':
                if (!once(seen_output)) return wrong("-o is given twice");
                if (value.empty()) return wrong("-o needs a file name");
                s.output = value;
                break;
            // Help and version are only noted here and the scan goes on, so a mistake later in the
            // line still wins over them.
            case 'h': help = true; break;
            case version_option: version = true; break;
            case ':': return wrong(option_name(optopt) + " needs a value");
            default: {
                // A long option is named by the argument itself (given a value it takes none, or
                // unknown); a short one is in optopt.
                const std::string arg = argv[optind - 1];
                // For an option given a value it does not take, glibc sets optopt to that option's
                // code; for an unknown long name it is 0. With "--vers=1" the name is cut to
                // "--vers", which begins "--version" and matches its code, so the message names
                // --version in full.
                if (arg.rfind("--", 0) == 0) {
                    const std::string name = arg.substr(0, arg.find('='));
                    // getopt_long also takes an option by an unambiguous beginning of its name.
                    for (const option* o = long_options; o->name; ++o)
                        if ((std::string("--") + o->name).rfind(name, 0) == 0 && optopt == o->val)
                            return wrong(std::string("--") + o->name + " takes no value");
                    return wrong(unknown_option_text(long_options, name));
                }
                return wrong(std::string("unknown option -") + static_cast<char>(optopt));
            }
        }
    }
    // Help comes before version when both are given, and both come before the operand checks, so
    // surplus record names do not prevent them.
    if (help) return result.what = export_command::help, result;
    if (version) return result.what = export_command::version, result;
    // getopt_long has moved the operands behind the options, so they start at optind. With none,
    // the record keeps its default name.
    const int operands = argc - optind;
    if (operands > 1)
        return wrong("more than one record file: \"" + std::string(argv[optind]) + "\", \"" + argv[optind + 1] + "\"");
    if (operands == 1) {
        s.record = argv[optind];
        if (s.record.empty()) return wrong("the record file's name is empty");
    }
    return result;
}

const std::string& export_usage_line() {
    static const std::string line =
        "Use: blockweave-ansi [--ground black|mean|best] [--colors truecolor|256|16] [--font FILE] "
        "[--title TEXT] [--author TEXT] [--group TEXT] [--columns C] [-o FILE.ans|FILE.xb|FILE.html] [RECORD]\n";
    return line;
}

const std::string& export_help_text() {
    // Begins with the usage line itself, so the two texts cannot differ in their synopsis.
    static const std::string text = export_usage_line() + R"(
Shows the block art of a record file (RECORD, by default "ascii") in a terminal, or writes it as
an ANSI art file or as a page.

  --ground black|mean|best   the colour behind each glyph: black (as blockweave paints, the
                             default), or the record's second colour: the cell's mean (as
                             blockweave-mean paints) or the fitted ground (--ground best)
  --colors truecolor|256|16  colours for terminal text and .ans files: 24-bit, the nearest of
                             xterm's 256, or the nearest of the 16 classic ones. Terminal text:
                             truecolor when COLORTERM is truecolor or 24bit, else 256; files:
                             truecolor
  --font FILE                the glyph sheet a page draws its glyphs from; by default
                             pdcfont.bmp in the working directory, else beside the
                             program, else the one installed with it
                             (PREFIX/share/blockweave/pdcfont.bmp)
  --title TEXT, --author TEXT, --group TEXT
                             the SAUCE record's fields of an ANSI art file (printable ASCII,
                             up to 35, 20 and 20 characters; the title defaults to RECORD's
                             name)
  --columns C                the width of the record's grid in cells, 1 to 1000 (default 80,
                             blockweave's default grid; give the C of blockweave --size CxR);
                             the rows follow from the record's size, which must then fill
                             whole rows
  -o FILE                    write FILE instead of terminal text: FILE.ans an ANSI art file,
                             FILE.xb an XBin file (the VGA palette and the glyph sheet as its
                             font, the colours the nearest of the 16), FILE.html or FILE.htm a
                             page; "-" (standard output) or a device or FIFO takes the ANSI
                             art file
  -h, --help                 this help
  --version                  the program's name and version
)";
    return text;
}

// The kind is settled first because the default depth depends on it. A known extension wins over
// `stream`: a FIFO named "x.html" gets a page, while "-" has no extension and gets the ANSI art
// file.
bool settle_output(export_settings& s, bool stream, const char* colorterm, std::string& problem) {
    if (s.output.empty()) {
        s.kind = output_kind::terminal;
    } else if (const auto kind = output_kind_by_name(s.output)) {
        s.kind = *kind;
    } else if (stream) {
        s.kind = output_kind::ans;
    } else {
        problem = s.output + ": the name must end in .ans (ANSI art), .xb (XBin) or .html or .htm (a page)";
        return false;
    }
    // XBin holds the 16 colours of its palette: the record's colours go to the nearest of them.
    if (s.kind == output_kind::xbin) {
        // A different depth asked for by name is refused rather than silently replaced; --colors
        // 16 and no --colors both pass.
        if (s.colours && *s.colours != colour_depth::ansi16) {
            problem = "XBin (.xb) holds 16 colours: --colors 16, or no --colors";
            return false;
        }
        // Filled in even when --colors was absent, otherwise the default below would give
        // truecolor.
        s.colours = colour_depth::ansi16;
    }
    // An explicit --colors wins over COLORTERM. Without it, a page gets truecolor, and terminal
    // text gets what terminal_depth makes of the variable.
    s.depth = s.colours.value_or(s.kind == output_kind::terminal ? terminal_depth(colorterm) : colour_depth::truecolor);
    return true;
}

}  // namespace blockweave
