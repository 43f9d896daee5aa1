// A check of a BMP file's bytes before the library's loader sees them.
//
// The library's BMP loader trusts the file's header: it checks only the "BM" signature and the
// header size, allocates whatever width and height the header claims (its byte count computed in
// int), reads past the end of the file as 0xFF bytes and writes run-length data wherever the
// stream says. check_bmp accepts only files that loader decodes safely and correctly; see
// bmp_check.cpp for the accepted format and the limits.
#pragma once

#include "decode.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace blockweave {

// The hard limits on what a picture file may claim (decode.h). The library is given whole only
// run-length files; at the pixel limit their load peaks near 300 MB: the file's bytes, the
// loader's 8-bit bitmap and its 32-bit copy.
constexpr std::int64_t max_bmp_side = max_picture_side;
constexpr std::int64_t max_bmp_pixels = max_decoded_pixels;
constexpr std::size_t max_bmp_file_size = max_picture_file_size;

// True when the loader decodes `data` safely and correctly; otherwise false with `reason` set to
// a readable explanation. Reads only data[0, size).
bool check_bmp(const std::uint8_t* data, std::size_t size, std::string& reason);

// The same check when only the first `available` bytes of a file of `size` bytes are at hand:
// enough for files whose pixels are not run-length coded, as the check reads no more than the
// headers (54 bytes) and the masks after them (12 bytes) of those. A run-length file is refused
// unless it is given whole.
bool check_bmp_prefix(const std::uint8_t* data, std::size_t available, std::uint64_t size, std::string& reason);

}  // namespace blockweave
