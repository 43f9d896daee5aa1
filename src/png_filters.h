#pragma once

#include <cstddef>
#include <cstdint>

namespace blockweave {

// PNG row filters undone in place: `row` holds `bytes` filtered bytes (the filter type byte not
// included), `prior` the row above, already unfiltered (zeros for the first row); pixels are
// `bpp` bytes. Both rows must have 8 bytes of room after their end. False for an unknown filter.
bool unfilter_png_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, int bpp);

}  // namespace blockweave
