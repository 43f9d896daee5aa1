// TIFF files through libtiff, both byte orders, reading the source through client procedures:
// the first directory (page) only, with its Orientation tag. Every allocation the library makes
// is capped (max_tiff_allocation).
//
// Strips of grey (1, 2, 4, 8, 16 bits; black or white is zero), palette (1, 2, 4, 8 bits) and RGB
// (8, 16 bits) pictures, samples interleaved or in planes, with an alpha sample or not, are read
// a row at a time up to the last needed row and converted here: 16-bit samples are scaled to 8
// bits with rounding, premultiplied alpha is divided out; CMYK is turned into RGB here
// (through its ICC profile when it has one). Everything else (tiles, YCbCr, planar CMYK, LogLuv,
// floating point, ...) goes through the library's RGBA reader, for the needed region. An ICC
// profile converts the colours to sRGB (colour_profile.h).
//
// libtiff is loaded when the first TIFF file comes: the program starts without it and the five
// libraries it brings along, about a tenth of a short run's time.
#include "colour_profile.h"
#include "decoders.h"
#include "lazy_library.h"
#include "support.h"

#include <tiffio.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace blockweave {
namespace {

// The library's functions this file calls, by the library's own names: inside this namespace
// they name these pointers, set once the library is loaded (lazy_library.h).
// clang-format off
#define BLOCKWEAVE_TIFF_FUNCTIONS(X)                                                                                  \
    X(TIFFClientOpenExt) X(TIFFClose) X(TIFFGetField) X(TIFFGetFieldDefaulted) X(TIFFIsTiled) X(TIFFOpenOptionsAlloc) \
    X(TIFFOpenOptionsFree) X(TIFFOpenOptionsSetErrorHandlerExtR) X(TIFFOpenOptionsSetMaxSingleMemAlloc)               \
    X(TIFFOpenOptionsSetWarningHandlerExtR) X(TIFFRGBAImageBegin) X(TIFFRGBAImageEnd) X(TIFFRGBAImageGet)             \
    X(TIFFRGBAImageOK) X(TIFFReadScanline) X(TIFFScanlineSize) X(TIFFSetField)
BLOCKWEAVE_TIFF_FUNCTIONS(BLOCKWEAVE_LAZY_POINTER)
// clang-format on

// Loads libtiff (its name is the one the build found) once; an empty string when it is there.
const std::string& tiff_library_problem() {
    static const std::string problem =
        open_lazy_library(BLOCKWEAVE_TIFF_LIBRARY, "the TIFF library",
                          [](void* library, std::string& missing) { BLOCKWEAVE_TIFF_FUNCTIONS(BLOCKWEAVE_LAZY_LOOKUP) });
    return problem;
}

constexpr tmsize_t max_tiff_allocation = tmsize_t{192} << 20;

struct client {
    const byte_source* in = nullptr;
    std::uint64_t position = 0;
    char message[512] = {};  // the library's first error
    int first_bad_row = 0;   // read_own: the first row it could not complete
};

tmsize_t on_read(thandle_t h, void* into, tmsize_t n) {
    auto* c = static_cast<client*>(h);
    if (n <= 0) return 0;
    const long long got = c->in->read_at(c->position, into, static_cast<std::size_t>(n));
    if (got < 0) return -1;
    c->position += static_cast<std::uint64_t>(got);
    return static_cast<tmsize_t>(got);
}
tmsize_t on_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t on_seek(thandle_t h, toff_t offset, int whence) {
    auto* c = static_cast<client*>(h);
    std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? c->position : c->in->size;
    c->position = base + offset;
    return c->position;
}
int on_close(thandle_t) { return 0; }
toff_t on_size(thandle_t h) { return static_cast<client*>(h)->in->size; }
// The file is given to the library mapped: unmapped, it rounds its raw buffer up to whole
// kilobytes and then refuses uncompressed tiles of any other size. Bytes in memory (standard
// input) are handed over as they are.
int on_map(thandle_t h, void** base, toff_t* size) {
    auto* c = static_cast<client*>(h);
    if (c->in->size == 0) return 0;
    if (c->in->fd < 0) {
        *base = const_cast<std::uint8_t*>(c->in->data);
    } else {
        void* mapped = mmap(nullptr, c->in->size, PROT_READ, MAP_PRIVATE, c->in->fd, 0);
        if (mapped == MAP_FAILED) return 0;
        *base = mapped;
    }
    *size = c->in->size;
    return 1;
}
void on_unmap(thandle_t h, void* base, toff_t size) {
    if (static_cast<client*>(h)->in->fd >= 0) munmap(base, size);
}

int on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
    auto* c = static_cast<client*>(user);
    if (c->message[0] == '\0') std::vsnprintf(c->message, sizeof c->message, format, args);
    return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct tiff_handle {
    TIFF* t = nullptr;
    ~tiff_handle() {
        if (t != nullptr) TIFFClose(t);
    }
};

// Fails with the library's first error, else with `reason`.
[[noreturn]] void refuse_with(const client& c, const std::string& reason) {
    refuse(c.message[0] != '\0' ? std::string(c.message) : reason);
}

std::uint32_t scale16(std::uint32_t v) { return (v * 255 + 32895) >> 16; }

struct layout {
    std::uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    int colour_samples = 0;  // 1 (grey, palette), 3 (RGB) or 4 (CMYK)
    int alpha_sample = -1;   // index of the alpha sample, or -1
    bool premultiplied = false;
    std::vector<std::uint32_t> palette;  // 0xFFRRGGBB
};

// Whether the picture is one this file converts itself (see the top); fills `l`.
bool own_layout(TIFF* t, layout& l) {
    if (TIFFIsTiled(t)) return false;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &l.format);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &l.photometric)) return false;
    if (l.format != SAMPLEFORMAT_UINT) return false;
    switch (l.photometric) {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            if (l.bits != 1 && l.bits != 2 && l.bits != 4 && l.bits != 8 && l.bits != 16) return false;
            l.colour_samples = 1;
            break;
        case PHOTOMETRIC_PALETTE: {
            if (l.bits != 1 && l.bits != 2 && l.bits != 4 && l.bits != 8) return false;
            l.colour_samples = 1;
            std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) return false;
            const std::size_t n = std::size_t{1} << l.bits;
            // Some writers put 8-bit values in the 16-bit colour map.
            bool eight = true;
            for (std::size_t i = 0; i < n; ++i) eight = eight && r[i] < 256 && g[i] < 256 && b[i] < 256;
            l.palette.assign(256, argb(255, 0, 0, 0));
            for (std::size_t i = 0; i < n; ++i)
                l.palette[i] =
                    eight ? argb(255, r[i], g[i], b[i]) : argb(255, scale16(r[i]), scale16(g[i]), scale16(b[i]));
            break;
        }
        case PHOTOMETRIC_RGB:
            if (l.bits != 8 && l.bits != 16) return false;
            l.colour_samples = 3;
            break;
        case PHOTOMETRIC_SEPARATED: {
            // CMYK here, rounded as in every other format (the library's reader truncates).
            std::uint16_t inks = INKSET_CMYK;
            TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inks);
            if (inks != INKSET_CMYK || (l.bits != 8 && l.bits != 16) || l.planar != PLANARCONFIG_CONTIG) return false;
            l.colour_samples = 4;
            break;
        }
        default: return false;
    }
    if (l.samples < l.colour_samples) return false;
    if (l.photometric == PHOTOMETRIC_PALETTE && l.samples != 1) return false;
    if (l.planar == PLANARCONFIG_SEPARATE && l.bits < 8) return false;
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0 && l.samples > l.colour_samples &&
        (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA)) {
        l.alpha_sample = l.colour_samples;
        l.premultiplied = kinds[0] == EXTRASAMPLE_ASSOCALPHA;
    }
    return true;
}

