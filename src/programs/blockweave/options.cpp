#include "options.h"

#include <getopt.h>

#ifndef BLOCKWEAVE_VERSION
#define BLOCKWEAVE_VERSION "unknown"
#endif

namespace blockweave {

const char* const usage_line = "Use: blockweave INPUT.bmp OUTPUT.bmp\n";

namespace {

enum option_id {
    opt_fit = 256,
    opt_fill,
    opt_background,
    opt_ground,
    opt_font,
    opt_record,
    opt_page,
    opt_no_window,
    opt_quiet,
    opt_version,
};

const option long_options[] = {
    {"fit", no_argument, nullptr, opt_fit},
    {"fill", no_argument, nullptr, opt_fill},
    {"background", required_argument, nullptr, opt_background},
    {"ground", required_argument, nullptr, opt_ground},
    {"font", required_argument, nullptr, opt_font},
    {"record", required_argument, nullptr, opt_record},
    {"page", required_argument, nullptr, opt_page},
    {"no-window", no_argument, nullptr, opt_no_window},
    {"quiet", no_argument, nullptr, opt_quiet},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

command_line read_settings(int argc, char** argv, ground_model default_ground, settings& out, std::string& problem) {
    out = settings{};
    out.ground = default_ground;
    opterr = 0;  // our own messages
    optind = 0;  // a fresh scan (also resets getopt's state between calls)
    bool placed = false;
    for (;;) {
        const int at = optind == 0 ? 1 : optind;
        // "+": options end at the first argument that is not one.
        const int id = getopt_long(argc, argv, "+:h", long_options, nullptr);
        if (id == -1) break;
        const std::string value = optarg != nullptr ? optarg : "";
        switch (id) {
            case 'h': return command_line::help;
            case opt_version: return command_line::version;
            case opt_fit:
            case opt_fill:
                if (placed) {
                    problem = "choose one of --fit and --fill";
                    return command_line::wrong;
                }
                placed = true;
                out.place = id == opt_fit ? placement::fit : placement::fill;
                break;
            case opt_background:
                if (!parse_colour(value, out.background)) {
                    problem = "--background takes #rrggbb, black or white, not \"" + value + "\"";
                    return command_line::wrong;
                }
                break;
            case opt_ground:
                if (const auto ground = parse_ground(value)) {
                    out.ground = *ground;
                } else {
                    problem = "--ground takes black, mean or best, not \"" + value + "\"";
                    return command_line::wrong;
                }
                break;
            case opt_font:
            case opt_record:
            case opt_page:
                if (value.empty()) {
                    problem = std::string(argv[at]) + " needs a file name";
                    return command_line::wrong;
                }
                (id == opt_font ? out.font : id == opt_record ? out.record : out.page) = value;
                break;
            case opt_no_window: out.window = false; break;
            case opt_quiet: out.quiet = true; break;
            case ':': problem = std::string(argv[at]) + " needs a value"; return command_line::wrong;
            default: {
                std::string given = argv[at];
                given = given.substr(0, given.find('='));
                problem = optopt != 0 ? std::string("unknown option -") + static_cast<char>(optopt)
                                      : "unknown option " + given;
                return command_line::wrong;
            }
        }
    }
    const int left = argc - optind;
    if (left != 2) {
        problem = left < 2 ? "expected an input and an output picture"
                           : "expected two arguments, not " + std::to_string(left);
        return command_line::wrong;
    }
    out.input = argv[optind];
    out.output = argv[optind + 1];
    if (out.input.empty() || out.output.empty()) {
        problem = "a file name is empty";
        return command_line::wrong;
    }
    return command_line::run;
}

std::string help_text(ground_model default_ground) {
    return std::string(usage_line) +
        "\n"
        "Turns a picture into block art: 80×25 cells of 8×16 pixels, each the shade, box-drawing\n"
        "or block glyph (codes 176-223 of the glyph sheet) that, painted in one colour over a\n"
        "ground colour, comes nearest to the cell. Shows the art in a 640×400 window while it is\n"
        "built (any key ends it early) and writes:\n"
        "  OUTPUT        the window as a picture: .bmp, .png, .pcx, .tga, or .ans (ANSI art)\n"
        "  ascii         the record file: 7 bytes a cell (glyph, second colour, ink colour)\n"
        "  ascii.html    the page: the art as a table of coloured characters\n"
        "INPUT is a BMP, PNG, JPEG, GIF, TIFF, WebP or PNM picture; - reads standard input.\n"
        "\n"
        "Options (before INPUT; -- ends them):\n"
        "  --fit                 scale the whole picture to fit 640×400, centred on the background\n"
        "  --fill                scale the whole picture to cover 640×400, centred, the rest cut\n"
        "                        (without either: the picture's top-left 640×400, unscaled)\n"
        "  --background COLOUR   #rrggbb, black or white (default white): the bars --fit leaves,\n"
        "                        beyond a small picture's edge, and behind transparent pixels\n"
        "  --ground MODEL        the colour behind each glyph: black, mean (the cell's mean\n"
        "                        colour) or best (fitted with the ink colour, the sharpest);\n"
        "                        default: " +
        ground_name(default_ground) +
        "\n"
        "  --font FILE           the glyph sheet (default: pdcfont.bmp in the working directory,\n"
        "                        else the one installed with the program)\n"
        "  --record FILE         the record file (default: ascii)\n"
        "  --page FILE           the page (default: ascii.html)\n"
        "  --no-window           convert without a display; no key ends the run\n"
        "  --quiet               no progress lines (errors are still printed)\n"
        "  -h, --help            this text\n"
        "  --version             the program's name and version\n"
        "\n"
        "Exit status: 0 after a conversion (complete or ended by a key); 1 after a usage error\n"
        "or any failure, which is reported on standard output in a line starting with ERROR:.\n"
        "Earlier output files are replaced only when the new ones are complete.\n";
}

std::string version_text(const char* argv0) {
    std::string name = argv0 != nullptr ? argv0 : "blockweave";
    const auto slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    return name + " " + BLOCKWEAVE_VERSION + "\n";
}

}  // namespace blockweave
