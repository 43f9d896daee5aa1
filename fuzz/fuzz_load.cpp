// Fuzz target over every picture decoder, built with AddressSanitizer and
// UndefinedBehaviorSanitizer (fuzz/run.sh; a short run on the seeds in CI, scripts/sanitizers.sh).
//
// - Classic BMPs: what the plain model (tests/support/bmp_reference.h) calls a classic BMP, the
//   decoder reads in the model's colours for a corner and for the whole picture; the Allegro
//   library's own loader reads it to the same colours (the model's claim; with run.sh the loader
//   is built with the sanitizers too). What the model does not call classic has the file's own
//   colours whether classic colours are asked for or not.
// - Every decoder on arbitrary bytes, for the whole picture, a scaled picture and a corner: it
//   succeeds with a picture of the size the request implies, or fails with a reason; a corner is
//   the same as that corner of the whole picture.
// - A PNG read by libpng alone, row by row: whatever libpng reads, the PNG decoder (which reads
//   most pictures' rows past libpng) reads too, to the same pixels (in the file's own colours).
// - Colour profiles and descriptions (every format that carries one, HEIF's nclx): converting
//   them never changes whether a file is read, nor its size.
//
// BLOCKWEAVE_FUZZ_UNCHECKED=1 skips all that and feeds every input to the library's own
// load_bmp instead: it shows that the sanitizers see that loader's faults on hostile files, and
// so why it is given only what the model accepts.

#include "bmp_reference.h"
#include "decode.h"

#include <allegro.h>
#include <png.h>

#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace blockweave;

bool unchecked_mode = false;

[[noreturn]] void failure(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_load: %s: %s\n", what, detail.c_str());
    std::abort();
}

void run_unchecked(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/blockweave-fuzz-unchecked-" + std::to_string(getpid()) + ".bmp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    PALETTE palette;
    if (BITMAP* b = load_bmp(path.c_str(), palette)) destroy_bitmap(b);
}

std::string size_of(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

decode_request corner(int w, int h) {
    decode_request r;
    r.box_width = w;
    r.box_height = h;
    return r;
}

decode_request whole_picture() {
    decode_request r;
    r.whole = true;
    r.box_width = r.box_height = max_picture_side;
    return r;
}

// The corner `part` must be the top-left of `whole`.
void expect_corner(const decoded_picture& part, const decoded_picture& whole, const char* what) {
    if (part.width > whole.width || part.height > whole.height) failure(what, "corner larger than the picture");
    for (int y = 0; y < part.height; ++y)
        for (int x = 0; x < part.width; ++x)
            if (part.pixels[static_cast<std::size_t>(y) * part.width + x] !=
                whole.pixels[static_cast<std::size_t>(y) * whole.width + x]) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d,%d): %08X, whole %08X", x, y,
                              part.pixels[static_cast<std::size_t>(y) * part.width + x],
                              whole.pixels[static_cast<std::size_t>(y) * whole.width + x]);
                failure(what, text);
            }
}

// What every successful decode must look like.
void expect_sane(const decoded_picture& p, const decode_request& request, const char* what) {
    if (p.stored_width < 1 || p.stored_height < 1 || p.stored_width > max_picture_side ||
        p.stored_height > max_picture_side)
        failure(what, "stored size " + size_of(p.stored_width, p.stored_height));
    if (p.orientation < 1 || p.orientation > 8) failure(what, "orientation " + std::to_string(p.orientation));
    if (p.pixels.size() != static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) || p.width < 1 ||
        p.height < 1)
        failure(what, "pixels for " + size_of(p.width, p.height));
    if (static_cast<std::int64_t>(p.width) * p.height > max_decoded_pixels) failure(what, "more pixels than the limit");
    const stored_region need = needed_region(request, p.stored_width, p.stored_height, p.orientation);
    const int want_w = (need.width + p.shrink - 1) / p.shrink, want_h = (need.height + p.shrink - 1) / p.shrink;
    if (p.width != want_w || p.height != want_h)
        failure(what,
                "delivered " + size_of(p.width, p.height) + " for a region of " + size_of(want_w, want_h) +
                    " (shrink " + std::to_string(p.shrink) + ")");
    if (p.shrink != 1 && p.shrink > allowed_shrink(request, p.stored_width, p.stored_height, p.orientation))
        failure(what, "shrunk more than allowed");
}

