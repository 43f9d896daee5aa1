// HEIC/HEIF (HEVC) and AVIF (AV1) files through libheif: the primary image, with its alpha
// (premultiplied alpha divided out); samples of more than 8 bits are brought to 8 by the library.
// The image is decoded as coded and its transformative properties are read here from the meta
// box: the clean aperture (clap) crops it, and the rotation (irot) and mirroring (imir) become
// the orientation delivered with it, as a JPEG's EXIF orientation is (libheif 1.15's own turning
// gives wrong pixels: a half-turned picture all one colour). An EXIF orientation in these files
// only repeats what the properties say, and is not applied. The colours are converted to sRGB from the ICC profile or the nclx description
// (colour_profile.h). The coded size is checked against the limits before anything is decoded,
// and the library's own limit is set to the largest side allowed; the whole picture is decoded
// (the codecs decode whole tiles), so the whole of it must be within the decoded-pixel limit.
//
//   box        u32 size (1: a u64 size follows the type), 4-byte type, payload
//   meta       version and flags (4 bytes), then boxes: pitm (the primary item's id: u16, or u32
//              from version 1), iprp holding ipco (the properties, numbered from 1) and ipma
//              (version, flags; u32 entries; each: item id (u16, u32 from version 1), u8 count,
//              then count indices of 1 byte (bit 7 essential, 7 bits index) or 2 bytes when
//              flags & 1 (15 bits index))
//   clap       u32 width N, D; height N, D; horizontal offset N (signed), D; vertical offset N, D
//   irot       u8: quarter turns anticlockwise (low 2 bits)
//   imir       u8: axis (low bit): 0 mirrors about a vertical axis (left and right swap), 1 about
//              a horizontal one
//
// libheif is loaded when the first such file comes, as libtiff is (lazy_library.h).
#include "colour_profile.h"
#include "decoders.h"
#include "lazy_library.h"
#include "support.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace blockweave {
namespace {

// clang-format off
#define BLOCKWEAVE_HEIF_FUNCTIONS(X)                                                                                 \
    X(heif_init) X(heif_context_alloc) X(heif_context_free) X(heif_context_read_from_reader)                          \
    X(heif_context_set_maximum_image_size_limit) X(heif_context_get_primary_image_handle) X(heif_image_handle_release) \
    X(heif_image_handle_get_width) X(heif_image_handle_get_height) X(heif_image_handle_has_alpha_channel)             \
    X(heif_image_handle_is_premultiplied_alpha) X(heif_image_handle_get_color_profile_type)                          \
    X(heif_image_handle_get_raw_color_profile_size) X(heif_image_handle_get_raw_color_profile)                       \
    X(heif_image_handle_get_nclx_color_profile) X(heif_nclx_color_profile_free) X(heif_decoding_options_alloc)        \
    X(heif_decoding_options_free) X(heif_decode_image) X(heif_image_release) X(heif_image_get_plane_readonly)        \
    X(heif_image_get_width) X(heif_image_get_height) X(heif_image_get_bits_per_pixel_range)
BLOCKWEAVE_HEIF_FUNCTIONS(BLOCKWEAVE_LAZY_POINTER)
// clang-format on

const std::string& heif_library_problem() {
    static const std::string problem = [] {
        std::string p = open_lazy_library(BLOCKWEAVE_HEIF_LIBRARY, "the HEIF library", [](void* library, std::string& missing) {
            BLOCKWEAVE_HEIF_FUNCTIONS(BLOCKWEAVE_LAZY_LOOKUP)
        });
        if (p.empty()) {
            const heif_error e = heif_init(nullptr);
            if (e.code != heif_error_Ok) p = std::string("the HEIF library cannot start: ") + e.message;
        }
        return p;
    }();
    return problem;
}

// The source read through the library's reader interface.
struct reader_state {
    const byte_source* in;
    std::int64_t position = 0;
};

std::int64_t get_position(void* user) { return static_cast<reader_state*>(user)->position; }
int read(void* into, size_t size, void* user) {
    auto* r = static_cast<reader_state*>(user);
    if (r->position < 0) return 1;
    const long long got = r->in->read_at(static_cast<std::uint64_t>(r->position), into, size);
    if (got < 0 || static_cast<std::size_t>(got) != size) return 1;
    r->position += got;
    return 0;
}
int seek(std::int64_t position, void* user) {
    auto* r = static_cast<reader_state*>(user);
    if (position < 0 || static_cast<std::uint64_t>(position) > r->in->size) return 1;
    r->position = position;
    return 0;
}
heif_reader_grow_status wait_for_file_size(std::int64_t size, void* user) {
    return size >= 0 && static_cast<std::uint64_t>(size) <= static_cast<reader_state*>(user)->in->size
        ? heif_reader_grow_status_size_reached
        : heif_reader_grow_status_size_beyond_eof;
}

// Fails with the library's message.
void check(const heif_error& e) {
    if (e.code != heif_error_Ok) refuse(e.message != nullptr && e.message[0] != '\0' ? e.message : "a damaged file");
}

struct owned {
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    heif_decoding_options* options = nullptr;
    heif_color_profile_nclx* nclx = nullptr;
    ~owned() {
        if (nclx != nullptr) heif_nclx_color_profile_free(nclx);
        if (options != nullptr) heif_decoding_options_free(options);
        if (image != nullptr) heif_image_release(image);
        if (handle != nullptr) heif_image_handle_release(handle);
        if (context != nullptr) heif_context_free(context);
    }
};

// ---- The primary item's transformative properties, from the meta box ----

constexpr std::uint64_t max_meta_bytes = std::uint64_t{16} << 20;

std::uint32_t read_be(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

struct box {
    char type[4];
    std::size_t at = 0, end = 0;  // the payload
};

// The boxes in [from, to) of `data`, in order; stops at the first malformed one.
std::vector<box> boxes(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t to) {
    std::vector<box> out;
    while (from + 8 <= to && out.size() < 10000) {
        std::uint64_t size = read_be(&data[from], 4);
        std::size_t head = 8;
        if (size == 1) {
            if (from + 16 > to) break;
            size = std::uint64_t{read_be(&data[from + 8], 4)} << 32 | read_be(&data[from + 12], 4);
            head = 16;
        } else if (size == 0) {
            size = to - from;
        }
        if (size < head || size > to - from) break;
        box b;
        std::memcpy(b.type, &data[from + 4], 4);
        b.at = from + head;
        b.end = from + static_cast<std::size_t>(size);
        out.push_back(b);
        from = b.end;
    }
    return out;
}

const box* find(const std::vector<box>& list, const char* type) {
    for (const box& b : list)
        if (std::memcmp(b.type, type, 4) == 0) return &b;
    return nullptr;
}

struct transformations {
    bool cropped = false;
    double clap[8] = {};  // width, height, horizontal offset, vertical offset, each N / D
    int quarter_turns = 0;  // anticlockwise
    int mirror = -1;        // -1 none, 0 left and right swap, 1 top and bottom swap
};

// The transformations of the primary item; none when the boxes cannot be read (libheif reads
// them and refuses what is damaged).
transformations primary_transformations(const byte_source& in) {
    transformations t;
    std::uint8_t head[16];
    std::uint64_t at = 0;
    for (int n = 0; n < 64; ++n) {  // the top-level boxes up to meta
        if (in.read_at(at, head, 16) < 8) return t;
        std::uint64_t size = read_be(head, 4);
        if (size == 1) size = std::uint64_t{read_be(head + 8, 4)} << 32 | read_be(head + 12, 4);
        if (std::memcmp(head + 4, "meta", 4) == 0) {
            if (size < 12 || size > max_meta_bytes) return t;
            break;
        }
        if (size < 8) return t;
        at += size;
    }
    if (std::memcmp(head + 4, "meta", 4) != 0) return t;
    std::vector<std::uint8_t> meta(read_be(head, 4) == 1 ? 0 : read_be(head, 4));
    if (meta.size() < 12 || in.read_at(at, meta.data(), meta.size()) != static_cast<long long>(meta.size())) return t;
    const std::vector<box> inside = boxes(meta, 12, meta.size());
    const box* pitm = find(inside, "pitm");
    const box* iprp = find(inside, "iprp");
    if (pitm == nullptr || iprp == nullptr || pitm->end - pitm->at < 6) return t;
    const int id_bytes = meta[pitm->at] == 0 ? 2 : 4;
    if (pitm->end - pitm->at < 4u + id_bytes) return t;
    const std::uint32_t primary = read_be(&meta[pitm->at + 4], id_bytes);
    const std::vector<box> property_boxes = boxes(meta, iprp->at, iprp->end);
    const box* ipco = find(property_boxes, "ipco");
    const box* ipma = find(property_boxes, "ipma");
    if (ipco == nullptr || ipma == nullptr || ipma->end - ipma->at < 8) return t;
    const std::vector<box> properties = boxes(meta, ipco->at, ipco->end);
    const int version = meta[ipma->at];
    const bool wide = (meta[ipma->at + 3] & 1) != 0;
    const int item_bytes = version < 1 ? 2 : 4;
    std::size_t p = ipma->at + 8;
    for (std::uint32_t e = 0, entries = read_be(&meta[ipma->at + 4], 4); e < entries; ++e) {
        if (p + item_bytes + 1 > ipma->end) return t;
        const std::uint32_t item = read_be(&meta[p], item_bytes);
        const int count = meta[p + item_bytes];
        p += item_bytes + 1;
        const std::size_t index_bytes = wide ? 2 : 1;
        if (p + count * index_bytes > ipma->end) return t;
        if (item != primary) {
            p += count * index_bytes;
            continue;
        }
        for (int k = 0; k < count; ++k, p += index_bytes) {
            const std::uint32_t index = read_be(&meta[p], static_cast<int>(index_bytes)) & (wide ? 0x7FFF : 0x7F);
            if (index == 0 || index > properties.size()) continue;
            const box& b = properties[index - 1];
            const std::size_t size = b.end - b.at;
            if (std::memcmp(b.type, "irot", 4) == 0 && size >= 1) {
                t.quarter_turns = meta[b.at] & 3;
            } else if (std::memcmp(b.type, "imir", 4) == 0 && size >= 1) {
                t.mirror = meta[b.at] & 1;
            } else if (std::memcmp(b.type, "clap", 4) == 0 && size >= 32) {
                for (int f = 0; f < 4; ++f) {
                    const std::uint32_t n = read_be(&meta[b.at + 8 * f], 4), d = read_be(&meta[b.at + 8 * f + 4], 4);
                    // Sizes are unsigned, offsets signed.
                    const double numerator = f < 2 ? static_cast<double>(n) : static_cast<double>(static_cast<std::int32_t>(n));
                    t.clap[f] = d == 0 ? 0 : numerator / d;
                }
                t.cropped = t.clap[0] >= 1 && t.clap[1] >= 1;
            }
        }
        break;
    }
    return t;
}

}  // namespace

decoded_picture decode_heif(const byte_source& in, const decode_request& request) {
    if (!heif_library_problem().empty()) refuse(heif_library_problem());
    owned o;
    o.context = heif_context_alloc();
    if (o.context == nullptr) refuse("out of memory");
    heif_context_set_maximum_image_size_limit(o.context, static_cast<int>(max_picture_side));
    static const heif_reader reader{1, get_position, read, seek, wait_for_file_size};
    reader_state state{&in};
    check(heif_context_read_from_reader(o.context, &reader, &state, nullptr));
    check(heif_context_get_primary_image_handle(o.context, &o.handle));

    // The size as coded: the whole of it is decoded, so the whole of it must be within the limits.
    const std::int64_t w = heif_image_handle_get_width(o.handle), h = heif_image_handle_get_height(o.handle);
    std::string problem;
    if (!within_limits(w, h, w, h, problem)) throw decode_error(problem);

    colour_description colours;
    switch (heif_image_handle_get_color_profile_type(o.handle)) {
        case heif_color_profile_type_prof:
        case heif_color_profile_type_rICC: {
            colours.icc.resize(heif_image_handle_get_raw_color_profile_size(o.handle));
            if (!colours.icc.empty() && heif_image_handle_get_raw_color_profile(o.handle, colours.icc.data()).code !=
                                            heif_error_Ok)
                colours.icc.clear();
            break;
        }
        case heif_color_profile_type_nclx:
            if (heif_image_handle_get_nclx_color_profile(o.handle, &o.nclx).code == heif_error_Ok && o.nclx != nullptr)
                colours = nclx_colours(o.nclx->color_primaries, o.nclx->transfer_characteristics);
            break;
        default: break;
    }

    const bool alpha = heif_image_handle_has_alpha_channel(o.handle) != 0;
    o.options = heif_decoding_options_alloc();
    if (o.options == nullptr) refuse("out of memory");
    o.options->convert_hdr_to_8bit = 1;
    o.options->ignore_transformations = 1;
    check(heif_decode_image(o.handle, &o.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, o.options));
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(o.image, heif_channel_interleaved, &stride);
    const std::int64_t coded_w = heif_image_get_width(o.image, heif_channel_interleaved),
                       coded_h = heif_image_get_height(o.image, heif_channel_interleaved);
    if (plane == nullptr || heif_image_get_bits_per_pixel_range(o.image, heif_channel_interleaved) != 8 ||
        coded_w <= 0 || coded_h <= 0 || coded_w * coded_h > w * h)
        refuse("the decoded picture is not what its header says");

    // The clean aperture: a width × height rectangle centred on the picture's centre moved by the
    // offsets. A malformed one leaves the picture whole.
    const transformations t = primary_transformations(in);
    std::int64_t left = 0, top = 0, stored_w = coded_w, stored_h = coded_h;
    if (t.cropped) {
        const std::int64_t cw = static_cast<std::int64_t>(std::llround(t.clap[0])),
                           ch = static_cast<std::int64_t>(std::llround(t.clap[1]));
        const std::int64_t l = static_cast<std::int64_t>(std::llround((coded_w - t.clap[0]) / 2 + t.clap[2])),
                           tp = static_cast<std::int64_t>(std::llround((coded_h - t.clap[1]) / 2 + t.clap[3]));
        if (cw >= 1 && ch >= 1 && l >= 0 && tp >= 0 && l + cw <= coded_w && tp + ch <= coded_h)
            left = l, top = tp, stored_w = cw, stored_h = ch;
    }
    // Turned anticlockwise, then mirrored, as an EXIF orientation: [quarter turns][mirror + 1].
    static constexpr int orientations[4][3] = {{1, 2, 4}, {8, 7, 5}, {3, 4, 2}, {6, 5, 7}};
    const int orientation = orientations[t.quarter_turns][t.mirror + 1];

    decoded_picture out;
    const stored_region region = start_picture(stored_w, stored_h, orientation, request, out);
    allocate_pixels(out, region.width, region.height, 0);
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(o.handle) != 0;
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* p = plane + (top + y) * static_cast<std::ptrdiff_t>(stride) + left * 4;
        std::uint32_t* to = out.pixels.data() + static_cast<std::size_t>(y) * out.width;
        for (int x = 0; x < out.width; ++x, p += 4) {
            const std::uint32_t a = alpha ? p[3] : 255;
            to[x] = premultiplied && a != 255 ? argb(a, unpremultiply(p[0], a), unpremultiply(p[1], a), unpremultiply(p[2], a))
                                              : argb(a, p[0], p[1], p[2]);
        }
    }
    convert_to_srgb(out, colours, request);
    return out;
}

}  // namespace blockweave
