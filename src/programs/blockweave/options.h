// The converter's command line, read once into one plain value that the run follows.
//
//   blockweave [OPTION]... INPUT OUTPUT
//   blockweave [OPTION]... --output-dir DIR INPUT...
//
// Options may stand anywhere before "--", which ends them. Without options the run is the
// classic one: the top-left 640×400 of the picture, "pdcfont.bmp" from the working directory,
// "ascii" and "ascii.html" written there, a window showing the art. With --output-dir, many
// pictures are converted without a window, each picture's outputs named after it in DIR.
#pragma once

#include "ansi_art.h"
#include "cell.h"
#include "placement.h"

#include <string>
#include <vector>

namespace blockweave {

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
    colour background{255, 255, 255};  // bars, beyond the picture's edge, behind transparency
    ground_model ground = ground_model::black;
    std::string font;                       // "" : look in the usual places
    std::string record = record_file_name;  // the record file
    std::string page = page_file_name;      // the page
    int quality = 92;                       // of JPEG output, 1..100
    sauce_text sauce;                       // for .ans output; the title "" means the input's name
    bool window = true;
    bool hold = false;  // keep the finished art in the window until a key or its close button
    bool quiet = false;

    bool batch() const { return !output_dir.empty(); }
};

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
