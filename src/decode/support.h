// What the decoders share. Inside a decoder there is one way to fail: it throws decode_error
// (refuse, or a size outside the limits) or std::bad_alloc, and decode_picture turns either into
// the file's error. The C libraries' own errors are caught where the decoder calls them and
// thrown from there.
#pragma once

#include "decode.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace blockweave {

// A decoder's failure; what() reads after the file's name.
class decode_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fails with "cannot be decoded: " and the reason.
[[noreturn]] inline void refuse(const std::string& reason) { throw decode_error("cannot be decoded: " + reason); }

// The start of every decoder that delivers pixels as stored (no shrinking): the stored size is
// checked against the limits (else decode_error) and goes into `out` with the orientation; the
// result is the region to decode.
stored_region start_picture(std::int64_t stored_width, std::int64_t stored_height, int orientation,
                            const decode_request& request, decoded_picture& out);

// Sizes `out.pixels` for a width × height picture, every pixel `fill`.
void allocate_pixels(decoded_picture& out, int width, int height, std::uint32_t fill);

// CMYK to RGB: the light a channel lets through (255 − C) times the light black lets through
// (255 − K), over 255, rounded to the nearest ((x + 127) / 255 rounds x / 255 for every whole x).
constexpr std::uint32_t light_times(std::uint32_t light, std::uint32_t black_light) {
    return (light * black_light + 127) / 255;
}

// Divides a premultiplied colour component by its alpha.
constexpr std::uint32_t unpremultiply(std::uint32_t c, std::uint32_t a) {
    return a == 0 ? 0 : (c * 255 + a / 2) / a < 255 ? (c * 255 + a / 2) / a : 255;
}

constexpr std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

}  // namespace blockweave
