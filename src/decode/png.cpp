// PNG files through libpng: the IDAT image only (an animation's later frames are never read).
// Every ancillary chunk but tRNS is skipped unread by libpng (text and unknown chunks cost neither
// memory nor decompression); eXIf, iCCP, sRGB, gAMA and cHRM are found by walking the chunk
// headers and give the orientation and the colours (converted to sRGB: colour_profile.h).
// Palette, grey and tRNS are expanded to 8-bit RGBA, 16-bit samples are scaled to 8 bits with
// rounding. Rows are decoded up to the last one needed; an interlaced picture keeps
// only the needed rows. 8-bit RGB and RGBA pictures without interlacing or tRNS are read past
// libpng once it has read the chunks before the pixels (png_rows.cpp).
//
// libpng reports an error by a longjmp back to where it was called (png_call): the message is
// kept and thrown from there as the file's error. Nothing that the longjmp passes over holds an
// object with a destructor.
#include "byte_order.h"
#include "colour_profile.h"
#include "decoders.h"
#include "exif.h"
#include "png_rows.h"
#include "support.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace blockweave {
namespace {

// What the chunks say beyond the pixels: the orientation (eXIf, before or after the pixels) and
// the colours (iCCP, sRGB, gAMA, cHRM, before them), found by reading chunk headers (at most
// max_chunk_walk of them) and only those chunks' data.
constexpr int max_chunk_walk = 100000;

struct png_header_facts {
    int orientation = 1;
    colour_description colours;
};

// An iCCP chunk's profile: a name up to a zero byte, the compression method (0), a zlib stream.
std::vector<std::uint8_t> inflate_profile(const std::vector<std::uint8_t>& chunk) {
    const auto name_end = std::find(chunk.begin(), chunk.end(), 0);
    if (name_end == chunk.end() || chunk.end() - name_end < 2 || name_end[1] != 0) return {};
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    std::vector<std::uint8_t> profile(max_profile_bytes);
    z.next_in = const_cast<Bytef*>(&name_end[2]);
    z.avail_in = static_cast<uInt>(chunk.end() - name_end - 2);
    z.next_out = profile.data();
    z.avail_out = static_cast<uInt>(profile.size());
    const int status = inflate(&z, Z_FINISH);
    profile.resize(profile.size() - z.avail_out);
    inflateEnd(&z);
    if (status != Z_STREAM_END) profile.clear();
    return profile;
}

png_header_facts png_header_chunks(const byte_source& in) {
    png_header_facts facts;
    std::vector<std::uint8_t> icc;
    bool srgb = false, gamma_given = false, chromaticities_given = false, past_pixels = false, exif_seen = false;
    double gamma = 0;
    colour_primaries primaries;
    std::uint64_t at = 8;
    for (int n = 0; n < max_chunk_walk; ++n) {
        std::uint8_t head[8];
        if (in.read_at(at, head, 8) != 8) break;
        const std::uint32_t length = be32(head);
        if (length > 0x7FFFFFFF) break;
        const auto is = [&](const char* type) { return std::memcmp(head + 4, type, 4) == 0; };
        if (is("IEND")) break;
        past_pixels = past_pixels || is("IDAT");
        if (is("eXIf") && !exif_seen) {
            exif_seen = true;
            std::vector<std::uint8_t> exif(std::min<std::size_t>(length, max_exif_bytes));
            const long long got = in.read_at(at + 8, exif.data(), exif.size());
            if (got > 0) facts.orientation = exif_orientation(exif.data(), static_cast<std::size_t>(got));
        } else if (past_pixels) {
            // Colour chunks count only before the pixels.
        } else if (is("iCCP") && length <= max_profile_bytes && icc.empty()) {
            std::vector<std::uint8_t> chunk(length);
            if (in.read_at(at + 8, chunk.data(), length) == length) icc = inflate_profile(chunk);
        } else if (is("sRGB")) {
            srgb = true;
        } else if (is("gAMA") && length == 4) {
            std::uint8_t v[4];
            if (in.read_at(at + 8, v, 4) == 4 && be32(v) > 0) gamma = be32(v) / 100000.0, gamma_given = true;
        } else if (is("cHRM") && length == 32) {
            std::uint8_t v[32];
            if (in.read_at(at + 8, v, 32) == 32) {
                double* const to[8] = {&primaries.white[0], &primaries.white[1], &primaries.red[0],
                                       &primaries.red[1],   &primaries.green[0], &primaries.green[1],
                                       &primaries.blue[0],  &primaries.blue[1]};
                for (int i = 0; i < 8; ++i) *to[i] = be32(v + 4 * i) / 100000.0;
                chromaticities_given = true;
            }
        }
        at += 12 + std::uint64_t{length};
    }
    // As browsers read them: a profile first, then sRGB, then gamma and chromaticities; a gamma
    // of 1/2.2 is sRGB's approximation, so with sRGB's chromaticities or none it is sRGB (as
    // ImageMagick marks the sRGB files it writes).
    if (!icc.empty()) {
        facts.colours.icc = std::move(icc);
    } else if (!srgb && (chromaticities_given || gamma_given)) {
        colour_description described;
        described.described = true;
        described.primaries = primaries;
        if (gamma_given && std::fabs(gamma - 0.45455) > 0.0005) {
            described.curve = transfer_curve::power;
            described.exponent = 1 / gamma;
        }
        if (!described.is_srgb()) facts.colours = described;
    }
    return facts;
}

// libpng's read state, the file it reads and its last error message.
struct png_reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    source_reader* file = nullptr;
    std::uint32_t height = 0;  // the picture's rows
    bool rows_read = false;    // every row of every pass is out: what libpng reads next is not needed
    char message[256] = {};

