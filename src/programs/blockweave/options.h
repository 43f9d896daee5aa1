// The converter's command line, read once into one plain value that the run follows.
//
//   blockweave [OPTION]... INPUT OUTPUT
//
// Options come before the two arguments ("--" ends them). Without options the run is the
// classic one: the top-left 640×400 of the picture, "pdcfont.bmp" from the working directory,
// "ascii" and "ascii.html" written there, a window showing the art.
#pragma once

#include "cell.h"
#include "placement.h"

#include <string>

namespace blockweave {

struct settings {
    std::string input;   // "-": standard input
    std::string output;  // the saved picture; its extension names the format
    placement place = placement::corner;
    colour background{255, 255, 255};  // bars, beyond the picture's edge, behind transparency
    ground_model ground = ground_model::black;
    std::string font;                       // "" : look in the usual places
    std::string record = record_file_name;  // the record file
    std::string page = page_file_name;      // the page
    bool window = true;
    bool quiet = false;
};

enum class command_line { run, help, version, wrong };

// Reads argv into `out`; the ground model is `default_ground` unless --ground names one. For
// `wrong`, `problem` says what was wrong (for standard error).
command_line read_settings(int argc, char** argv, ground_model default_ground, settings& out, std::string& problem);

// "Use: blockweave INPUT.bmp OUTPUT.bmp\n": the same line in every build.
extern const char* const usage_line;

// The full usage, for --help.
std::string help_text(ground_model default_ground);

// "blockweave 1.1.0" (the name of the running program).
std::string version_text(const char* argv0);

}  // namespace blockweave
