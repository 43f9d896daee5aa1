// JPEG files through libjpeg-turbo: the orientation from the first EXIF APP1 segment, other
// segments skipped unread; shrunk while decoding (1/2, 1/4, 1/8) as far as the request allows;
// in the default mode only the needed columns and rows are decoded (a sequential file is read
// only up to its last needed row). A progressive or multi-scan file keeps all its coefficients
// in memory: their size is checked against max_coefficient_bytes first, and scans are counted.
// Grey and YCbCr come out as RGB (the library's accurate integer DCT and smooth upsampling),
// CMYK and YCCK are turned into RGB here (Adobe's inverted CMYK when an Adobe segment says so),
// through the ICC profile of the APP2 segments when there is one; other pictures' profiles convert
// their colours to sRGB (colour_profile.h).
//
// libjpeg reports an error by a longjmp back to where it was called (jpeg_call): the message is
// kept and thrown from there as the file's error. Nothing that the longjmp passes over holds an
// object with a destructor.
#include "colour_profile.h"
#include "decoders.h"
#include "exif.h"
#include "support.h"

#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace blockweave {
namespace {

// Coefficients of a progressive picture at the pixel limit with three full-size components,
// and their rounding to whole blocks.
constexpr std::uint64_t max_coefficient_bytes = std::uint64_t{216} << 20;
// More scans than any encoder writes; each costs a pass over the coefficients.
constexpr int max_scans = 100;

struct source {
    jpeg_source_mgr pub;
    const byte_source* in;
    std::uint64_t position;
    std::uint8_t buffer[65536];
    std::uint8_t end[2];
};

// Everything libjpeg works with for one file, in one block that does not move.
struct state {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    source src;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 64] = {};
    char warning[JMSG_LENGTH_MAX + 64] = {};  // the first damage the library read past
    int orientation = 1;
    bool exif_seen = false;
    std::uint8_t segment[65536];  // an APP1 segment, read for its EXIF block
};

state& state_of(j_common_ptr cinfo) { return *static_cast<state*>(cinfo->client_data); }

// Ends the library call with `text` as the error (jpeg_call throws it).
[[noreturn]] void stop(j_common_ptr cinfo, const char* text) {
    state& st = state_of(cinfo);
    std::snprintf(st.message, sizeof st.message, "%s", text);
    std::longjmp(st.jump, 1);
}

[[noreturn]] void on_error(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    stop(cinfo, text);
}
// Level -1 is the library's warning that the data is damaged; the first one is kept.
void on_message(j_common_ptr cinfo, int level) {
    state& st = state_of(cinfo);
    if (level == -1 && st.warning[0] == '\0') {
        char text[JMSG_LENGTH_MAX];
        (*cinfo->err->format_message)(cinfo, text);
        std::snprintf(st.warning, sizeof st.warning, "the data is damaged (%s): what could not be read shows grey",
                      text);
    }
}

// Runs `step`, which calls the library, and throws its error as the file's. `step` must hold no
// object with a destructor.
template <typename Step>
void jpeg_call(state& st, Step step) {
    if (setjmp(st.jump)) refuse(st.message);
    step();
}

void init_source(j_decompress_ptr) {}