    ~png_reader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

[[noreturn]] void on_error(png_structp png, png_const_charp text) {
    auto* r = static_cast<png_reader*>(png_get_error_ptr(png));
    std::snprintf(r->message, sizeof r->message, "%s", text);
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

// After the last row libpng reads the rest of the compressed stream, to its end, for nothing: a
// few kilobytes of it can inflate to gigabytes. Once every row is out (libpng counts them before it
// reads on) the reading stops there.
void on_read(png_structp png, png_bytep into, size_t n) {
    auto* r = static_cast<png_reader*>(png_get_error_ptr(png));
    if (r->height > 0 && (png_get_current_pass_number(png) > 6 || png_get_current_row_number(png) >= r->height)) {
        r->rows_read = true;
        png_longjmp(png, 1);
    }
    if (r->file->read(into, n)) return;
    const int read_error = r->file->read_error();
    if (read_error != 0)
        std::snprintf(r->message, sizeof r->message, "read error: %s", std::strerror(read_error));
    else
        std::snprintf(r->message, sizeof r->message, "the file ends early");
    png_longjmp(png, 1);
}

// Runs `step`, which calls libpng, and throws libpng's error as the file's. `step` must hold no
// object with a destructor.
template <typename Step>
void png_call(png_reader& r, Step step) {
    if (setjmp(png_jmpbuf(r.png))) {
        if (r.rows_read) return;
        refuse(r.message);
    }
    step();
}

// Reads the needed rows through libpng, expanded to 8-bit BGRA (0xAARRGGBB words in memory).
void read_rows_through_libpng(png_reader& r, std::uint32_t w, std::uint32_t h, decoded_picture& out) {
    int passes = 1;
    png_call(r, [&] {
        png_set_expand(r.png);
        png_set_scale_16(r.png);
        png_set_gray_to_rgb(r.png);
        png_set_bgr(r.png);
        png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
        passes = png_set_interlace_handling(r.png);
        png_read_update_info(r.png, r.info);
    });
    r.height = h;
    if (png_get_rowbytes(r.png, r.info) != std::size_t{w} * 4) refuse("unexpected row layout");
    const int height = out.height;
    const bool full_rows = out.width == static_cast<int>(w);
    std::vector<std::uint32_t> scratch(w);
    if (passes == 1) {
        std::uint32_t* const pixels = out.pixels.data();
        std::uint32_t* const spare = scratch.data();
        const int width = out.width;
        png_call(r, [&] {
            for (int y = 0; y < height; ++y) {
                std::uint32_t* to = pixels + static_cast<std::size_t>(y) * width;
                png_read_row(r.png, reinterpret_cast<png_bytep>(full_rows ? to : spare), nullptr);
                if (!full_rows) std::copy_n(spare, width, to);
            }
        });
        // Stopped inside the last row's call, after the row was out but before it was copied.
        if (r.rows_read && !full_rows)
            std::copy_n(spare, width, pixels + static_cast<std::size_t>(height - 1) * width);
        return;
    }
    // Each pass adds pixels to the rows it touches: the needed rows are kept whole until the last
    // pass, the others go through a scratch row.
    std::vector<std::uint32_t> kept;
    if (!full_rows) kept.assign(std::size_t{w} * height, 0);
    std::uint32_t* const rows = full_rows ? out.pixels.data() : kept.data();
    std::uint32_t* const spare = scratch.data();
    png_call(r, [&] {
        for (int pass = 0; pass < passes; ++pass) {
            const std::uint32_t last = pass == passes - 1 ? static_cast<std::uint32_t>(height) : h;
            for (std::uint32_t y = 0; y < last; ++y) {
                std::uint32_t* row = y < static_cast<std::uint32_t>(height) ? rows + std::size_t{y} * w : spare;
                png_read_row(r.png, reinterpret_cast<png_bytep>(row), nullptr);
            }
        }
    });
    if (!full_rows)
        for (int y = 0; y < height; ++y)
            std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(std::size_t{w} * y), out.width,
                        out.pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * out.width));
}

