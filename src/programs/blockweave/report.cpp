/*
 * Prints failures as single text lines and hands back exit status 1, so a caller can return the
 * call itself; one process-wide flag, never cleared here, picks the stream for them.
 */
#include "report.h"

#include "sheet_location.h"

#include <cstdio>

namespace blockweave {

namespace {
bool errors_on_standard_error = false;
}  // namespace

void report_errors_on_standard_error() { errors_on_standard_error = true; }

int report_error(const std::string& message) {
    std::fprintf(errors_on_standard_error ? stderr : stdout, "ERROR: %s\n", message.c_str());
    return 1;
}

int report_sheet_failure(const std::string& program, const std::string& font, sheet_status status,
                         const std::string& message) {
    report_error(message);
    // The places are listed only for this status, and go to standard error whatever the flag says.
    if (status == sheet_status::missing)
        std::fprintf(stderr, "%s: looked for the glyph sheet at: %s\n", program.c_str(),
                     glyph_sheet_places_text(font).c_str());
    return 1;
}

}  // namespace blockweave
