// What the decoders share: a forward reader over a byte_source, EXIF orientation, the
// decoders themselves (one file each, registered in decode.cpp) and a few helpers.
#pragma once

#include "decode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace blockweave {

// Reads a byte_source forward from a position, through a small buffer; never reads more than
// one buffer past what is asked for.
class source_reader {
public:
    explicit source_reader(const byte_source& in, std::uint64_t start = 0);

    // Exactly n bytes, or false (at the end of the bytes, or on a read error).
    bool read(void* into, std::size_t n);
    // Up to n bytes; fewer only at the end of the bytes or on a read error.
    std::size_t read_some(void* into, std::size_t n);
    // The next byte, or -1.
    int byte();
    // Skips n bytes; false when that passes the end of the bytes.
    bool skip(std::uint64_t n);
    // Moves to an absolute position.
    void seek(std::uint64_t position);
    std::uint64_t position() const { return base_ + pos_; }
    std::uint64_t size() const { return in_.size; }
    // An errno value from a failed read, or 0.
    int read_error() const { return error_; }
    // "the file ends early" or the read error's text, to complete "cannot be decoded: ...".
    std::string end_reason() const;

private:
    bool fill();

    const byte_source& in_;
    std::uint64_t base_;             // the position of buffer_[0]
    std::size_t pos_ = 0, end_ = 0;  // read position and end of valid bytes in buffer_
    int error_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// The orientation (1..8) that an EXIF block names in its first directory (tag 0x0112); 1 when it
// names none or cannot be read. `p` starts with a TIFF header ("II*\0" or "MM\0*"), optionally
// after "Exif\0\0".
int exif_orientation(const std::uint8_t* p, std::size_t n);

// The largest EXIF block read for its orientation; later bytes are ignored.
constexpr std::size_t max_exif_bytes = 65536;

// The start of every decoder that delivers pixels as stored (no shrinking): the stored size,
// checked against the limits, and the orientation go into `out`; `region` is what to decode.
// False, with the error, for a size outside the limits.
bool start_picture(std::int64_t stored_width, std::int64_t stored_height, int orientation, const decode_request& request,
                   decoded_picture& out, stored_region& region, std::string& error);

// Sets `error` to "cannot be decoded: " and the reason; false, for `return fail(...)`.
inline bool fail(std::string& error, const std::string& reason) {
    error = "cannot be decoded: " + reason;
    return false;
}

// Allocates `pixels` for a width × height picture, failing with "out of memory" rather than
// ending the process.
bool allocate_pixels(decoded_picture& out, int width, int height, std::uint32_t fill, std::string& error);

constexpr std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// The decoders, one file each.
bool decode_bmp(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error);
bool decode_png(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error);
bool decode_jpeg(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error);
bool decode_webp(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error);
bool decode_tiff(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error);
bool decode_gif(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error);
bool decode_pnm(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error);

}  // namespace blockweave
