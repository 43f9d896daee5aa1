/*
 * Words the complaint about a refused option by collecting the long names that begin with the
 * given text.
 */
#include "long_options.h"

#include <vector>

namespace blockweave {

std::string unknown_option_text(const option* long_options, const std::string& given) {
    std::vector<std::string> matches;
    // A bare "--" would match every name, so something must follow the dashes.
    if (given.size() > 2 && given.rfind("--", 0) == 0)
        for (const option* o = long_options; o->name != nullptr; ++o)
            if (std::string("--").append(o->name).rfind(given, 0) == 0) matches.push_back(std::string("--") + o->name);
    // A single match is not ambiguous, so it is reported as unknown too.
    if (matches.size() < 2) return "unknown option " + given;
    std::string text = given + " is ambiguous: ";
    for (std::size_t i = 0; i < matches.size(); ++i)
        text += (i == 0 ? "" : i + 1 == matches.size() ? " or " : ", ") + matches[i];
    return text;
}

}  // namespace blockweave
