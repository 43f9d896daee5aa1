// WebP files through libwebp, lossy or lossless, with alpha. An animation gives its first frame,
// placed on the canvas (transparent around it); later frames are never read. The orientation
// comes from the EXIF chunk, the colours from the ICCP chunk (converted to sRGB). The data is fed
// to the library's incremental decoder a block at a time, with the needed region as its crop,
// until the needed rows are out: a file is read only as far as they need (a lossy picture's alpha
// chunk, which comes first, is read whole).
//
//   RIFF container  "RIFF", u32 size, "WEBP", then chunks: 4-byte tag, u32 size, payload padded
//                   to even size. A simple file is one "VP8 " or "VP8L" chunk; an extended one
//                   starts with "VP8X" (u8 flags: 0x02 animation, 0x08 EXIF, 0x10 alpha, 0x20 ICC; 3 bytes
//                   reserved; u24 canvas width − 1, u24 canvas height − 1) and holds "ALPH" and
//                   "VP8 ", or "ANMF" frames (u24 x / 2, u24 y / 2, u24 width − 1, u24 height − 1,
//                   u24 duration, u8 flags, then the frame's "ALPH"/"VP8 "/"VP8L" chunks), and
//                   "EXIF".
#include "byte_order.h"
#include "colour_profile.h"
#include "decoders.h"
#include "exif.h"
#include "support.h"

#include <webp/decode.h>

#include <algorithm>
#include <cstring>

namespace blockweave {
namespace {

constexpr int max_chunk_walk = 100000;

struct chunk {
    char tag[5] = {};
    std::uint64_t at = 0;  // payload position
    std::uint32_t size = 0;
};

// The chunk at `at`, whose payload must lie inside `end` (or only begin there: an image
// chunk is read only as far as needed).
bool chunk_at(const byte_source& in, std::uint64_t at, std::uint64_t end, chunk& c, bool whole = true) {
    std::uint8_t head[8];
    if (at + 8 > end || in.read_at(at, head, 8) != 8) return false;
    std::memcpy(c.tag, head, 4);
    c.size = le32(head + 4);
    c.at = at + 8;
    return !whole || c.at + c.size <= end;
}

std::uint64_t after(const chunk& c) { return c.at + c.size + (c.size & 1); }

struct idecoder {
    WebPIDecoder* d = nullptr;
    ~idecoder() {
        if (d != nullptr) WebPIDelete(d);
    }
};

// Decodes the bytes [from, to) of the source (a whole file, or a frame's chunks) cropped to its
// top-left crop_w × crop_h, into `into` (stride in pixels).
void decode_part(const byte_source& in, std::uint64_t from, std::uint64_t to, int crop_w, int crop_h,
                 std::uint32_t* into, int stride) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) refuse("the WebP library does not match");
    std::vector<std::uint8_t> block(65536);
    // The headers first, for the frame's own size.
    const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), to - from));
    if (in.read_at(from, block.data(), head) != static_cast<long long>(head)) refuse("the file ends early");
    if (WebPGetFeatures(block.data(), head, &config.input) != VP8_STATUS_OK) refuse("unreadable WebP headers");
    const int fw = config.input.width, fh = config.input.height;
    crop_w = std::min(crop_w, fw);
    crop_h = std::min(crop_h, fh);
    if (crop_w <= 0 || crop_h <= 0) return;
    // The library's smooth upsampling treats a crop's edge as the picture's edge: one more
    // column and row than needed keep the needed ones exactly as in the whole picture.
    const int decode_w = std::min(fw, crop_w + 1), decode_h = std::min(fh, crop_h + 1);
    if (decode_w < fw || decode_h < fh) {
        config.options.use_cropping = 1;
        config.options.crop_left = 0;
        config.options.crop_top = 0;
        config.options.crop_width = decode_w;
        config.options.crop_height = decode_h;
    }
    std::vector<std::uint32_t> decoded(static_cast<std::size_t>(decode_w) * static_cast<std::size_t>(decode_h));
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(decoded.data());
    config.output.u.RGBA.stride = decode_w * 4;
    config.output.u.RGBA.size = decoded.size() * 4;
    const auto deliver = [&] {
        for (int y = 0; y < crop_h; ++y)
            std::copy_n(decoded.begin() + static_cast<std::ptrdiff_t>(y) * decode_w, crop_w,
                        into + static_cast<std::ptrdiff_t>(y) * stride);
    };
    idecoder dec;
    dec.d = WebPIDecode(nullptr, 0, &config);
    if (dec.d == nullptr) refuse("out of memory");
    std::uint64_t at = from;
    for (;;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), to - at));
        if (n == 0) refuse("the file ends early");
        if (in.read_at(at, block.data(), n) != static_cast<long long>(n)) refuse("the file ends early");
        at += n;
        const VP8StatusCode status = WebPIAppend(dec.d, block.data(), n);
        if (status == VP8_STATUS_OK) return deliver();
        // Rows come out as the data arrives: the needed ones done, the rest is not read.
        int rows_out = 0;
        if (status == VP8_STATUS_SUSPENDED && WebPIDecGetRGB(dec.d, &rows_out, nullptr, nullptr, nullptr) != nullptr &&
            rows_out >= crop_h)
            return deliver();
        if (status != VP8_STATUS_SUSPENDED)
            refuse(status == VP8_STATUS_OUT_OF_MEMORY             ? "out of memory"
                       : status == VP8_STATUS_UNSUPPORTED_FEATURE ? "a WebP feature that is not read"
                                                                  : "corrupt WebP data");
    }
}

}  // namespace

