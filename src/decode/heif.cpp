// HEIC/HEIF (HEVC) and AVIF (AV1) files through libheif: the primary image, with its
// transformations (rotation, mirroring, cropping) applied by the library, so delivered upright
// (orientation 1: in these files the EXIF orientation only repeats what the transformations do).
// Alpha is delivered as it is (premultiplied alpha divided out); samples of more than 8 bits are
// brought to 8 by the library. The colours are converted to sRGB from the ICC profile or the nclx
// description (colour_profile.h). The size is checked against the limits before anything is decoded, and
// the library's own limit is set to the largest side allowed; the whole picture is decoded
// (the codecs decode whole tiles), so the whole of it must be within the decoded-pixel limit.
//
// libheif is loaded when the first such file comes, as libtiff is (lazy_library.h).
#include "colour_profile.h"
#include "decoders.h"
#include "lazy_library.h"
#include "support.h"

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>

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

    // The size once the transformations are applied: what is delivered, upright.
    const std::int64_t w = heif_image_handle_get_width(o.handle), h = heif_image_handle_get_height(o.handle);
    decoded_picture out;
    const stored_region region = start_picture(w, h, 1, request, out);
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
    check(heif_decode_image(o.handle, &o.image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, o.options));
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(o.image, heif_channel_interleaved, &stride);
    if (plane == nullptr || heif_image_get_bits_per_pixel_range(o.image, heif_channel_interleaved) != 8 ||
        heif_image_get_width(o.image, heif_channel_interleaved) != w ||
        heif_image_get_height(o.image, heif_channel_interleaved) != h)
        refuse("the decoded picture is not what its header says");

    allocate_pixels(out, region.width, region.height, 0);
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(o.handle) != 0;
    for (int y = 0; y < out.height; ++y) {
        const std::uint8_t* p = plane + static_cast<std::ptrdiff_t>(y) * stride;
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
