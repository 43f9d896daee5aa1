#include "bmp_encode.h"

namespace blockweave {

// Layout (integers little-endian):
//    0  "BM", u32 file size, u16 0, u16 0, u32 offset of the pixels (54)
//   14  u32 40 (header size), i32 width, i32 height (rows stored bottom row first), u16 1 (planes),
//       u16 24 (bits a pixel), u32 0 (no compression), u32 size of the pixels,
//       i32 2834, i32 2834 (pixels per metre, as the library writes them), u32 0, u32 0 (colours)
//   54  the rows, bottom row first, each pixel B, G, R, each row padded with zeros to 4 bytes
std::string encode_bmp24(const picture& p) {
    const int width = p.width, height = p.height;
    const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t image = row * static_cast<std::size_t>(height);
    std::string out(54 + image, '\0');
    auto put = [&out](std::size_t at, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(v >> (8 * i));
    };
    out[0] = 'B', out[1] = 'M';
    put(2, static_cast<std::uint32_t>(out.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<std::uint32_t>(width), 4);
    put(22, static_cast<std::uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, static_cast<std::uint32_t>(image), 4);
    put(38, 2834, 4);
    put(42, 2834, 4);
    for (int y = 0; y < height; ++y) {
        char* line = &out[54 + row * static_cast<std::size_t>(height - 1 - y)];
        const std::uint32_t* pixels = p.pixels.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            line[x * 3] = static_cast<char>(pixels[x]);
            line[x * 3 + 1] = static_cast<char>(pixels[x] >> 8);
            line[x * 3 + 2] = static_cast<char>(pixels[x] >> 16);
        }
    }
    return out;
}

}  // namespace blockweave
