/*
 * Builds the file in memory in one pass: header, pixels in stored order, footer.
 */
#include "tga_encode.h"

namespace blockweave {

std::string encode_tga24(const picture& p) {
    std::string out(18, '\0');
    out[2] = 2;
    // Low byte first: a width of 640 (0x0280) is stored as 0x80, 0x02.
    out[12] = static_cast<char>(p.width & 0xFF), out[13] = static_cast<char>(p.width >> 8);
    out[14] = static_cast<char>(p.height & 0xFF), out[15] = static_cast<char>(p.height >> 8);
    out[16] = 24;
    out[17] = 0x20;
    out.reserve(18 + p.pixels.size() * 3 + 26);
    for (const std::uint32_t v : p.pixels) {
        out += static_cast<char>(v);
        out += static_cast<char>(v >> 8);
        out += static_cast<char>(v >> 16);
    }
    out.append(8, '\0');
    out += "TRUEVISION-XFILE.";
    // Appended separately because appending the literal stops before its terminating zero.
    out += '\0';
    return out;
}

}  // namespace blockweave
