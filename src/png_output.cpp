/*
 * Encodes a picture of 0xRRGGBB pixels as an 8-bit RGB PNG held in a string, one row at a time
 * through libpng. libpng passes its compressed bytes to on_write, which appends them to the
 * caller's string. Its errors arrive as png_failure exceptions caught in encode_png, and the
 * destructor of writer frees libpng's structures on success and failure alike.
 */
#include "png_output.h"
#include "png_support.h"

#include <png.h>
#include <zlib.h>

#include <new>
#include <vector>

namespace blockweave {
namespace {

void on_write(png_structp png, png_bytep data, size_t n) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
// Memory needs no flushing, but a null callback would make libpng fall back on its stdio flush,
// which takes the io pointer for a FILE.
void on_flush(png_structp) {}

struct writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~writer() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

}  // namespace

bool encode_png(const picture& p, std::string& out, std::string& error) {
    // on_write only appends, so old content would end up ahead of the PNG signature.
    out.clear();
    writer w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, throw_png_failure, drop_png_warning);
    if (w.png == nullptr || (w.info = png_create_info_struct(w.png)) == nullptr) {
        error = "cannot be encoded as PNG: out of memory";
        return false;
    }
    try {
        png_set_write_fn(w.png, &out, on_write, on_flush);
        png_set_compression_level(w.png, 7);
        png_set_compression_mem_level(w.png, 9);
        png_set_compression_strategy(w.png, Z_FILTERED);
        png_set_compression_buffer_size(w.png, 32768);
        png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
        png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(w.png, w.info);
        std::vector<png_byte> row(static_cast<std::size_t>(p.width) * 3);
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                const std::uint32_t v = p.pixels[static_cast<std::size_t>(y) * p.width + x];
                // The casts keep the low 8 bits: 0x123456 becomes 0x12, 0x34, 0x56.
                row[3 * x] = static_cast<png_byte>(v >> 16);
                row[3 * x + 1] = static_cast<png_byte>(v >> 8);
                row[3 * x + 2] = static_cast<png_byte>(v);
            }
            png_write_row(w.png, row.data());
        }
        png_write_end(w.png, w.info);
        return true;
    } catch (const png_failure& f) {
        error = "cannot be encoded as PNG: " + f.message;
    } catch (const std::bad_alloc&) {
        error = "cannot be encoded as PNG: out of memory";
    }
    // Drops the rows already appended before the failure.
    out.clear();
    return false;
}

}  // namespace blockweave
