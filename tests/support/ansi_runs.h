// For the tests that run the exporter: tools found on PATH, and the day as `date` gives it.
#pragma once

#include "run_program.h"

#include <filesystem>
#include <string>
#include <vector>

// Runs a tool found on PATH in `dir`, standard error captured with standard output.
inline run_result run_tool(const std::vector<std::string>& args, const std::filesystem::path& dir,
                           const std::vector<std::string>& env = {}) {
    run_options options;
    options.merge_stderr = true;
    options.environment = env;
    return run_command(args[0], {args.begin() + 1, args.end()}, dir, options);
}

// The day as `date` formats it: an ANSI file written between two calls is dated one of them.
inline std::string date_now(const std::filesystem::path& dir) {
    const run_result r = run_tool({"date", "+%Y%m%d"}, dir);
    return r.out.substr(0, r.out.find('\n'));
}
