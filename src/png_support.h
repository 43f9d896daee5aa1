#pragma once
// What the PNG reader and writer share over libpng, and the row filters the reader undoes itself.

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace blockweave {

// libpng's error callback must not return: its errors are thrown as png_failure and caught
// where the reading or writing began. Warnings are dropped.
struct png_failure {
    std::string message;
};
[[noreturn]] inline void throw_png_failure(png_structp, png_const_charp message) { throw png_failure{message}; }
inline void drop_png_warning(png_structp, png_const_charp) {}

// PNG row filters undone in place: `row` holds `bytes` filtered bytes (the filter type byte not
// included), `prior` the row above, already unfiltered (zeros for the first row); pixels are
// `bpp` bytes. Both rows must have 8 bytes of room after their end. False for an unknown filter.
bool unfilter_png_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, int bpp);

}  // namespace blockweave
