// What to say of an option that getopt_long did not take.
#pragma once

#include <getopt.h>

#include <string>

namespace blockweave {

// `given` is the option as written, without any "=value". getopt_long takes a long option by any
// beginning of its name that no other option shares, so a beginning that several share is not
// unknown but ambiguous: "--gr is ambiguous: --ground or --group". Otherwise "unknown option
// --x".
std::string unknown_option_text(const option* long_options, const std::string& given);

}  // namespace blockweave