decoded_picture decode_webp(const byte_source& in, const decode_request& request) {
    std::uint8_t riff[12];
    if (in.read_at(0, riff, 12) != 12) refuse("the file ends early");
    const std::uint64_t end = std::min<std::uint64_t>(in.size, 8 + std::uint64_t{le32(riff + 4)});
    chunk first;
    if (!chunk_at(in, 12, end, first, false)) refuse("no WebP image chunk");

    std::int64_t canvas_w = 0, canvas_h = 0;
    bool animated = false, has_exif = false, has_icc = false;
    if (std::memcmp(first.tag, "VP8X", 4) == 0) {
        if (first.at + first.size > end) refuse("a short VP8X chunk");
        std::uint8_t x[10];
        if (first.size < 10 || in.read_at(first.at, x, 10) != 10) refuse("a short VP8X chunk");
        animated = (x[0] & 0x02) != 0;
        has_exif = (x[0] & 0x08) != 0;
        has_icc = (x[0] & 0x20) != 0 && !request.file_colours;
        canvas_w = std::int64_t{le24(x + 4)} + 1;
        canvas_h = std::int64_t{le24(x + 7)} + 1;
    } else if (std::memcmp(first.tag, "VP8 ", 4) == 0 || std::memcmp(first.tag, "VP8L", 4) == 0) {
        std::uint8_t head[64] = {};
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, end));
        int w = 0, h = 0;
        if (in.read_at(0, head, n) != static_cast<long long>(n) || !WebPGetInfo(head, n, &w, &h))
            refuse("unreadable WebP headers");
        canvas_w = w;
        canvas_h = h;
    } else {
        refuse("no WebP image chunk");
    }

    // The orientation, from the EXIF chunk wherever it lies; the colour profile; and the first
    // frame of an animation.
    int orientation = 1;
    colour_description colours;
    chunk frame;
    bool have_frame = false;
    if (has_exif || has_icc || animated) {
        std::uint64_t at = after(first);
        for (int n = 0; n < max_chunk_walk && (has_exif || has_icc || (animated && !have_frame)); ++n) {
            chunk c;
            if (!chunk_at(in, at, end, c)) break;
            if (animated && !have_frame && std::memcmp(c.tag, "ANMF", 4) == 0) {
                frame = c;
                have_frame = true;
            } else if (has_icc && std::memcmp(c.tag, "ICCP", 4) == 0) {
                if (c.size <= max_profile_bytes) {
                    colours.icc.resize(c.size);
                    if (in.read_at(c.at, colours.icc.data(), c.size) != c.size) colours.icc.clear();
                }
                has_icc = false;
            } else if (has_exif && std::memcmp(c.tag, "EXIF", 4) == 0) {
                std::vector<std::uint8_t> exif(std::min<std::size_t>(c.size, max_exif_bytes));
                const long long got = in.read_at(c.at, exif.data(), exif.size());
                if (got > 0) orientation = exif_orientation(exif.data(), static_cast<std::size_t>(got));
                has_exif = false;
            }
            at = after(c);
        }
        if (animated && !have_frame) refuse("an animation without frames");
    }

    decoded_picture out;
    const stored_region region = start_picture(canvas_w, canvas_h, orientation, request, out);
    allocate_pixels(out, region.width, region.height, 0);
    if (!animated) {
        decode_part(in, 0, end, region.width, region.height, out.pixels.data(), region.width);
        convert_to_srgb(out, colours, request);
        return out;
    }

    // The first frame, where it lies on the canvas.
    std::uint8_t f[16];
    if (frame.size < 16 || in.read_at(frame.at, f, 16) != 16) refuse("a short animation frame");
    const std::int64_t fx = 2 * std::int64_t{le24(f)}, fy = 2 * std::int64_t{le24(f + 3)};
    if (fx >= region.width || fy >= region.height) return out;
    const int crop_w = static_cast<int>(region.width - fx), crop_h = static_cast<int>(region.height - fy);
    decode_part(in, frame.at + 16, frame.at + frame.size, crop_w, crop_h,
                &out.pixels[static_cast<std::size_t>(fy) * region.width + static_cast<std::size_t>(fx)], region.width);
    convert_to_srgb(out, colours, request);
    return out;
}

}  // namespace blockweave