boolean fill_input_buffer(j_decompress_ptr cinfo) {
    auto* s = reinterpret_cast<source*>(cinfo->src);
    const long long got = s->in->read_at(s->position, s->buffer, sizeof s->buffer);
    if (got <= 0) {
        if (got < 0) {
            char text[128];
            std::snprintf(text, sizeof text, "read error: %s", std::strerror(errno));
            stop(reinterpret_cast<j_common_ptr>(cinfo), text);
        }
        // The file ends early: what is decoded stands, the rest is grey (the library's own way).
        state& st = state_of(reinterpret_cast<j_common_ptr>(cinfo));
        if (st.warning[0] == '\0')
            std::snprintf(st.warning, sizeof st.warning, "the file ends early: what it lacks shows grey");
        s->end[0] = 0xFF;
        s->end[1] = JPEG_EOI;
        s->pub.next_input_byte = s->end;
        s->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    s->position += static_cast<std::uint64_t>(got);
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long n) {
    auto* s = reinterpret_cast<source*>(cinfo->src);
    if (n <= 0) return;
    if (static_cast<std::size_t>(n) <= s->pub.bytes_in_buffer) {
        s->pub.next_input_byte += n;
        s->pub.bytes_in_buffer -= static_cast<std::size_t>(n);
        return;
    }
    s->position += static_cast<std::uint64_t>(n) - s->pub.bytes_in_buffer;
    s->pub.bytes_in_buffer = 0;
}

void term_source(j_decompress_ptr) {}

int next_byte(j_decompress_ptr cinfo) {
    jpeg_source_mgr* s = cinfo->src;
    if (s->bytes_in_buffer == 0) (*s->fill_input_buffer)(cinfo);
    --s->bytes_in_buffer;
    return *s->next_input_byte++;
}

// APP1: the first one that holds EXIF gives the orientation; every one is at most 64 KiB.
boolean read_app1(j_decompress_ptr cinfo) {
    state& st = state_of(reinterpret_cast<j_common_ptr>(cinfo));
    const int high = next_byte(cinfo), low = next_byte(cinfo);
    const long length = (high << 8 | low) - 2;
    if (length <= 0) return TRUE;
    if (!st.exif_seen) {
        for (long i = 0; i < length; ++i) st.segment[i] = static_cast<std::uint8_t>(next_byte(cinfo));
        const auto size = static_cast<std::size_t>(length);
        if (size >= 6 && std::memcmp(st.segment, "Exif\0\0", 6) == 0) {
            st.exif_seen = true;
            st.orientation = exif_orientation(st.segment, size);
        }
        return TRUE;
    }
    (*cinfo->src->skip_input_data)(cinfo, length);
    return TRUE;
}

void on_progress(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    if (cinfo->is_decompressor && cinfo->input_scan_number > max_scans) {
        char text[64];
        std::snprintf(text, sizeof text, "more than %d scans", max_scans);
        stop(common, text);
    }
}

struct decompressor {
    state* s;
    ~decompressor() { jpeg_destroy_decompress(&s->cinfo); }
};

// The bytes a multi-scan picture's coefficients take in memory.
std::uint64_t coefficient_bytes(const jpeg_decompress_struct& cinfo) {
    std::uint64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        const std::uint64_t bw =
            (comp.width_in_blocks + comp.h_samp_factor - 1) / comp.h_samp_factor * comp.h_samp_factor;
        const std::uint64_t bh =
            (comp.height_in_blocks + comp.v_samp_factor - 1) / comp.v_samp_factor * comp.v_samp_factor;
        bytes += bw * bh * sizeof(JBLOCK);
    }
    return bytes;
}

// The library set up to read from `in`, its header read.
void start_reading(state& st, const byte_source& in) {
    jpeg_decompress_struct& cinfo = st.cinfo;
    st.src.in = &in;
    st.src.position = 0;
    st.src.pub.init_source = init_source;
    st.src.pub.fill_input_buffer = fill_input_buffer;
    st.src.pub.skip_input_data = skip_input_data;
    st.src.pub.resync_to_restart = jpeg_resync_to_restart;
    st.src.pub.term_source = term_source;
    st.src.pub.bytes_in_buffer = 0;
    st.src.pub.next_input_byte = nullptr;
    cinfo.src = &st.src.pub;
    st.progress.progress_monitor = on_progress;
    cinfo.progress = &st.progress;
    cinfo.mem->max_memory_to_use = static_cast<long>(max_coefficient_bytes + (std::uint64_t{64} << 20));
    jpeg_call(st, [&] {
        jpeg_set_marker_processor(&cinfo, JPEG_APP0 + 1, read_app1);
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);  // an ICC profile, in up to 255 parts
        jpeg_read_header(&cinfo, TRUE);
    });
}

// The ICC profile the APP2 segments hold, or none.
std::vector<std::uint8_t> icc_profile(state& st) {
    JOCTET* data = nullptr;
    unsigned int size = 0;
    jpeg_call(st, [&] { jpeg_read_icc_profile(&st.cinfo, &data, &size); });
    std::vector<std::uint8_t> profile(data, data + (data != nullptr ? size : 0));
    std::free(data);
    return profile;
}

