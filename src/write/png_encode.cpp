#include "png_encode.h"

#include "rgb_bytes.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace blockweave {
namespace {

// libpng's write state and its last error message. libpng reports an error by a longjmp back to
// encode_png; nothing that the longjmp passes over holds an object with a destructor.
struct png_writer {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::string* out = nullptr;
    char message[256] = {};

    ~png_writer() { png_destroy_write_struct(&png, info != nullptr ? &info : nullptr); }
};

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
    auto* w = static_cast<png_writer*>(png_get_error_ptr(png));
    std::snprintf(w->message, sizeof w->message, "%s", text);
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// The output has room for the largest PNG the picture can make, so appending never allocates.
void on_write(png_structp png, png_bytep data, size_t n) {
    auto* w = static_cast<png_writer*>(png_get_error_ptr(png));
    if (n > w->out->capacity() - w->out->size()) png_error(png, "more bytes than a PNG of this size can hold");
    w->out->append(reinterpret_cast<const char*>(data), n);
}
void on_flush(png_structp) {}

// Rows, filter bytes, deflate's stored blocks (5 bytes a block of up to 65,535), the zlib stream's
// header and check, the IDAT chunks' 12 bytes each, signature, IHDR and IEND: with room to spare.
std::size_t largest_png(const picture& p) {
    const std::size_t raw = static_cast<std::size_t>(p.height) * (1 + 3 * static_cast<std::size_t>(p.width));
    return raw + raw / 1024 + 4096;
}

// Runs `step`, which calls libpng; false when libpng reported an error. `step` must hold no
// object with a destructor.
template <typename Step>
bool png_call(png_writer& w, Step step) {
    if (setjmp(png_jmpbuf(w.png))) return false;
    step();
    return true;
}

}  // namespace

bool encode_png(const picture& p, std::string& out, std::string& error) {
    out.clear();
    out.reserve(largest_png(p));
    png_writer w;
    w.out = &out;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, on_error, on_warning);
    if (w.png == nullptr || (w.info = png_create_info_struct(w.png)) == nullptr) {
        error = "cannot be encoded as PNG: out of memory";
        return false;
    }
    std::vector<png_byte> buffer(static_cast<std::size_t>(p.width) * 3);
    png_byte* const row = buffer.data();
    const bool written = png_call(w, [&] {
        png_set_write_fn(w.png, nullptr, on_write, on_flush);
        png_set_compression_level(w.png, 3);
        png_set_compression_mem_level(w.png, 9);
        png_set_compression_strategy(w.png, Z_DEFAULT_STRATEGY);
        png_set_compression_buffer_size(w.png, 32768);
        png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
        png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_write_info(w.png, w.info);
        for (int y = 0; y < p.height; ++y) {
            rgb_bytes(&p.pixels[static_cast<std::size_t>(y) * p.width], static_cast<std::size_t>(p.width), row);
            png_write_row(w.png, row);
        }
        png_write_end(w.png, w.info);
    });
    if (written) return true;
    error = std::string("cannot be encoded as PNG: ") + w.message;
    out.clear();
    return false;
}

}  // namespace blockweave
