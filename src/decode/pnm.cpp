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
#include "decoders.h"
#include "support.h"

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

struct pnm_header {
    int kind = 0;  // 1..7, the digit after 'P'
    std::int64_t width = -1, height = -1, maxval = 1, depth = 1;
    bool cmyk = false;
};

// A PAM header's lines up to ENDHDR.
void read_pam_header(source_reader& r, pnm_header& h) {
    const std::int64_t most = max_picture_side * 4;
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
            if (std::sscanf(line.c_str(), " %*s %63s", word) == 1) h.cmyk = std::strcmp(word, "CMYK") == 0;
            continue;
        }
        if (std::sscanf(line.c_str(), " %*s %lld", &value) != 1 || value < 0 || value > most)
            refuse("a bad PAM header line");
        if (k == "WIDTH")
            h.width = value;
        else if (k == "HEIGHT")
            h.height = value;
        else if (k == "DEPTH")
            h.depth = value;
        else if (k == "MAXVAL")
            h.maxval = value;
    }
    if (!ended) refuse("the PAM header does not end");
    if (h.depth < 1 || h.depth > 4) refuse("a PAM depth of " + std::to_string(h.depth));
    if (h.cmyk && h.depth != 4) h.cmyk = false;
}

pnm_header read_header(source_reader& r) {
    std::uint8_t magic[2];
    if (!r.read(magic, 2)) refuse(r.end_reason());
    pnm_header h;
    h.kind = magic[1] - '0';
    if (h.kind == 7) {
        read_pam_header(r, h);
    } else {
        const std::int64_t most = max_picture_side * 4;
        h.width = number(r, most);
        h.height = number(r, most);
        if (h.kind != 1 && h.kind != 4) h.maxval = number(r, 65535);
        h.depth = h.kind == 3 || h.kind == 6 ? 3 : 1;
    }
    if (h.width < 0 || h.height < 0) refuse("a bad header");
    if (h.maxval < 1 || h.maxval > 65535) refuse("a bad maxval");
    return h;
}

// One row's samples (the first samples.size() of them kept, each at most maxval): ASCII numbers
// or digits, or raw bytes through `raw`.
void read_row_samples(source_reader& r, const pnm_header& h, std::vector<std::uint8_t>& raw,
                      std::vector<std::uint32_t>& samples) {
    const std::int64_t count = h.width * h.depth;
    if (h.kind >= 1 && h.kind <= 3) {
        for (std::int64_t i = 0; i < count; ++i) {
            std::int64_t v;
            if (h.kind == 1) {  // digits may stand without spaces between them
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
            if (v < 0) refuse(r.read_error() != 0 ? r.end_reason() : "bad or missing sample data");
            if (i < static_cast<std::int64_t>(samples.size()))
                samples[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(std::min(v, h.maxval));
        }
        return;
    }
    if (!r.read(raw.data(), raw.size())) refuse(r.end_reason());
    const bool wide = h.maxval >= 256;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::uint32_t v;
        if (h.kind == 4)
            v = raw[i / 8] >> (7 - i % 8) & 1;
        else if (!wide)
            v = raw[i];
        else
            v = static_cast<std::uint32_t>(raw[2 * i] << 8 | raw[2 * i + 1]);
        samples[i] = std::min<std::uint32_t>(v, static_cast<std::uint32_t>(h.maxval));
    }
}

}  // namespace

decoded_picture decode_pnm(const byte_source& in, const decode_request& request) {
    source_reader r(in);
    const pnm_header h = read_header(r);
    decoded_picture out;
    const stored_region region = start_picture(h.width, h.height, 1, request, out);
    allocate_pixels(out, region.width, region.height, argb(255, 0, 0, 0));

    std::vector<std::uint8_t> scale(static_cast<std::size_t>(h.maxval) + 1);
    for (std::int64_t v = 0; v <= h.maxval; ++v)
        scale[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>((v * 255 + h.maxval / 2) / h.maxval);
    const bool ascii = h.kind >= 1 && h.kind <= 3;
    const std::size_t sample_bytes = h.maxval < 256 ? 1 : 2;
    const std::size_t row_bytes = h.kind == 4 ? static_cast<std::size_t>((h.width + 7) / 8)
                                              : static_cast<std::size_t>(h.width * h.depth) * sample_bytes;
    std::vector<std::uint8_t> raw(ascii ? 0 : row_bytes);
    std::vector<std::uint32_t> samples(static_cast<std::size_t>(region.width * h.depth));

    for (int y = 0; y < region.height; ++y) {
        read_row_samples(r, h, raw, samples);
        std::uint32_t* to = out.pixels.data() + static_cast<std::size_t>(y) * region.width;
        for (int x = 0; x < region.width; ++x) {
            const std::uint32_t* s = &samples[static_cast<std::size_t>(x * h.depth)];
            if (h.kind == 1 || h.kind == 4) {
                to[x] = s[0] ? argb(255, 0, 0, 0) : argb(255, 255, 255, 255);
                continue;
            }
            const auto c = [&](int k) { return static_cast<std::uint32_t>(scale[s[k]]); };
            switch (h.depth) {
                case 1: to[x] = argb(255, c(0), c(0), c(0)); break;
                case 2: to[x] = argb(c(1), c(0), c(0), c(0)); break;
                case 3: to[x] = argb(255, c(0), c(1), c(2)); break;
                default:
                    if (h.cmyk) {
                        const std::uint32_t k = 255 - c(3);
                        to[x] = argb(255, light_times(255 - c(0), k), light_times(255 - c(1), k), light_times(255 - c(2), k));
                    } else {
                        to[x] = argb(c(3), c(0), c(1), c(2));
                    }
            }
        }
    }
    return out;
}

}  // namespace blockweave
