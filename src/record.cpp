/*
 * Packs a cell's glyph code and two mean colours into raw bytes and back; the separate ink colour
 * used for painting is not stored.
 */
#include "record.h"

namespace blockweave {

std::array<std::uint8_t, record_size> encode_record(const cell_result& r) {
    // Keeps the low 8 bits, so 256 would become 0.
    auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
    return {byte(r.code),       byte(r.cell_mean.r), byte(r.cell_mean.g), byte(r.cell_mean.b),
            byte(r.ink_mean.r), byte(r.ink_mean.g),  byte(r.ink_mean.b)};
}

bool decode_record(const std::uint8_t* b, cell_result& r) {
    // Tested before any assignment: a refused record leaves r unchanged.
    if (b[0] < first_glyph || b[0] > last_glyph) return false;
    r.code = b[0];
    r.cell_mean = {b[1], b[2], b[3]};
    r.ink_mean = {b[4], b[5], b[6]};
    return true;
}

void write_cell_record(std::ostream& out, const cell_result& result) {
    const auto bytes = encode_record(result);
    out.write(reinterpret_cast<const char*>(bytes.data()), record_size);
}

}  // namespace blockweave