// Once libpng's reading stops after the last row, the IDAT chunk it was reading has not had its
// CRC checked: it is checked here (no inflating). A chunk the file cuts short cannot be checked,
// and what it held of the rows stands, as libpng's own row reading leaves it.
void check_last_idat(const byte_source& in, std::uint64_t position) {
    std::uint64_t at = 8;
    for (int n = 0; n < max_chunk_walk; ++n) {
        std::uint8_t head[8];
        if (in.read_at(at, head, 8) != 8) return;
        const std::uint64_t end = at + 12 + std::uint64_t{be32(head)};
        if (position <= end) {
            if (std::memcmp(head + 4, "IDAT", 4) != 0 || end > in.size) return;
            std::vector<std::uint8_t> block(1 << 16);
            uLong crc = crc32(0, head + 4, 4);
            for (std::uint64_t p = at + 8; p < end - 4;) {
                const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), end - 4 - p));
                if (in.read_at(p, block.data(), k) != static_cast<long long>(k)) refuse("the file ends early");
                crc = crc32(crc, block.data(), static_cast<uInt>(k));
                p += k;
            }
            std::uint8_t stored[4];
            if (in.read_at(end - 4, stored, 4) != 4 || be32(stored) != static_cast<std::uint32_t>(crc))
                refuse("IDAT: CRC error");
            return;
        }
        at = end;
    }
}

}  // namespace

decoded_picture decode_png(const byte_source& in, const decode_request& request) {
    // The size, the orientation and the region first, before libpng reads a chunk.
    std::uint8_t head[24];
    if (in.read_at(0, head, sizeof head) != sizeof head || std::memcmp(head + 12, "IHDR", 4) != 0)
        refuse("no PNG header");
    const std::uint32_t w = be32(head + 16), ht = be32(head + 20);
    decoded_picture out;
    const png_header_facts facts = png_header_chunks(in);
    const stored_region region = start_picture(w, ht, facts.orientation, request, out);

    source_reader file(in);
    png_reader r;
    r.file = &file;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
    if (r.png == nullptr || (r.info = png_create_info_struct(r.png)) == nullptr) refuse("out of memory");
    png_call(r, [&] {
        png_set_read_fn(r.png, nullptr, on_read);
        png_set_user_limits(r.png, max_picture_side, max_picture_side);
        png_set_chunk_cache_max(r.png, 16);
        png_set_chunk_malloc_max(r.png, 1u << 20);
        png_set_benign_errors(r.png, 1);
        // Every chunk libpng knows but tRNS (and the critical ones), and every unknown chunk:
        // skipped.
        png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        png_read_info(r.png, r.info);
    });
    if (png_get_image_width(r.png, r.info) != w || png_get_image_height(r.png, r.info) != ht)
        refuse("the header changed while being read");

    allocate_pixels(out, region.width, region.height, 0);
    const int colour = png_get_color_type(r.png, r.info);
    if (png_get_bit_depth(r.png, r.info) == 8 && (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGBA) &&
        png_get_interlace_type(r.png, r.info) == PNG_INTERLACE_NONE && png_get_valid(r.png, r.info, PNG_INFO_tRNS) == 0)
        read_png_rows(in, file, w, colour == PNG_COLOR_TYPE_RGBA ? 4 : 3, out);
    else
        read_rows_through_libpng(r, w, ht, out);
    if (r.rows_read) check_last_idat(in, file.position());
    convert_to_srgb(out, facts.colours, request);
    return out;
}

}  // namespace blockweave