// Sample `s` of pixel x in a row of interleaved samples (or a plane, with samples = 1).
std::uint32_t sample(const std::uint8_t* row, std::uint32_t bits, std::uint32_t samples, std::uint32_t x,
                     std::uint32_t s) {
    const std::uint64_t index = std::uint64_t{x} * samples + s;
    if (bits == 8) return row[index];
    if (bits == 16) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * index, 2);  // the library hands over words in host order
        return v;
    }
    const std::uint64_t bit = index * bits;
    return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

void read_own(TIFF* t, client& c, const layout& l, const colour_description& colours, decoded_picture& out) {
    const tmsize_t line = TIFFScanlineSize(t);
    if (line <= 0) refuse_with(c, "no scanline size");
    const std::uint32_t per_pixel = l.planar == PLANARCONFIG_SEPARATE ? 1 : l.samples;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(line));
    const std::uint32_t top = (1u << std::min<std::uint32_t>(l.bits, 16)) - 1;
    auto to8 = [&](std::uint32_t v) -> std::uint32_t {
        if (l.bits == 8) return v;
        if (l.bits == 16) return scale16(v);
        return v * 255 / top;
    };
    if (l.planar == PLANARCONFIG_SEPARATE) {
        // One plane after the other, each up to the last needed row.
        const int used = l.alpha_sample >= 0 ? l.colour_samples + 1 : l.colour_samples;
        for (int plane = 0; plane < used; ++plane)
            for (int y = 0; y < out.height; ++y) {
                if (TIFFReadScanline(t, buffer.data(), static_cast<std::uint32_t>(y),
                                     static_cast<std::uint16_t>(plane)) < 0) {
                    c.first_bad_row = 0;  // planes: no row has all its samples
                    refuse_with(c, "a row cannot be read");
                }
                std::uint32_t* to = out.pixels.data() + static_cast<std::size_t>(y) * out.width;
                const int shift = plane == l.alpha_sample ? 24 : 16 - 8 * plane;
                for (int x = 0; x < out.width; ++x) {
                    std::uint32_t v = to8(sample(buffer.data(), l.bits, 1, static_cast<std::uint32_t>(x), 0));
                    if (l.colour_samples == 1 && plane == 0) {
                        if (l.photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
                        to[x] = (to[x] & 0xFF000000u) | v << 16 | v << 8 | v;
                    } else {
                        to[x] = (to[x] & ~(0xFFu << shift)) | v << shift;
                    }
                }
            }
    } else {
        std::string warning;
        const srgb_converter cmyk_profile(l.colour_samples == 4 ? colours : colour_description{}, sample_layout::cmyk,
                                          warning);
        if (out.warning.empty()) out.warning = warning;
        std::vector<std::uint32_t> cmyk(l.colour_samples == 4 ? static_cast<std::size_t>(out.width) : 0);
        for (int y = 0; y < out.height; ++y) {
            if (TIFFReadScanline(t, buffer.data(), static_cast<std::uint32_t>(y), 0) < 0) {
                c.first_bad_row = y;
                refuse_with(c, "a row cannot be read");
            }
            const std::uint8_t* row = buffer.data();
            std::uint32_t* to = out.pixels.data() + static_cast<std::size_t>(y) * out.width;
            for (int x = 0; x < out.width; ++x) {
                const auto ux = static_cast<std::uint32_t>(x);
                const std::uint32_t a = l.alpha_sample >= 0
                    ? to8(sample(row, l.bits, per_pixel, ux, static_cast<std::uint32_t>(l.alpha_sample)))
                    : 255;
                if (l.colour_samples == 4) {
                    std::uint32_t ink[4];
                    for (std::uint32_t i = 0; i < 4; ++i) ink[i] = to8(sample(row, l.bits, per_pixel, ux, i));
                    cmyk[x] = argb(ink[3], ink[2], ink[1], ink[0]);  // the bytes C, M, Y, K in memory order
                    to[x] = cmyk_profile.active()
                        ? argb(a, 0, 0, 0)
                        : argb(a, light_times(255 - ink[0], 255 - ink[3]), light_times(255 - ink[1], 255 - ink[3]),
                               light_times(255 - ink[2], 255 - ink[3]));
                } else if (l.photometric == PHOTOMETRIC_PALETTE) {
                    to[x] = l.palette[sample(row, l.bits, per_pixel, ux, 0)];
                } else if (l.colour_samples == 1) {
                    std::uint32_t v = to8(sample(row, l.bits, per_pixel, ux, 0));
                    if (l.photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
                    to[x] = argb(a, v, v, v);
                } else {
                    to[x] =
                        argb(a, to8(sample(row, l.bits, per_pixel, ux, 0)), to8(sample(row, l.bits, per_pixel, ux, 1)),
                             to8(sample(row, l.bits, per_pixel, ux, 2)));
                }
            }
            if (cmyk_profile.active()) cmyk_profile.convert(cmyk.data(), to, cmyk.size());
        }
    }
    if (l.premultiplied)
        for (auto& p : out.pixels) {
            const std::uint32_t a = p >> 24;
            if (a != 255)
                p = argb(a, unpremultiply(p >> 16 & 0xFF, a), unpremultiply(p >> 8 & 0xFF, a),
                         unpremultiply(p & 0xFF, a));
        }
}

// 8-bit CMYK (ink) pixels into the library's RGBA words (A, B, G, R from the top byte down), each
// of R, G, B rounded as light_times rounds it: the library's own routine truncates.
void put_cmyk(TIFFRGBAImage* image, std::uint32_t* to, std::uint32_t, std::uint32_t, std::uint32_t w,
              std::uint32_t h, std::int32_t from_skew, std::int32_t to_skew, unsigned char* from) {
    const int per_pixel = image->samplesperpixel;
    for (; h > 0; --h) {
        for (std::uint32_t x = 0; x < w; ++x, from += per_pixel) {
            const std::uint32_t k = 255u - from[3];
            *to++ = argb(255, light_times(255u - from[2], k), light_times(255u - from[1], k),
                         light_times(255u - from[0], k));
        }
        to += to_skew;
        from += static_cast<std::ptrdiff_t>(from_skew) * per_pixel;
    }
}

// The library's RGBA reader, for the needed region, rows as stored.
void read_rgba(TIFF* t, const client& c, decoded_picture& out) {
    // Unassociated alpha is reported as associated, so that the reader hands it over as it is
    // instead of multiplying it in; associated alpha is divided out afterwards.
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    bool premultiplied = false;
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extras, &kinds) && extras > 0) {
        std::vector<std::uint16_t> changed(kinds, kinds + extras);
        premultiplied = changed[0] == EXTRASAMPLE_ASSOCALPHA;
        if (changed[0] == EXTRASAMPLE_UNASSALPHA) changed[0] = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, extras, changed.data());
    }
    char message[1024] = {};
    if (!TIFFRGBAImageOK(t, message)) refuse_with(c, message);
    TIFFRGBAImage image;
    // Stop at the first damaged strip or tile: past it the library hands over what its buffer
    // held before (not the file's pixels, and not the same from one read to the next).
    if (!TIFFRGBAImageBegin(&image, t, 1, message)) refuse_with(c, message);
    image.req_orientation = image.orientation;  // no flips: rows as stored
    if (image.photometric == PHOTOMETRIC_SEPARATED && image.bitspersample == 8 && image.isContig &&
        image.samplesperpixel >= 4)
        image.put.contig = put_cmyk;  // rounded as in every other format (the library truncates)
    image.col_offset = 0;
    image.row_offset = 0;
    static_assert(sizeof(std::uint32_t) == sizeof(uint32_t));
    const int ok = TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(out.pixels.data()),
                                    static_cast<std::uint32_t>(out.width), static_cast<std::uint32_t>(out.height));
    const bool has_alpha = image.alpha != 0;
    TIFFRGBAImageEnd(&image);
    if (!ok) refuse_with(c, "the picture cannot be read");
    for (auto& p : out.pixels) {  // A, B, G, R from the top byte down
        const std::uint32_t r = TIFFGetR(p), g = TIFFGetG(p), b = TIFFGetB(p), a = has_alpha ? TIFFGetA(p) : 255;
        p = premultiplied && a != 255 ? argb(a, unpremultiply(r, a), unpremultiply(g, a), unpremultiply(b, a))
                                      : argb(a, r, g, b);
    }
}

}  // namespace