// The rows out.height × out.width, as RGB or from CMYK (through its profile when it has one).
void read_rows(state& st, const colour_description& colours, decoded_picture& out) {
    jpeg_decompress_struct& cinfo = st.cinfo;
    const bool cmyk = cinfo.out_color_space == JCS_CMYK;
    const bool inverted = cinfo.saw_Adobe_marker;
    std::string warning;
    const srgb_converter cmyk_profile(cmyk ? colours : colour_description{},
                                      inverted ? sample_layout::cmyk_inverted : sample_layout::cmyk, warning);
    if (out.warning.empty()) out.warning = warning;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(cinfo.output_width) * 4);
    std::uint8_t* const row = buffer.data();
    std::uint32_t* const pixels = out.pixels.data();
    const int width = out.width, height = out.height;
    bool short_of_rows = false;
    jpeg_call(st, [&] {
        for (int y = 0; y < height && !short_of_rows; ++y) {
            JSAMPROW rows[1] = {row};
            if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) {
                short_of_rows = true;
                break;
            }
            std::uint32_t* to = pixels + static_cast<std::size_t>(y) * width;
            if (!cmyk) {
                std::memcpy(to, row, static_cast<std::size_t>(width) * 4);
                continue;
            }
            if (cmyk_profile.active()) {
                std::fill_n(to, width, argb(255, 0, 0, 0));
                cmyk_profile.convert(row, to, static_cast<std::size_t>(width));
                continue;
            }
            for (int x = 0; x < width; ++x) {
                const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
                std::uint32_t c = p[0], m = p[1], ye = p[2], k = p[3];
                if (!inverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
                to[x] = argb(255, light_times(c, k), light_times(m, k), light_times(ye, k));
            }
        }
        if (!short_of_rows) jpeg_abort_decompress(&cinfo);
    });
    if (short_of_rows) refuse("a row is missing");
}

}  // namespace

decoded_picture decode_jpeg(const byte_source& in, const decode_request& request) {
    auto st = std::make_unique<state>();
    jpeg_decompress_struct& cinfo = st->cinfo;
    cinfo.client_data = st.get();
    cinfo.err = jpeg_std_error(&st->err);
    st->err.error_exit = on_error;
    st->err.emit_message = on_message;
    jpeg_call(*st, [&] { jpeg_create_decompress(&cinfo); });
    decompressor guard{st.get()};
    start_reading(*st, in);

    const std::int64_t w = cinfo.image_width, h = cinfo.image_height;
    std::string problem;
    if (!within_limits(w, h, 0, 0, problem)) throw decode_error(problem);
    const int orientation = st->orientation;
    const stored_region region = needed_region(request, static_cast<int>(w), static_cast<int>(h), orientation);
    const int allowed = allowed_shrink(request, static_cast<int>(w), static_cast<int>(h), orientation);
    const int shrink = allowed >= 8 ? 8 : allowed >= 4 ? 4 : allowed >= 2 ? 2 : 1;
    const int want_w = static_cast<int>((region.width + shrink - 1) / shrink);
    const int want_h = static_cast<int>((region.height + shrink - 1) / shrink);
    if (!within_limits(w, h, want_w, want_h, problem)) throw decode_error(problem);
    if (cinfo.num_components > 4) refuse(std::to_string(cinfo.num_components) + " colour components");
    if (jpeg_has_multiple_scans(&cinfo) && coefficient_bytes(cinfo) > max_coefficient_bytes)
        refuse("its coefficients take " + std::to_string(coefficient_bytes(cinfo) >> 20) + " MiB, over the limit of " +
               std::to_string(max_coefficient_bytes >> 20) + " MiB");

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(shrink);
    jpeg_call(*st, [&] { jpeg_start_decompress(&cinfo); });
    if (static_cast<int>(cinfo.output_width) < want_w || static_cast<int>(cinfo.output_height) < want_h ||
        cinfo.output_components != 4)
        refuse("unexpected output size");
    // Only the needed columns: the library widens the span to whole blocks and beyond.
    if (want_w < static_cast<int>(cinfo.output_width)) {
        JDIMENSION x = 0, span = std::min<JDIMENSION>(cinfo.output_width, static_cast<JDIMENSION>(want_w) + 32);
        jpeg_call(*st, [&] { jpeg_crop_scanline(&cinfo, &x, &span); });
    }
    decoded_picture out;
    out.stored_width = static_cast<int>(w);
    out.stored_height = static_cast<int>(h);
    out.orientation = orientation;
    out.shrink = shrink;
    allocate_pixels(out, want_w, want_h, 0);
    colour_description colours;
    if (!request.file_colours) colours.icc = icc_profile(*st);
    read_rows(*st, colours, out);
    if (!cmyk) convert_to_srgb(out, colours, request);
    if (st->warning[0] != '\0') out.warning = st->warning;  // damage first: it says more
    return out;
}

}  // namespace blockweave
