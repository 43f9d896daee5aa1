// The rows of 8-bit RGB and RGBA PNG pictures without interlacing, read past libpng.
#pragma once

#include "decode.h"

#include <cstddef>
#include <cstdint>

namespace blockweave {

// PNG row filters undone in place: `row` holds `bytes` filtered bytes (the filter type byte not
// included), `prior` the row above, already unfiltered (zeros for the first row); pixels are
// `bpp` bytes. Both rows must have 8 bytes of room after their end. False for an unknown filter.
bool unfilter_png_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, int bpp);

// Reads the rows out.height × out.width of an 8-bit picture of `width` pixels of `channels` bytes
// (3: RGB, 4: RGBA) from the IDAT chunks, whose first chunk's header `reader` has just passed.
// Throws decode_error.
void read_png_rows(const byte_source& in, source_reader& reader, std::uint32_t width, int channels,
                   decoded_picture& out);

}  // namespace blockweave
