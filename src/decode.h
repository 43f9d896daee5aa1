// Reading picture files: one decoder per format, each in a file of its own behind this interface.
//
// A decoder reads a picture's bytes from a byte_source and delivers 8-bit RGBA pixels in the
// picture's stored orientation, together with the orientation the file declares (EXIF). It decodes
// only what the conversion will use (decode_request): in the default mode the upright picture's
// top-left corner, so a huge photo costs no more than a small one; in the scaled modes the whole
// picture, shrunk while decoding where the format allows it (JPEG at 1/2, 1/4 or 1/8).
//
// Every size read from a file is checked against the hard limits below before anything is
// allocated for it, and the limits hold for what is actually decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace blockweave {

// Hard limits on what a picture file may claim and on what is decoded of it.
constexpr std::int64_t max_picture_side = 32768;                   // width and height, each, as stored
constexpr std::int64_t max_decoded_pixels = std::int64_t{1} << 25;  // width × height decoded: 33,554,432
// Files: the largest uncompressed picture within the limits (128 MiB at 32 bits) and 1 MiB more.
constexpr std::uint64_t max_picture_file_size = std::uint64_t{129} << 20;  // 135,266,304 bytes

// The bytes of a picture file: a regular file read where needed (fd ≥ 0), or bytes in memory
// (standard input is read whole first, within max_picture_file_size).
struct byte_source {
    int fd = -1;
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;

    // Reads up to n bytes at `offset` into `into`; returns the count read (less than n only at the
    // end of the bytes), or -1 with errno set.
    long long read_at(std::uint64_t offset, void* into, std::size_t n) const;
};

// What the conversion will use of a picture, in upright terms (after its orientation is applied).
struct decode_request {
    // false: only the upright picture's top-left box_width × box_height is used (the default mode).
    // true: the whole picture is used, scaled to fit inside box_width × box_height (cover = false)
    // or to cover it (cover = true), keeping its aspect.
    bool whole = false;
    bool cover = false;
    int box_width = 640;
    int box_height = 400;
};

// A decoded picture, in the orientation the file stores it.
struct decoded_picture {
    int stored_width = 0, stored_height = 0;  // the whole picture as the file stores it
    int orientation = 1;                      // EXIF orientation, 1..8; 1 (upright) when the file has none
    int shrink = 1;                           // decoded at 1/shrink of the stored size (rounded up)
    // The pixels delivered: the top-left width × height of the stored picture (at 1/shrink),
    // 0xAARRGGBB, row-major, top row first. Formats without alpha deliver AA = 0xFF.
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

// The size, in whole pixels, that the scaled modes give an upright width × height picture: the
// box's width or height exactly on the side that decides, the other side in proportion (rounded
// to the nearest pixel, at least 1). In the default mode: the picture's own size.
struct pixel_size {
    int width = 0, height = 0;
};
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
// on failure sets `error` ("is 40000×20 pixels, outside the limits ...").
bool within_limits(std::int64_t stored_width, std::int64_t stored_height, std::int64_t decoded_width,
                   std::int64_t decoded_height, std::string& error);

// A format's decoder: on success fills `out`; on failure returns false with `error` set to a
// reason that reads after the file's name ("cannot be decoded: ...").
using decode_function = bool (*)(const byte_source& in, const decode_request& request, decoded_picture& out,
                                 std::string& error);

// The decoder for the format that a file's first bytes name, or nullptr for none that we read.
// `format` is set to the format's name ("PNG", "JPEG", ...).
decode_function find_decoder(const std::uint8_t* head, std::size_t size, std::string& format);

// Sniffs the format and decodes.
bool decode_picture(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error);

}  // namespace blockweave
