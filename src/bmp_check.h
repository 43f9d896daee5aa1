// A check of a BMP file's bytes before the library's loader sees them.
//
// The library's BMP loader trusts the file's header: it checks only the "BM" signature and the
// header size, allocates whatever width and height the header claims (its byte count computed in
// int), reads past the end of the file as 0xFF bytes and writes run-length data wherever the
// stream says. check_bmp accepts only files that loader decodes safely and correctly; see
// bmp_check.cpp for the accepted format and the limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace blockweave {

// Hard limits on what a picture file may claim. A 6000×4000 photo (24 Mpx) fits, and so does
// 8192×4096. At the pixel limit the load peaks near 330 MB: the file's bytes, the loader's
// bitmap at the file's depth and its 32-bit copy (96 + 96 + 128 MiB for 24 bits a pixel).
constexpr std::int64_t max_bmp_side = 32768;               // width and height, each
constexpr std::int64_t max_bmp_pixels = std::int64_t{1} << 25;  // width × height: 33,554,432
// Files: the largest uncompressed picture within the limits (128 MiB at 32 bits) and 1 MiB more.
constexpr std::size_t max_bmp_file_size = std::size_t{129} << 20;  // 135,266,304 bytes

// True when the loader decodes `data` safely and correctly; otherwise false with `reason` set to
// a readable explanation. Reads only data[0, size).
bool check_bmp(const std::uint8_t* data, std::size_t size, std::string& reason);

}  // namespace blockweave