decoded_picture decode_tiff(const byte_source& in, const decode_request& request) {
    if (!tiff_library_problem().empty()) refuse(tiff_library_problem());
    client c;
    c.in = &in;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) refuse("out of memory");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, max_tiff_allocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &c);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &c);
    tiff_handle h;
    // "O": strip and tile offsets loaded when needed, not all at once.
    h.t = TIFFClientOpenExt("picture", "rO", &c, on_read, on_write, on_seek, on_close, on_size, on_map, on_unmap,
                            options);
    TIFFOpenOptionsFree(options);
    if (h.t == nullptr) refuse_with(c, "not a readable TIFF file");

    std::uint32_t w = 0, ht = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(h.t, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(h.t, TIFFTAG_IMAGELENGTH, &ht))
        refuse_with(c, "no picture size");
    TIFFGetFieldDefaulted(h.t, TIFFTAG_ORIENTATION, &orientation);
    if (orientation < 1 || orientation > 8) orientation = 1;
    decoded_picture out;
    const stored_region region = start_picture(w, ht, orientation, request, out);
    allocate_pixels(out, region.width, region.height, argb(255, 0, 0, 0));
    colour_description colours;
    std::uint32_t icc_size = 0;
    const std::uint8_t* icc = nullptr;
    if (TIFFGetField(h.t, TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc != nullptr) colours.icc.assign(icc, icc + icc_size);
    layout l;
    bool read = false;
    if (own_layout(h.t, l)) {
        try {
            read_own(h.t, c, l, request.file_colours ? colour_description{} : colours, out);
            if (l.colour_samples != 4) convert_to_srgb(out, colours, request);
            read = true;
        } catch (const decode_error&) {
            // Damaged rows: the library's reader reads past what it can, as libtiff's tools do,
            // from the first row not read here (the rows above stay as read, so a corner that
            // ends above the damage is the same as in the whole picture).
            c.message[0] = '\0';
            decoded_picture rest = out;
            read_rgba(h.t, c, rest);
            if (l.colour_samples != 4) convert_to_srgb(rest, colours, request);
            const auto from = static_cast<std::ptrdiff_t>(c.first_bad_row) * out.width;
            std::copy(rest.pixels.begin() + from, rest.pixels.end(), out.pixels.begin() + from);
            return out;
        }
    }
    if (!read) {
        read_rgba(h.t, c, out);
        // The library's reader has already turned CMYK into RGB by the plain rule.
        std::uint16_t photometric = 0;
        if (!TIFFGetField(h.t, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_SEPARATED)
            convert_to_srgb(out, colours, request);
    }
    return out;
}

}  // namespace blockweave
