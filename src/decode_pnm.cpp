// Netpbm files: the first image only (later images in the same file are never read).
//
//   P1/P4  bitmap: width, height; ASCII digits or rows of packed bits (first pixel in the top
//          bit, rows padded to a byte); 1 is black.
//   P2/P5  greymap, P3/P6 pixmap: width, height, maxval (1..65535); ASCII numbers, or raw samples
//          of 1 byte (maxval < 256) or 2 bytes, big-endian.
//   P7     PAM: header lines "WIDTH n", "HEIGHT n", "DEPTH n", "MAXVAL n", "TUPLTYPE name", ending
//          with "ENDHDR"; raw samples as P5/P6. Depth 1 grey, 2 grey and alpha, 3 RGB, 4 RGB and
//          alpha (or CMYK when TUPLTYPE says so).
// Header fields are separated by whitespace; '#' starts a comment up to the end of the line.
// Samples scale to 8 bits as round(v × 255 / maxval); a sample above maxval counts as maxval.
#include "decode_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace blockweave {
namespace {

bool space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A non-negative decimal number after whitespace and comments; -1 when there is none (or it is
// larger than `most`).
std::int64_t number(source_reader& r, std::int64_t most, bool comments = true) {
    int c = r.byte();
    while (space(c) || (comments && c == '#')) {
        if (c == '#')
            while (c >= 0 && c != '\n' && c != '\r') c = r.byte();
        c = r.byte();
    }
    if (c < '0' || c > '9') return -1;
    std::int64_t v = 0;
    while (c >= '0' && c <= '9') {
        v = v * 10 + (c - '0');
        if (v > most) return -1;
        c = r.byte();
    }
    return v;  // the character after the number (whitespace) is consumed
}

// A PAM header line's words.
bool pam_line(source_reader& r, std::string& line) {
    line.clear();
    for (;;) {
        const int c = r.byte();
        if (c < 0) return false;
        if (c == '\n') return true;
        if (line.size() < 256) line.push_back(static_cast<char>(c));
    }
}

}  // namespace

bool decode_pnm(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error) {
    source_reader r(in);
    std::uint8_t magic[2];
    if (!r.read(magic, 2)) return fail(error, r.end_reason());
    const int kind = magic[1] - '0';
    std::int64_t w = -1, h = -1, maxval = 1, depth = 1;
    bool cmyk = false;
    const std::int64_t most = max_picture_side * 4;
    if (kind == 7) {
        std::string line;
        bool ended = false;
        for (int n = 0; n < 1000 && pam_line(r, line); ++n) {
            const std::size_t hash = line.find('#');
            if (hash != std::string::npos) line.erase(hash);
            char key[32] = {}, word[64] = {};
            long long value = -1;
            if (std::sscanf(line.c_str(), " %31s", key) != 1) continue;
            const std::string k = key;
            if (k == "ENDHDR") {
                ended = true;
                break;
            }
            if (k == "TUPLTYPE") {
                if (std::sscanf(line.c_str(), " %*s %63s", word) == 1) cmyk = std::strcmp(word, "CMYK") == 0;
                continue;
            }
            if (std::sscanf(line.c_str(), " %*s %lld", &value) != 1 || value < 0 || value > most) return fail(error, "a bad PAM header line");
            if (k == "WIDTH") w = value;
            else if (k == "HEIGHT") h = value;
            else if (k == "DEPTH") depth = value;
            else if (k == "MAXVAL") maxval = value;
        }
        if (!ended) return fail(error, "the PAM header does not end");
        if (depth < 1 || depth > 4) return fail(error, "a PAM depth of " + std::to_string(depth));
        if (cmyk && depth != 4) cmyk = false;
    } else {
        w = number(r, most);
        h = number(r, most);
        if (kind != 1 && kind != 4) maxval = number(r, 65535);
        depth = kind == 3 || kind == 6 ? 3 : 1;
    }
    if (w < 0 || h < 0) return fail(error, "a bad header");
    if (maxval < 1 || maxval > 65535) return fail(error, "a bad maxval");
    stored_region region;
    if (!start_picture(w, h, 1, request, out, region, error)) return false;
    if (!allocate_pixels(out, region.width, region.height, argb(255, 0, 0, 0), error)) return false;

    std::vector<std::uint8_t> scale(static_cast<std::size_t>(maxval) + 1);
    for (std::int64_t v = 0; v <= maxval; ++v) scale[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v * 255 + maxval / 2) / maxval);
    const bool ascii = kind >= 1 && kind <= 3;
    const bool bits = kind == 1 || kind == 4;
    const std::size_t sample_bytes = maxval < 256 ? 1 : 2;
    const std::size_t row_bytes = kind == 4 ? static_cast<std::size_t>((w + 7) / 8) : static_cast<std::size_t>(w * depth) * sample_bytes;
    std::vector<std::uint8_t> raw(ascii ? 0 : row_bytes);
    std::vector<std::uint32_t> samples(static_cast<std::size_t>(region.width * depth));

    for (int y = 0; y < region.height; ++y) {
        // The row's samples, only the needed columns kept.
        if (ascii) {
            for (std::int64_t i = 0; i < w * depth; ++i) {
                std::int64_t v;
                if (kind == 1) {  // digits may stand without spaces between them
                    int c = r.byte();
                    while (space(c) || c == '#') {
                        if (c == '#')
                            while (c >= 0 && c != '\n' && c != '\r') c = r.byte();
                        c = r.byte();
                    }
                    v = c == '0' ? 0 : c == '1' ? 1 : -1;
                } else {
                    v = number(r, std::int64_t{1} << 40, false);
                }
                if (v < 0) return fail(error, r.read_error() != 0 ? r.end_reason() : "bad or missing sample data");
                if (i < static_cast<std::int64_t>(samples.size())) samples[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(std::min(v, maxval));
            }
        } else {
            if (!r.read(raw.data(), row_bytes)) return fail(error, r.end_reason());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                std::uint32_t v;
                if (kind == 4) v = raw[i / 8] >> (7 - i % 8) & 1;
                else if (sample_bytes == 1) v = raw[i];
                else v = static_cast<std::uint32_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
                samples[i] = std::min<std::uint32_t>(v, static_cast<std::uint32_t>(maxval));
            }
        }
        std::uint32_t* to = &out.pixels[static_cast<std::size_t>(y) * region.width];
        for (int x = 0; x < region.width; ++x) {
            const std::uint32_t* s = &samples[static_cast<std::size_t>(x * depth)];
            if (bits) {
                to[x] = s[0] ? argb(255, 0, 0, 0) : argb(255, 255, 255, 255);
                continue;
            }
            const auto c = [&](int k) { return static_cast<std::uint32_t>(scale[s[k]]); };
            switch (depth) {
                case 1: to[x] = argb(255, c(0), c(0), c(0)); break;
                case 2: to[x] = argb(c(1), c(0), c(0), c(0)); break;
                case 3: to[x] = argb(255, c(0), c(1), c(2)); break;
                default:
                    if (cmyk) {
                        const std::uint32_t k = 255 - c(3);
                        to[x] = argb(255, (255 - c(0)) * k / 255, (255 - c(1)) * k / 255, (255 - c(2)) * k / 255);
                    } else {
                        to[x] = argb(c(3), c(0), c(1), c(2));
                    }
            }
        }
    }
    return true;
}

}  // namespace blockweave
