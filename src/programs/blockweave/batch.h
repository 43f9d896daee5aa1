// Many pictures in one run (--output-dir): every input converted without a window into the
// folder, as many at once as --jobs says, each picture's saved picture, record file and page
// named after it and replaced together. A progress line on standard error when it is a terminal;
// a line for each picture that fails, and the others converted all the same.
#pragma once

#include "options.h"

#include <string>

namespace blockweave {

// The outputs of input `input` in run.output_dir: NAME.png (or run.format), NAME.ascii and
// NAME.html, NAME being the input's name without its extension.
struct batch_names {
    std::string picture, record, page;
};
batch_names names_for(const settings& run, const std::string& input);

// Converts run.inputs; the run's status (1 when anything failed). `program` names the program in
// remarks.
int convert_many(const settings& run, const std::string& program);

}  // namespace blockweave
