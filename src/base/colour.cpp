/*
 * Converts colours to and from text; parsing writes the result only once the whole text has been
 * accepted, so a failed parse leaves it untouched.
 */
#include "colour.h"

#include <cctype>
#include <cstdio>

namespace blockweave {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Without the unsigned char step a negative char would be undefined behaviour in tolower.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

std::string hex_colour(const colour& c) {
    char text[8];
    // The masks hold each component to two digits, so the text fills exactly eight bytes with its
    // terminator.
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r & 0xFF, c.g & 0xFF, c.b & 0xFF);
    return text;
}

bool parse_colour(const std::string& text, colour& out) {
    if (text == "black") {
        out = {0, 0, 0};
        return true;
    }
    if (text == "white") {
        out = {255, 255, 255};
        return true;
    }
    if (text.size() != 7 || text[0] != '#') return false;
    int v[6];
    for (int i = 0; i < 6; ++i)
        if ((v[i] = hex_digit(text[1 + i])) < 0) return false;
    out = {v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]};
    return true;
}

}  // namespace blockweave
