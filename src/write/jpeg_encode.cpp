#include "jpeg_encode.h"

#include "rgb_bytes.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <vector>

namespace blockweave {
namespace {

// libjpeg's state and its last error message. libjpeg reports an error by a longjmp back to
// encode_jpeg's jpeg_call; nothing that the longjmp passes over holds an object with a destructor.
struct compressor {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    unsigned char* bytes = nullptr;  // the library's output buffer (malloc'ed by it)
    unsigned long size = 0;
    bool created = false;

    ~compressor() {
        if (created) jpeg_destroy_compress(&cinfo);
        std::free(bytes);
    }
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    auto* c = static_cast<compressor*>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, c->message);
    std::longjmp(c->jump, 1);
}
void on_message(j_common_ptr, int) {}

// Runs `step`, which calls the library; false when it reported an error. `step` must hold no object
// with a destructor.
template <typename Step>
bool jpeg_call(compressor& c, Step step) {
    if (setjmp(c.jump)) return false;
    step();
    return true;
}

}  // namespace

bool encode_jpeg(const picture& p, int quality, std::string& out, std::string& error) {
    compressor c;
    c.cinfo.err = jpeg_std_error(&c.err);
    c.err.error_exit = on_error;
    c.err.emit_message = on_message;
    c.cinfo.client_data = &c;
    std::vector<JSAMPLE> buffer(static_cast<std::size_t>(p.width) * 3);
    JSAMPLE* const row = buffer.data();
    const bool written = jpeg_call(c, [&] {
        jpeg_create_compress(&c.cinfo);
        c.created = true;
        jpeg_mem_dest(&c.cinfo, &c.bytes, &c.size);
        c.cinfo.image_width = static_cast<JDIMENSION>(p.width);
        c.cinfo.image_height = static_cast<JDIMENSION>(p.height);
        c.cinfo.input_components = 3;
        c.cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c.cinfo);
        jpeg_set_quality(&c.cinfo, quality, TRUE);
        // Every colour sample at full size: the glyphs' edges are one pixel wide.
        for (int k = 0; k < 3; ++k) c.cinfo.comp_info[k].h_samp_factor = c.cinfo.comp_info[k].v_samp_factor = 1;
        c.cinfo.dct_method = JDCT_ISLOW;
        jpeg_start_compress(&c.cinfo, TRUE);
        for (int y = 0; y < p.height; ++y) {
            rgb_bytes(p.pixels.data() + static_cast<std::size_t>(y) * p.width, static_cast<std::size_t>(p.width), row);
            JSAMPROW rows[1] = {row};
            jpeg_write_scanlines(&c.cinfo, rows, 1);
        }
        jpeg_finish_compress(&c.cinfo);
    });
    if (!written) {
        error = std::string("cannot be encoded as JPEG: ") + c.message;
        return false;
    }
    out.assign(reinterpret_cast<const char*>(c.bytes), c.size);
    return true;
}

}  // namespace blockweave
