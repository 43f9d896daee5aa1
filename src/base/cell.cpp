/*
 * Turns ground models into their option words and back, and glyph codes into Unicode code points;
 * parsing compares against the words the naming function returns, so the two directions cannot
 * drift apart.
 */
#include "cell.h"

#include <array>

namespace blockweave {

const char* ground_name(ground_model ground) {
    switch (ground) {
        case ground_model::mean: return "mean";
        case ground_model::best: return "best";
        case ground_model::black: break;
    }
    // Black leaves the switch to end here, so a value outside the enumerators also reads as
    // "black".
    return "black";
}

std::optional<ground_model> parse_ground(const std::string& name) {
    for (const ground_model g : {ground_model::black, ground_model::mean, ground_model::best})
        if (name == ground_name(g)) return g;
    return std::nullopt;
}

int glyph_to_unicode(int code) {
    static constexpr std::array<int, glyph_count> unicode = {
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176..183
        0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 184..191
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192..199
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 200..207
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208..215
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 216..223
    };
    // The table starts at code 176, so the check must precede the subtraction: 219 becomes index
    // 43, 0x2588.
    if (code < first_glyph || code > last_glyph) return 0;
    return unicode[code - first_glyph];
}

}  // namespace blockweave
