// What the terminal text and the ANSI art share: colour numbers and sending an escape only when
// it changes.
#pragma once

#include "colour.h"

#include <optional>
#include <string>

namespace blockweave {

// "R;G;B" in decimal.
inline std::string decimal_rgb(const colour& c) {
    return std::to_string(c.r) + ';' + std::to_string(c.g) + ';' + std::to_string(c.b);
}

// Sends the escape `wanted` when it differs from the one last sent for the same colour.
inline void send_on_change(std::string& out, std::optional<std::string>& current, std::string wanted) {
    if (current == wanted) return;
    out += wanted;
    current = std::move(wanted);
}

}  // namespace blockweave