// libpng alone reads the whole picture, rows as 0xAARRGGBB words; each is compared with the
// decoder's (when it read the file). False when libpng refuses the file.
struct png_bytes {
    const std::uint8_t* data;
    std::size_t size, at;
};

bool libpng_reads_the_same(const std::uint8_t* data, std::size_t size, const decoded_picture* ours) {
    png_bytes bytes{data, size, 0};
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp, png_const_charp) { throw 1; },
        [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    bool read = false;
    try {
        png_set_read_fn(png, &bytes, [](png_structp p, png_bytep into, size_t n) {
            auto* b = static_cast<png_bytes*>(png_get_io_ptr(p));
            if (n > b->size - b->at) throw 1;
            std::memcpy(into, b->data + b->at, n);
            b->at += n;
        });
        png_set_user_limits(png, max_picture_side, max_picture_side);
        png_set_chunk_cache_max(png, 16);
        png_set_chunk_malloc_max(png, 1u << 20);
        png_set_benign_errors(png, 1);
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        png_read_info(png, info);
        const std::uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        if (std::int64_t{w} * h > max_decoded_pixels) throw 1;
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_bgr(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const bool compare =
            ours != nullptr && ours->width == static_cast<int>(w) && ours->height == static_cast<int>(h);
        if (ours != nullptr && !compare) failure("PNG", "another size than libpng's");
        std::vector<std::uint32_t> rows(passes > 1 ? std::size_t{w} * h : w);
        for (int pass = 0; pass < passes; ++pass)
            for (std::uint32_t y = 0; y < h; ++y) {
                std::uint32_t* row = &rows[passes > 1 ? std::size_t{w} * y : 0];
                png_read_row(png, reinterpret_cast<png_bytep>(row), nullptr);
                if (compare && pass == passes - 1 && !std::equal(row, row + w, &ours->pixels[std::size_t{w} * y]))
                    failure("PNG", "row " + std::to_string(y) + " differs from libpng's");
            }
        read = true;
    } catch (int) {}
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

void fuzz_decoders(const byte_source& in) {
    std::string error;
    decoded_picture whole, part, scaled;
    const decode_request all = whole_picture();
    const bool whole_ok = decode_picture(in, all, whole, error);
    if (whole_ok)
        expect_sane(whole, all, "whole");
    else if (error.empty())
        failure("whole", "failed without a reason");
    // The file's own colours: read or refused as the converted ones are, of the same size; what
    // libpng reads is compared with them.
    decode_request file_colours = all;
    file_colours.file_colours = true;
    decoded_picture raw;
    std::string raw_error;
    const bool raw_ok = decode_picture(in, file_colours, raw, raw_error);
    if (raw_ok != whole_ok)
        failure("colours", "converting the colours changes whether the file is read: " + error + raw_error);
    if (raw_ok && whole_ok && (raw.width != whole.width || raw.height != whole.height))
        failure("colours", "converting the colours changes the size");
    if (in.size >= 8 && std::memcmp(in.data, "\x89PNG\r\n\x1a\n", 8) == 0 &&
        libpng_reads_the_same(in.data, in.size, raw_ok ? &raw : nullptr) && !raw_ok)
        failure("PNG", "libpng reads what the decoder refuses: " + raw_error);

    const decode_request small = corner(37, 23);
    error.clear();
    if (decode_picture(in, small, part, error)) {
        expect_sane(part, small, "corner");
        if (whole_ok && whole.shrink == 1) {
            if (part.stored_width != whole.stored_width || part.stored_height != whole.stored_height ||
                part.orientation != whole.orientation)
                failure("corner", "another size or orientation than the whole picture");
            expect_corner(part, whole, "corner differs from the whole picture");
        }
    } else if (error.empty()) {
        failure("corner", "failed without a reason");
    }

    decode_request fit;
    fit.whole = true;
    fit.box_width = 20;
    fit.box_height = 15;
    error.clear();
    if (decode_picture(in, fit, scaled, error))
        expect_sane(scaled, fit, "scaled");
    else if (error.empty())
        failure("scaled", "failed without a reason");
}

// The library's loader on bytes in memory: a read-only PACKFILE over them.
struct memory_source {
    const std::uint8_t* data;
    std::size_t size, pos;
};
int memory_fclose(void*) { return 0; }
int memory_getc(void* user) {
    auto* m = static_cast<memory_source*>(user);
    return m->pos < m->size ? m->data[m->pos++] : EOF;
}
int memory_ungetc(int c, void* user) {
    auto* m = static_cast<memory_source*>(user);
    if (m->pos == 0) return EOF;
    --m->pos;
    return c;
}
long memory_fread(void* p, long n, void* user) {
    auto* m = static_cast<memory_source*>(user);
    const std::size_t count = n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), m->size - m->pos);
    std::memcpy(p, m->data + m->pos, count);
    m->pos += count;
    return static_cast<long>(count);
}
int memory_putc(int, void*) { return EOF; }
long memory_fwrite(const void*, long, void*) { return 0; }
int memory_fseek(void* user, int offset) {
    auto* m = static_cast<memory_source*>(user);
    if (offset < 0 || static_cast<std::size_t>(offset) > m->size - m->pos) return -1;
    m->pos += static_cast<std::size_t>(offset);
    return 0;
}
int memory_feof(void* user) {
    auto* m = static_cast<memory_source*>(user);
    return m->pos >= m->size;
}
int memory_ferror(void*) { return 0; }
PACKFILE_VTABLE memory_vtable = {memory_fclose, memory_getc,  memory_ungetc, memory_fread, memory_putc,
                                 memory_fwrite, memory_fseek, memory_feof,   memory_ferror};

