// What the conversion uses of a picture, and the hard limits on what a file may claim and on what
// is decoded of it.
#pragma once

#include <cstdint>
#include <string>

namespace blockweave {

constexpr std::int64_t max_picture_side = 32768;                    // width and height, each, as stored
constexpr std::int64_t max_decoded_pixels = std::int64_t{1} << 25;  // width × height decoded: 33,554,432
// Files: the largest uncompressed picture within the limits (128 MiB at 32 bits) and 1 MiB more.
constexpr std::uint64_t max_picture_file_size = std::uint64_t{129} << 20;  // 135,266,304 bytes

// What the conversion will use of a picture, in upright terms (after its orientation is applied).
struct decode_request {
    // false: only the upright picture's top-left box_width × box_height is used (the default mode).
    // true: the whole picture is used, scaled to fit inside box_width × box_height (cover = false)
    // or to cover it (cover = true), keeping its aspect.
    bool whole = false;
    bool cover = false;
    int box_width = 640;
    int box_height = 400;
    // The shape of the picture's pixels in the scaled modes, in thousandths: 1000 square, 1200
    // each pixel 1.2 times as tall as wide (a 640×400 screen shown at 4:3). The picture scales as
    // if it were that much taller.
    int pixel_aspect = 1000;
    // Classic BMPs (what the Allegro library's own loader reads) in the colours that loader gives
    // them, as the default placement has always shown them (bmp.cpp).
    bool classic_bmp_colours = false;
    // The samples as the file stores them, its colour profile or description not applied (by
    // default pictures are converted to sRGB: colour.h).
    bool file_colours = false;
};

// Orientations 5 to 8 turn the picture a quarter: its upright width is its stored height.
constexpr bool turns_quarter(int orientation) { return orientation >= 5 && orientation <= 8; }

struct pixel_size {
    int width = 0, height = 0;
};

// A stored width × height picture's size once upright.
constexpr pixel_size upright_size(int stored_width, int stored_height, int orientation) {
    return turns_quarter(orientation) ? pixel_size{stored_height, stored_width}
                                      : pixel_size{stored_width, stored_height};
}

// The size, in whole pixels, that the scaled modes give an upright width × height picture: the
// box's width or height exactly on the side that decides, the other side in proportion (rounded
// to the nearest pixel, at least 1), its height first stretched by the pixel aspect. In the
// default mode: the picture's own size.
pixel_size scaled_size(const decode_request& request, int upright_width, int upright_height);

// The stored region a decoder must deliver: the top-left width × height of the stored picture.
// In the default mode, for orientation 1, just the box's corner; for any other orientation the
// whole width of the rows the corner needs, or the whole picture. In the scaled modes, everything.
struct stored_region {
    int width = 0, height = 0;
};
stored_region needed_region(const decode_request& request, int stored_width, int stored_height, int orientation);

// The largest factor by which a decoder may shrink a stored_width × stored_height picture while
// decoding: 1 in the default mode; in the scaled modes the largest d for which the picture, shrunk
// to 1/d (rounded up), is still at least as large as its scaled size.
int allowed_shrink(const decode_request& request, int stored_width, int stored_height, int orientation);

// Checks a picture's stored size and the size of what will be decoded against the hard limits;
// on failure sets `problem` ("is 40000×20 pixels, outside the limits ...").
bool within_limits(std::int64_t stored_width, std::int64_t stored_height, std::int64_t decoded_width,
                   std::int64_t decoded_height, std::string& problem);

}  // namespace blockweave
