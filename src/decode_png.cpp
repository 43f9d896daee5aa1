// PNG files through libpng: the IDAT image only (an animation's later frames are never read).
// Every ancillary chunk but tRNS is skipped unread (text, ICC profiles and unknown chunks cost
// neither memory nor decompression); eXIf is found by walking the chunk headers and gives the
// orientation. Palette, grey and tRNS are expanded to 8-bit RGBA, 16-bit samples are scaled to 8
// bits with rounding. Rows are decoded up to the last one needed; an interlaced picture keeps
// only the needed rows.
#include "decode_support.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace blockweave {
namespace {

struct png_failure {
    std::string message;
};

[[noreturn]] void on_error(png_structp, png_const_charp message) { throw png_failure{message}; }
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep into, size_t n) {
    auto* r = static_cast<source_reader*>(png_get_io_ptr(png));
    if (!r->read(into, n)) throw png_failure{r->end_reason()};
}

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 | static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The orientation an eXIf chunk gives, found by reading chunk headers only (at most
// max_chunk_walk of them).
constexpr int max_chunk_walk = 100000;

int png_orientation(const byte_source& in) {
    std::uint64_t at = 8;
    for (int n = 0; n < max_chunk_walk; ++n) {
        std::uint8_t head[8];
        if (in.read_at(at, head, 8) != 8) return 1;
        const std::uint32_t length = be32(head);
        if (length > 0x7FFFFFFF) return 1;
        if (std::memcmp(head + 4, "eXIf", 4) == 0) {
            std::vector<std::uint8_t> exif(std::min<std::size_t>(length, max_exif_bytes));
            const long long got = in.read_at(at + 8, exif.data(), exif.size());
            return got > 0 ? exif_orientation(exif.data(), static_cast<std::size_t>(got)) : 1;
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0) return 1;
        at += 12 + std::uint64_t{length};
    }
    return 1;
}

struct png_handles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~png_handles() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

}  // namespace

bool decode_png(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error) {
    // The size, the orientation and the region first, before libpng reads a chunk.
    std::uint8_t head[24];
    if (in.read_at(0, head, sizeof head) != sizeof head || std::memcmp(head + 12, "IHDR", 4) != 0) {
        error = "cannot be decoded: no PNG header";
        return false;
    }
    const std::uint32_t w = be32(head + 16), ht = be32(head + 20);
    const int orientation = png_orientation(in);
    const stored_region region = needed_region(request, static_cast<int>(std::min<std::uint32_t>(w, max_picture_side + 1)),
                                               static_cast<int>(std::min<std::uint32_t>(ht, max_picture_side + 1)), orientation);
    if (!within_limits(w, ht, region.width, region.height, error)) return false;
    out.stored_width = static_cast<int>(w);
    out.stored_height = static_cast<int>(ht);
    out.orientation = orientation;
    out.shrink = 1;

    source_reader reader(in);
    png_handles h;
    h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (h.png == nullptr) {
        error = "cannot be decoded: out of memory";
        return false;
    }
    h.info = png_create_info_struct(h.png);
    if (h.info == nullptr) {
        error = "cannot be decoded: out of memory";
        return false;
    }
    try {
        png_set_read_fn(h.png, &reader, on_read);
        png_set_user_limits(h.png, max_picture_side, max_picture_side);
        png_set_chunk_cache_max(h.png, 16);
        png_set_chunk_malloc_max(h.png, 1u << 20);
        png_set_benign_errors(h.png, 1);
        // Every chunk libpng knows but tRNS (and the critical ones), and every unknown chunk:
        // skipped.
        png_set_keep_unknown_chunks(h.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        png_read_info(h.png, h.info);
        if (png_get_image_width(h.png, h.info) != w || png_get_image_height(h.png, h.info) != ht) {
            error = "cannot be decoded: the header changed while being read";
            return false;
        }

        png_set_expand(h.png);
        png_set_scale_16(h.png);
        png_set_gray_to_rgb(h.png);
        png_set_bgr(h.png);
        png_set_filler(h.png, 0xFF, PNG_FILLER_AFTER);
        const int passes = png_set_interlace_handling(h.png);
        png_read_update_info(h.png, h.info);
        if (png_get_rowbytes(h.png, h.info) != std::size_t{w} * 4) {
            error = "cannot be decoded: unexpected row layout";
            return false;
        }
        if (!allocate_pixels(out, region.width, region.height, 0, error)) return false;

        // Rows are 0xAARRGGBB words once in memory (B, G, R, A bytes).
        const bool full_rows = region.width == static_cast<int>(w);
        std::vector<std::uint32_t> scratch(w);
        if (passes == 1) {
            for (int y = 0; y < region.height; ++y) {
                std::uint32_t* to = &out.pixels[static_cast<std::size_t>(y) * region.width];
                png_read_row(h.png, reinterpret_cast<png_bytep>(full_rows ? to : scratch.data()), nullptr);
                if (!full_rows) std::copy_n(scratch.begin(), region.width, to);
            }
        } else {
            // Each pass adds pixels to the rows it touches: the needed rows are kept whole
            // until the last pass, the others go through a scratch row.
            std::vector<std::uint32_t> kept;
            if (!full_rows) kept.assign(std::size_t{w} * region.height, 0);
            std::uint32_t* rows = full_rows ? out.pixels.data() : kept.data();
            for (int pass = 0; pass < passes; ++pass) {
                const std::uint32_t last = pass == passes - 1 ? static_cast<std::uint32_t>(region.height) : ht;
                for (std::uint32_t y = 0; y < last; ++y) {
                    std::uint32_t* row = y < static_cast<std::uint32_t>(region.height) ? rows + std::size_t{y} * w : scratch.data();
                    png_read_row(h.png, reinterpret_cast<png_bytep>(row), nullptr);
                }
            }
            if (!full_rows)
                for (int y = 0; y < region.height; ++y)
                    std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(std::size_t{w} * y), region.width,
                                out.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * region.width));
        }
        return true;
    } catch (const png_failure& f) {
        error = "cannot be decoded: " + f.message;
        return false;
    }
}

}  // namespace blockweave