// The library's loader's colours, 0xRRGGBB, top row first. Its palette is cleared first, as the
// program always cleared it: entries the file does not hold are black.
void expect_library_colours(const std::uint8_t* data, std::size_t size, const bmp_reference::image& model) {
    memory_source source{data, size, 0};
    PACKFILE* f = pack_fopen_vtable(&memory_vtable, &source);
    if (f == nullptr) failure("library", "no PACKFILE");
    PALETTE palette;
    for (int i = 0; i < PAL_SIZE; ++i) palette[i] = RGB{0, 0, 0, 0};
    BITMAP* bitmap = load_bmp_pf(f, palette);
    pack_fclose(f);
    if (bitmap == nullptr) failure("library", "a classic BMP did not load");
    if (bitmap->w != model.width || bitmap->h != model.height || bitmap_color_depth(bitmap) != 32)
        failure("library", "another size or depth: " + size_of(bitmap->w, bitmap->h));
    for (int y = 0; y < bitmap->h; ++y)
        for (int x = 0; x < bitmap->w; ++x) {
            const int p = getpixel(bitmap, x, y);
            const std::uint32_t got = bmp_reference::pack(getr32(p), getg32(p), getb32(p));
            const std::uint32_t want = model.pixels[static_cast<std::size_t>(y) * model.width + x];
            if (got != want) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d,%d): library %06X, model %06X", x, y, got, want);
                failure("library", text);
            }
        }
    destroy_bitmap(bitmap);
}

decode_request classic(decode_request r) {
    r.classic_bmp_colours = true;
    return r;
}

// Classic colours exactly where the model says the file is a classic BMP.
void check_classic_colours(const byte_source& in) {
    bmp_reference::image model;
    std::string why;
    const bool is_classic = bmp_reference::decode(in.data, in.size, model, why);
    if (is_classic && !model.runs_into_padding) expect_library_colours(in.data, in.size, model);
    for (const decode_request& request : {corner(5, 3), corner(640, 400), whole_picture()}) {
        decoded_picture with, without;
        std::string error;
        const bool read = decode_picture(in, classic(request), with, error);
        if (!is_classic) {
            if (read != decode_picture(in, request, without, error) || (read && with.pixels != without.pixels))
                failure("classic colours", "asked for, they change a file the model does not call classic");
            continue;
        }
        if (!read) failure("classic colours", "the decoder refuses a classic BMP: " + error);
        for (int y = 0; y < with.height; ++y)
            for (int x = 0; x < with.width; ++x)
                if ((with.pixels[static_cast<std::size_t>(y) * with.width + x] & 0xFFFFFF) !=
                    model.pixels[static_cast<std::size_t>(y) * model.width + x])
                    failure("classic colours", "the decoder differs from the model at " + size_of(x, y));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) failure("init", "install_allegro failed");
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    const char* mode = std::getenv("BLOCKWEAVE_FUZZ_UNCHECKED");
    unchecked_mode = mode != nullptr && mode[0] == '1';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (unchecked_mode) {
        run_unchecked(data, size);
        return 0;
    }
    const byte_source in{-1, data, size};
    check_classic_colours(in);
    fuzz_decoders(in);
    return 0;
}
