// The converter's command line, read once into one plain value that the run follows.
//
//   blockweave [OPTION]... INPUT OUTPUT
//   blockweave [OPTION]... INPUT -
//   blockweave [OPTION]... --output-dir DIR INPUT...
//
// Options may stand anywhere before "--", which ends them. Without options the run is the
// classic one: the top-left 640×400 of the picture, "pdcfont.bmp" from the working directory,
// "ascii" and "ascii.html" written there, a window showing the art. OUTPUT "-" shows the art in
// the terminal instead, sized to it, with no window and no files unless --record or --page name
// them. With --output-dir, many pictures are converted without a window, each picture's outputs
// named after it in DIR.
#pragma once

#include "ansi_art.h"
#include "cell.h"
#include "palette.h"
#include "placement.h"

#include <string>
#include <vector>

namespace blockweave {

// The weight of a cell's mean colour in the error under a palette (see bench/quality.sh).
constexpr int default_mean_weight = 2;

struct settings {
    // One picture: INPUT ("-": standard input) and OUTPUT, the saved picture, whose extension
    // names its format.
    std::string input;
    std::string output;
    // Many pictures (output_dir not empty): every input, and the kind of the saved pictures (an
    // extension with its dot, ".png" unless --format says otherwise).
    std::vector<std::string> inputs;
    std::string output_dir;
    std::string format = ".png";
    int jobs = 0;  // pictures converted at once; 0: one a processor

    placement place = placement::corner;
    grid_request grid;       // --size; for OUTPUT "-" without it, the terminal (settle_terminal)
    bool size_given = false;
    int pixel_aspect = 1000;  // --pixel-aspect, in thousandths
    colour background{255, 255, 255};  // bars, beyond the picture's edge, behind transparency
    ground_model ground = ground_model::black;
    std::string font;                       // "" : look in the usual places
    std::string record = record_file_name;  // the record file; "" : none (OUTPUT "-" without --record)
    std::string page = page_file_name;      // the page; "" : none (OUTPUT "-" without --page)
    colour_depth terminal_depth = colour_depth::truecolor;  // for OUTPUT "-" (settle_terminal)
    // The colours the art is matched in: any (truecolor), xterm's 256 or the 16 classic ones, and
    // for 16 whether all 16 may be grounds (iCE colours) or the first 8; the weight of the
    // cell's mean colour in a palette's error (palette_match.h).
    colour_depth colours = colour_depth::truecolor;
    bool colours_given = false;
    bool ice = true;
    bool fitted_palette = false;  // --palette fitted: the picture's own 16 colours
    int mean_weight = default_mean_weight;
    int quality = 92;                       // of JPEG output, 1..100
    sauce_text sauce;                       // for .ans output; the title "" means the input's name
    bool window = true;
    bool hold = false;  // keep the finished art in the window until a key or its close button
    bool quiet = false;

    bool batch() const { return !output_dir.empty(); }
    // OUTPUT "-": the art as terminal text on standard output.
    bool to_terminal() const { return !batch() && output == "-"; }
};

// What the run knows of the terminal it writes to: its size in character cells (0 when unknown)
// and the COLORTERM variable (nullptr when unset).
struct terminal_facts {
    int columns = 0, rows = 0;
    const char* colorterm = nullptr;
};

// The terminal standard output goes to (TIOCGWINSZ), else the COLUMNS and LINES variables.
terminal_facts measure_terminal();

// For OUTPUT "-": the colour depth (--colors, else truecolor when COLORTERM is truecolor or
// 24bit, else 256, in which the art is then matched) and,
// without --size, the grid: the terminal's columns (80 when unknown), and as many rows as keep the
// picture's shape within all but the last of its rows (the prompt's line), without a limit when
// its rows are unknown.
void settle_terminal(settings& run, const terminal_facts& terminal);

enum class command_line { run, help, version, wrong };

// Reads argv into `out`; the ground model is `default_ground` unless --ground names one. For
// `wrong`, `problem` says what was wrong (for standard error).
command_line read_settings(int argc, char** argv, ground_model default_ground, settings& out, std::string& problem);

// The kinds of saved picture, by extension (lower case, with the dot).
bool picture_writer_exists(const std::string& extension);
// ".bmp, .png, ..." for messages.
const char* picture_writers_text();

// The two usage lines, with the running program's name.
std::string usage_text(const std::string& program);

// The full usage, for --help.
std::string help_text(const std::string& program, ground_model default_ground);

// "blockweave 1.1.0" (the name of the running program).
std::string version_text(const char* argv0);

}  // namespace blockweave
