// How the converter tells of what went wrong: an "ERROR: " line on standard output, and on
// standard error where the glyph sheet was looked for.
#pragma once

#include "glyph_sheet.h"

#include <string>

namespace blockweave {

// "ERROR: MESSAGE" on standard output (on standard error after the call below); returns 1, the
// run's status.
int report_error(const std::string& message);

// From now on, ERROR lines go to standard error: standard output carries the art.
void report_errors_on_standard_error();

// The glyph sheet could not be loaded (`status` says why, `message` is the ERROR line); when it
// was missing, the places looked at for `font` ("" : the usual ones) follow on standard error,
// after "PROGRAM: ". Returns 1.
int report_sheet_failure(const std::string& program, const std::string& font, sheet_status status,
                         const std::string& message);

}  // namespace blockweave
