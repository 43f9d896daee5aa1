// Writers of test pictures in every format read: PNG and GIF written here byte by byte (any
// colour type, interlaced, extra chunks; any frames), JPEG, WebP and TIFF through their
// libraries, PNM by hand. Pixels come from a function of (x, y) as 0xAARRGGBB, so that large
// pictures are never held whole.
#pragma once

#include <jpeglib.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <zlib.h>
#include <cstdio>

#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace writers {

using pixel_at = std::function<std::uint32_t(int x, int y)>;  // 0xAARRGGBB

// Appends the high byte first: 0x01020304 becomes 01 02 03 04. PNG lengths, sizes and checksums
// need this order; the little-endian writers below serve GIF, RIFF and "II" EXIF blocks.
inline void be32(std::string& s, std::uint32_t v) {
    for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>(v >> (8 * k) & 0xFF));
}
inline void le16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8 & 0xFF));
}
// Bits above the 24th are dropped, so a value must stay below 2^24. WebP keeps canvas and frame
// sizes in this width.
inline void le24(std::string& s, std::uint32_t v) {
    le16(s, v & 0xFFFF);
    s.push_back(static_cast<char>(v >> 16 & 0xFF));
}
inline void le32(std::string& s, std::uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

// An EXIF block (TIFF structure, no "Exif\0\0" prefix) whose first directory holds only the
// orientation, in either byte order.
inline std::string exif_block(int orientation, bool big_endian) {
    std::string s;
    auto u16 = [&](std::uint32_t v) {
        if (big_endian) {
            s.push_back(static_cast<char>(v >> 8));
            s.push_back(static_cast<char>(v & 0xFF));
        } else {
            le16(s, v);
        }
    };
    auto u32 = [&](std::uint32_t v) {
        if (big_endian)
            be32(s, v);
        else
            le32(s, v);
    };
    s += big_endian ? "MM" : "II";
    u16(42);
    // Offset of the first directory, counted from the byte-order mark: 2 + 2 + 4 = 8, so the
    // directory follows at once. Anything inserted before it would have to change this number.
    u32(8);
    u16(2);  // two entries: a resolution unit, then the orientation
    // An entry is 12 bytes: tag, type 3 (a 16-bit value), count 1 and a four-byte value field. A
    // short value sits at the start of that field in both byte orders, so it is written as the
    // value and then a zero; one u32 would put it in the wrong half when big-endian.
    u16(0x0128), u16(3), u32(1), u16(2), u16(0);
    u16(0x0112), u16(3), u32(1), u16(static_cast<std::uint32_t>(orientation)), u16(0);
    // No further directory. Readers follow this offset, so it must be present and zero.
    u32(0);
    return s;
}

// ---- PNG ----

// `bytes` as a zlib stream (as zTXt and iCCP chunks hold their text), at zlib's best compression.
inline std::string zlib_compressed(const std::string& bytes) {
    // The bound is the largest size the result can have, so the buffer is big enough from the
    // start. compress2 then replaces size with the length really used, and the string is cut to
    // it.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              static_cast<uLong>(bytes.size()), 9);
    packed.resize(size);
    return packed;
}

// The length counts the data alone, while the checksum covers the type and the data, which is why
// the two are joined first. Empty data is fine: IEND comes out as 12 bytes.
inline std::string png_chunk(const char* type, const std::string& data) {
    std::string s;
    be32(s, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    s += body;
    be32(s,
         static_cast<std::uint32_t>(
             crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return s;
}

// The png function writes these values as they are, so colour type and bit depth must be a pair
// that PNG allows, and the extra chunks must already carry their length and checksum, as png_chunk
// makes them.
struct png_options {
    int colour_type = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int bit_depth = 8;
    bool interlaced = false;
    std::string before_idat;                     // whole chunks, after IHDR (and PLTE)
    std::string after_idat;                      // whole chunks, before IEND
    std::vector<std::uint32_t> palette;          // colour type 3: 0xAARRGGBB (alpha < 255 goes to tRNS)
    // A negative value writes no tRNS chunk; 0 is a real sample and makes black transparent.
    int transparent_grey = -1;                   // colour type 0: a tRNS grey sample
    std::vector<std::uint32_t> transparent_rgb;  // colour type 2: the tRNS red, green and blue samples
    int level = Z_DEFAULT_COMPRESSION;
    int filter = 0;                 // 0..4 for every row; 5: row y takes filter y % 5
    // Must be above zero, since the loop that cuts up the compressed data advances by it. A small
    // value spreads one stream over many chunks.
    std::size_t idat_size = 65536;  // bytes of compressed data in each IDAT chunk
};

// A row of `raw` bytes (pixels of `bpp` bytes) under a PNG filter, `prior` the raw row above
// (empty for the first row); the filter type byte first.
inline std::string png_filtered(const std::string& raw, const std::string& prior, int bpp, int filter) {
    // Bytes left of the row, and all bytes of an empty prior row, count as 0, which is what PNG
    // prescribes for the edges.
    auto at = [](const std::string& r, long i) {
        return i >= 0 && i < static_cast<long>(r.size()) ? static_cast<int>(static_cast<unsigned char>(r[i])) : 0;
    };
    std::string out(1, static_cast<char>(filter));
    for (long i = 0; i < static_cast<long>(raw.size()); ++i) {
        // The neighbours are raw bytes, not filtered ones: a is the same byte of the pixel to the
        // left, b the byte above, c the byte above a. A decoder has these values restored by the
        // time it needs them.
        const int x = at(raw, i), a = at(raw, i - bpp), b = at(prior, i), c = at(prior, i - bpp);
        int predicted = 0;
        if (filter == 1) predicted = a;
        if (filter == 2) predicted = b;
        if (filter == 3) predicted = (a + b) / 2;
        if (filter == 4) {
            // The Paeth predictor: whichever neighbour lies nearest to a + b − c, ties going to a,
            // then b. With a = 10, b = 20, c = 12, p is 18 and the distances are 8, 2 and 6, so b
            // is taken. Another tie order would decode to wrong pixels.
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        // The difference wraps modulo 256: 5 predicted as 10 is stored as 251, and the decoder's
        // sum wraps back to 5.
        out += static_cast<char>((x - predicted) & 0xFF);
    }
    return out;
}

// A PNG whose samples come from `sample(x, y, channel)` (0 .. 2^depth − 1; for colour type 3 the
// palette index). Compressed a row at a time.
inline std::string png(int w, int h, const png_options& o,
                       const std::function<std::uint32_t(int x, int y, int c)>& sample) {
    const int channels = o.colour_type == 0 || o.colour_type == 3 ? 1
        : o.colour_type == 2                                      ? 3
        : o.colour_type == 4                                      ? 2
                                                                  : 4;
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    be32(ihdr, static_cast<std::uint32_t>(w));
    be32(ihdr, static_cast<std::uint32_t>(h));
    ihdr += static_cast<char>(o.bit_depth);
    ihdr += static_cast<char>(o.colour_type);
    // Compression and filter method, both 0. The explicit length is needed because a string built
    // from the bare literal would end at its first zero byte.
    ihdr += std::string("\0\0", 2);
    ihdr += static_cast<char>(o.interlaced ? 1 : 0);
    out += png_chunk("IHDR", ihdr);
    if (o.colour_type == 3) {
        std::string plte, trns;
        for (auto c : o.palette) {
            plte += static_cast<char>(c >> 16 & 0xFF);
            plte += static_cast<char>(c >> 8 & 0xFF);
            plte += static_cast<char>(c & 0xFF);
            trns += static_cast<char>(c >> 24);
        }
        // PLTE has to come before tRNS. The loop after it drops opaque entries from the end,
        // because palette entries without a tRNS byte count as opaque: alphas 0, 255, 128, 255,
        // 255 leave three bytes, and a fully opaque palette leaves no chunk.
        out += png_chunk("PLTE", plte);
        while (!trns.empty() && static_cast<unsigned char>(trns.back()) == 255) trns.pop_back();
        if (!trns.empty()) out += png_chunk("tRNS", trns);
    }
    // The sample takes two bytes, high byte first, whatever the bit depth is.
    if (o.transparent_grey >= 0) {
        std::string trns;
        trns += static_cast<char>(o.transparent_grey >> 8);
        trns += static_cast<char>(o.transparent_grey & 0xFF);
        out += png_chunk("tRNS", trns);
    }
    if (!o.transparent_rgb.empty()) {
        std::string trns;
        for (std::uint32_t v : o.transparent_rgb)
            trns += static_cast<char>(v >> 8), trns += static_cast<char>(v & 0xFF);
        out += png_chunk("tRNS", trns);
    }
    out += o.before_idat;

    // One zlib stream runs through all rows and passes. The zeroed structure leaves the allocators
    // null, so zlib uses its own.
    z_stream z{};
    deflateInit(&z, o.level);
    std::string idat;
    std::vector<unsigned char> buffer(1 << 16);
    // Compresses one piece and appends what comes out to idat. A completely filled buffer may mean
    // that more output is waiting, so deflate is called again until it leaves room. The input is
    // only pointed to, so raw must live until the loop ends.
    auto feed = [&](const std::string& raw, bool finish) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
        z.avail_in = static_cast<uInt>(raw.size());
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || (finish && z.avail_in > 0));
    };
    // Adam7 interlacing: pass p takes every step_x[p]-th pixel of every step_y[p]-th row, counted
    // from its start. Together the seven passes hold each pixel once; the last one holds the odd
    // rows whole.
    static const int start_x[7] = {0, 4, 0, 2, 0, 1, 0}, start_y[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int step_x[7] = {8, 8, 4, 4, 2, 2, 1}, step_y[7] = {8, 8, 8, 4, 4, 2, 2};
    const int passes = o.interlaced ? 7 : 1;
    // The distance in bytes to the matching byte of the pixel on the left. 16-bit RGB gives 3 * 16
    // / 8 = 6; 1-bit grey gives 0, which is raised to 1 as PNG requires for pixels smaller than a
    // byte.
    const int bpp = std::max(1, channels * o.bit_depth / 8);
    std::string row, prior;
    for (int p = 0; p < passes; ++p) {
        const int x0 = o.interlaced ? start_x[p] : 0, y0 = o.interlaced ? start_y[p] : 0;
        const int dx = o.interlaced ? step_x[p] : 1, dy = o.interlaced ? step_y[p] : 1;
        // A pass without pixels adds nothing, not even filter bytes. A 1 × 1 picture has only the
        // first pass.
        if (x0 >= w || y0 >= h) continue;
        // Each pass is filtered as a picture of its own, so its first row has no row above; rows
        // of different passes can also differ in length.
        prior.clear();
        for (int y = y0; y < h; y += dy) {
            row.clear();
            std::uint32_t acc = 0;
            int bits = 0;
            for (int x = x0; x < w; x += dx)
                for (int c = 0; c < channels; ++c) {
                    const std::uint32_t v = sample(x, y, c);
                    if (o.bit_depth == 16) {
                        row += static_cast<char>(v >> 8);
                        row += static_cast<char>(v & 0xFF);
                    } else {
                        // Samples fill a byte from its high bits: at depth 2, the samples 1, 2, 3,
                        // 0 give 0x6C. A sample must fit the depth, or it would spill into its
                        // neighbours. Depths 1, 2, 4 and 8 divide 8, so the count meets 8 exactly.
                        acc = acc << o.bit_depth | v;
                        bits += o.bit_depth;
                        if (bits == 8) row += static_cast<char>(acc), acc = 0, bits = 0;
                    }
                }
            // Rows start on a byte boundary, so leftover samples are moved to the high end: 1, 0,
            // 1 at depth 1 become 0xA0.
            if (bits > 0) row += static_cast<char>(acc << (8 - bits));
            // With filter 5 the choice follows the row number in the whole picture, also when
            // interlaced: the first pass, with rows 0, 8 and 16, uses filters 0, 3 and 1.
            feed(png_filtered(row, prior, bpp, o.filter == 5 ? y % 5 : o.filter), false);
            prior = row;
        }
    }
    // No more input: this makes zlib write out what it still holds and the closing checksum, so it
    // must come before idat is cut into chunks.
    feed("", true);
    deflateEnd(&z);
    for (std::size_t at = 0; at < idat.size(); at += o.idat_size)
        out += png_chunk("IDAT", idat.substr(at, o.idat_size));
    out += o.after_idat;
    out += png_chunk("IEND", "");
    return out;
}

// An 8-bit RGBA (or RGB) PNG of `at`.
inline std::string png_rgba(int w, int h, const pixel_at& at, bool alpha = true, png_options o = {}) {
    // These two fields are overwritten whatever the caller set; the other options, such as filter,
    // interlacing and extra chunks, are kept.
    o.colour_type = alpha ? 6 : 2;
    o.bit_depth = 8;
    return png(w, h, o, [&](int x, int y, int c) {
        const std::uint32_t p = at(x, y);
        return c == 3 ? p >> 24 : p >> (16 - 8 * c) & 0xFF;
    });
}

// ---- JPEG ----

struct jpeg_options {
    int quality = 95;
    int h_samp = 1, v_samp = 1;  // luma sampling factors: 2, 2 is 4:2:0
    bool progressive = false;
    bool grey = false;
    // JCS_CMYK or JCS_YCCK: four components, the pixel function giving C, M, Y, K as 0xCCMMYYKK
    // (YCCK is made from them by the library); with or without the Adobe segment that libjpeg
    // writes for four components.
    J_COLOR_SPACE four_components = JCS_UNKNOWN;
    // Read only when four_components is set.
    bool adobe_segment = true;
    std::string app1;                                   // an APP1 segment's payload, written first
    std::vector<std::pair<int, std::string>> segments;  // more segments (marker, payload), after app1
};

// Encodes in memory, asking for one row of pixels at a time. The standard error manager prints a
// message and ends the process on a fatal error, so no failure is returned to the caller.
inline std::string jpeg(int w, int h, const pixel_at& at, const jpeg_options& o = {}) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 the library allocates the memory itself; it is released with
    // free once the bytes have been copied.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    const bool four = o.four_components != JCS_UNKNOWN;
    c.input_components = o.grey ? 1 : four ? 4 : 3;
    c.in_color_space = o.grey ? JCS_GRAYSCALE : four ? JCS_CMYK : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. The quality, colour
    // space, sampling and scan settings follow, because this call would reset them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, o.quality, TRUE);
    if (four) {
        // This call also decides whether the Adobe segment is written, so the option has to be
        // applied after it.
        jpeg_set_colorspace(&c, o.four_components);
        c.write_Adobe_marker = o.adobe_segment ? TRUE : FALSE;
    } else if (!o.grey) {
        // Only the luma factors are changed; the colour components stay at 1 × 1. So 1, 1 keeps
        // full colour resolution, while 2, 2 stores one colour sample for each 2 × 2 block.
        c.comp_info[0].h_samp_factor = o.h_samp;
        c.comp_info[0].v_samp_factor = o.v_samp;
    }
    // The list of scans is made for the current components, so the colour space must be final by
    // now.
    if (o.progressive) jpeg_simple_progression(&c);
    // Extra segments can be written only between this call and the first scanline.
    jpeg_start_compress(&c, TRUE);
    if (!o.app1.empty())
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(o.app1.data()),
                          static_cast<unsigned>(o.app1.size()));
    for (const auto& [marker, payload] : o.segments)
        jpeg_write_marker(&c, marker, reinterpret_cast<const JOCTET*>(payload.data()),
                          static_cast<unsigned>(payload.size()));
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * c.input_components);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = at(x, y);
            if (o.grey) {
                row[x] = static_cast<JSAMPLE>(p & 0xFF);
            } else if (four) {
                for (int k = 0; k < 4; ++k) row[4 * x + k] = static_cast<JSAMPLE>(p >> (24 - 8 * k) & 0xFF);
            } else {
                row[3 * x] = static_cast<JSAMPLE>(p >> 16 & 0xFF);
                row[3 * x + 1] = static_cast<JSAMPLE>(p >> 8 & 0xFF);
                row[3 * x + 2] = static_cast<JSAMPLE>(p & 0xFF);
            }
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Writes the remaining data and brings mem and size up to date, so the buffer must not be read
    // before this call.
    jpeg_finish_compress(&c);
    std::string out(reinterpret_cast<char*>(mem), size);
    jpeg_destroy_compress(&c);
    std::free(mem);
    return out;
}

// JPEG wants this six-byte prefix before the block, whereas the WebP chunk takes the block bare.
// The length argument keeps both zero bytes.
inline std::string exif_app1(int orientation, bool big_endian) {
    return std::string("Exif\0\0", 6) + exif_block(orientation, big_endian);
}

// ---- WebP ----

inline std::string riff_chunk(const char* tag, const std::string& data) {
    std::string s(tag, 4);
    le32(s, static_cast<std::uint32_t>(data.size()));
    s += data;
    if (data.size() % 2) s.push_back('\0');
    return s;
}

// The chunks of a WebP file after "RIFF", size, "WEBP".
inline std::string webp_chunks(const std::string& file) { return file.substr(12); }

inline std::string webp_file(const std::string& chunks) {
    std::string s = "RIFF";
    // The RIFF size counts the "WEBP" tag and the chunks, but not the 8 bytes of "RIFF" and the
    // size itself.
    le32(s, static_cast<std::uint32_t>(4 + chunks.size()));
    return s + "WEBP" + chunks;
}

// A still WebP picture, lossless or lossy, with alpha. Lossless keeps the colour of transparent
// pixels too.
inline std::string webp(int w, int h, const pixel_at& at, bool lossless, float quality = 90) {
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) argb[static_cast<std::size_t>(y) * w + x] = at(x, y);
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) throw std::runtime_error("WebP version");
    config.lossless = lossless ? 1 : 0;
    // Without this the encoder may change the colour of fully transparent pixels to save space.
    config.exact = 1;
    config.quality = quality;
    config.method = lossless ? 1 : 4;
    // Must be set before the import, as must the dimensions: it makes the picture hold ARGB
    // instead of converting it to YUV.
    picture.use_argb = 1;
    picture.width = w;
    picture.height = h;
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    // On a little-endian machine 0xAARRGGBB lies in memory as B, G, R, A, hence the BGRA import;
    // the stride is in bytes.
    if (!WebPPictureImportBGRA(&picture, reinterpret_cast<const std::uint8_t*>(argb.data()), w * 4) ||
        !WebPEncode(&config, &picture))
        throw std::runtime_error("WebP encoding");
    std::string s(reinterpret_cast<char*>(writer.mem), writer.size);
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
    return s;
}

// The same picture in the extended format with an EXIF chunk (after the image, where writers put it).
inline std::string webp_with_exif(const std::string& simple, int w, int h, int orientation, bool alpha) {
    std::string chunks = webp_chunks(simple);
    // The file may hold only one VP8X chunk, so the encoder's is removed: 8 bytes of tag and size
    // and 10 of data make 18.
    if (chunks.compare(0, 4, "VP8X") == 0) chunks = chunks.substr(18);  // the encoder's own VP8X
    std::string x;
    // 0x08 announces the EXIF chunk, 0x10 alpha. The sizes that follow are stored less one, so a
    // width of 1 is written as 0.
    x.push_back(static_cast<char>(0x08 | (alpha ? 0x10 : 0)));
    x += std::string(3, '\0');
    le24(x, static_cast<std::uint32_t>(w - 1));
    le24(x, static_cast<std::uint32_t>(h - 1));
    return webp_file(riff_chunk("VP8X", x) + chunks + riff_chunk("EXIF", exif_block(orientation, false)));
}

// An animation on a canvas_w × canvas_h canvas: frames (whole WebP files) at (x, y), even.
struct webp_frame {
    std::string file;
    int x, y, w, h;
};
inline std::string webp_animation(int canvas_w, int canvas_h, const std::vector<webp_frame>& frames) {
    std::string x;
    // 0x02 marks an animation, 0x10 alpha.
    x.push_back(static_cast<char>(0x02 | 0x10));
    x += std::string(3, '\0');
    le24(x, static_cast<std::uint32_t>(canvas_w - 1));
    le24(x, static_cast<std::uint32_t>(canvas_h - 1));
    std::string anim;
    // Background colour 0, then a loop count of 0, which means repeating without end.
    le32(anim, 0);
    le16(anim, 0);
    std::string chunks = riff_chunk("VP8X", x) + riff_chunk("ANIM", anim);
    for (const auto& f : frames) {
        std::string data;
        // Positions are stored halved, which is why they must be even: 6 is written as 3, but 7
        // would be too.
        le24(data, static_cast<std::uint32_t>(f.x / 2));
        le24(data, static_cast<std::uint32_t>(f.y / 2));
        le24(data, static_cast<std::uint32_t>(f.w - 1));
        le24(data, static_cast<std::uint32_t>(f.h - 1));
        // Shown for 100 ms. The zero flag byte after it means that the frame is blended over the
        // canvas and left there for the next one.
        le24(data, 100);
        data.push_back('\0');
        std::string inner = webp_chunks(f.file);
        // A frame holds just its image chunks, so an extended header made by the encoder is cut
        // off here too.
        if (inner.compare(0, 4, "VP8X") == 0) inner = inner.substr(18);
        chunks += riff_chunk("ANMF", data + inner);
    }
    return webp_file(chunks);
}

// ---- TIFF ----

struct tiff_options {
    bool big_endian = false;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t bits = 8;
    std::uint16_t samples = 3;  // including an alpha sample
    int alpha = 0;              // 0 none, EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    int tile = 0;  // tile side (multiple of 16), or 0 for strips
    std::uint32_t rows_per_strip = 16;
    int orientation = 1;
    std::vector<std::uint16_t> colour_map;  // photometric palette: 3 × 2^bits entries
    int pages = 1;                          // later pages repeat the first
    bool big_tiff = false;                  // BigTIFF (64-bit offsets)
};

// Samples come from `sample(x, y, s)`, 0 .. 2^bits − 1.
inline std::string tiff(int w, int h, const tiff_options& o,
                        const std::function<std::uint32_t(int x, int y, int s)>& sample) {
    // The library writes to a file, which is read back and removed at the end. The process id
    // keeps test programs running side by side apart, the random number the calls within one.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
        ("blockweave-tiff-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()) + ".tif");
    // For libtiff, "b" and "l" after "w" choose big or little endian, not binary mode as in fopen;
    // "8" asks for BigTIFF.
    TIFF* t = TIFFOpen(path.c_str(), o.big_tiff ? (o.big_endian ? "wb8" : "wl8") : o.big_endian ? "wb" : "wl");
    if (t == nullptr) throw std::runtime_error("TIFFOpen");
    for (int page = 0; page < o.pages; ++page) {
        // Set again for each page, because writing a directory starts an empty one.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(w));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(h));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, o.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, o.samples);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, o.photometric);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, o.planar);
        TIFFSetField(t, TIFFTAG_COMPRESSION, o.compression);
        TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(o.orientation));
        if (o.alpha != 0) {
            std::uint16_t kind = static_cast<std::uint16_t>(o.alpha);
            TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &kind);
        }
        if (!o.colour_map.empty()) {
            // The map holds all reds, then all greens, then all blues. The library takes 2^bits
            // entries from each, so the bit depth has to be set before this.
            const std::size_t n = o.colour_map.size() / 3;
            TIFFSetField(t, TIFFTAG_COLORMAP, o.colour_map.data(), o.colour_map.data() + n,
                         o.colour_map.data() + 2 * n);
        }
        // Either one plane with all samples of a pixel side by side, or one plane per sample. Ten
        // 8-bit RGB pixels make one row of 30 bytes, or three rows of 10.
        const int planes = o.planar == PLANARCONFIG_SEPARATE ? o.samples : 1;
        const int per_pixel = o.planar == PLANARCONFIG_SEPARATE ? 1 : o.samples;
        // Appends one row of count pixels to the buffer. Positions outside the picture, as in
        // tiles at the right and bottom edges, become 0 without asking the sample function.
        auto pack = [&](std::vector<std::uint8_t>& into, int x0, int y, int count, int plane) {
            std::uint32_t acc = 0;
            int bits = 0;
            for (int x = x0; x < x0 + count; ++x)
                for (int s = 0; s < per_pixel; ++s) {
                    const std::uint32_t v = x < w && y < h ? sample(x, y, planes > 1 ? plane : s) : 0;
                    if (o.bits == 16) {
                        const std::uint16_t word = static_cast<std::uint16_t>(v);
                        const auto* b = reinterpret_cast<const std::uint8_t*>(&word);  // host order: the library swaps
                        into.push_back(b[0]);
                        into.push_back(b[1]);
                    } else {
                        acc = acc << o.bits | v;
                        bits += o.bits;
                        if (bits == 8) into.push_back(static_cast<std::uint8_t>(acc)), acc = 0, bits = 0;
                    }
                }
            if (bits > 0) into.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
        };
        if (o.tile > 0) {
            TIFFSetField(t, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(o.tile));
            TIFFSetField(t, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(o.tile));
            // Tiles are written whole even where the picture ends: a width of 20 with tiles of 16
            // takes two across, the second with 4 real columns and 12 of zeros.
            for (int plane = 0; plane < planes; ++plane)
                for (int ty = 0; ty < h; ty += o.tile)
                    for (int tx = 0; tx < w; tx += o.tile) {
                        std::vector<std::uint8_t> tile;
                        for (int y = ty; y < ty + o.tile; ++y) pack(tile, tx, y, o.tile, plane);
                        TIFFWriteTile(t, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0,
                                      static_cast<std::uint16_t>(plane));
                    }
        } else {
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, o.rows_per_strip);
            // Rows go in from top to bottom, one plane after another, since a compressed strip can
            // only be written in sequence.
            for (int plane = 0; plane < planes; ++plane)
                for (int y = 0; y < h; ++y) {
                    std::vector<std::uint8_t> row;
                    pack(row, 0, y, w, plane);
                    TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(plane));
                }
        }
        TIFFWriteDirectory(t);
    }
    // Closing writes out what is still buffered, so the file is complete only after this.
    TIFFClose(t);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return bytes;
}

// ---- GIF ----

// LZW codes of `indices` for a minimum code size, in sub-blocks, ending with a 0 block.
inline std::string gif_lzw(const std::vector<std::uint8_t>& indices, int minimum) {
    // Colour indices are the codes below clear, and new strings are numbered from end + 1. A
    // minimum of 2 gives clear 4, end 5, first new code 6 and a starting width of 3 bits.
    const int clear = 1 << minimum, end = clear + 1;
    int width = minimum + 1, next = end + 1;
    std::string data;
    std::uint32_t acc = 0;
    int bits = 0;
    // Codes are packed from the low bit up. The width grows only after a code is written, and
    // before the caller adds its new string, because a decoder's table is one string behind. With
    // minimum 2, the first three codes after the clear take 3 bits and the fourth takes 4.
    auto emit = [&](int code) {
        acc |= static_cast<std::uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) data.push_back(static_cast<char>(acc & 0xFF)), acc >>= 8, bits -= 8;
        if (next >= (1 << width) && width < 12) ++width;
    };
    std::unordered_map<std::uint32_t, int> table;
    emit(clear);
    int prefix = -1;
    // prefix is the code of the longest known string that ends here. The indices 1, 1, 1, 1 with
    // minimum 2 give clear, 1, 6, 1, end: code 6 is made for the pair (1, 1) and used for the next
    // two.
    for (std::uint8_t c : indices) {
        if (prefix < 0) {
            prefix = c;
            continue;
        }
        const std::uint32_t key = static_cast<std::uint32_t>(prefix) << 8 | c;
        const auto found = table.find(key);
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        emit(prefix);
        // Codes may not exceed 12 bits, so the table starts again before it is full. The clear
        // code must still go out at the old width; only then are next and width reset.
        if (next >= 4095) {
            emit(clear);
            table.clear();
            next = end + 1;
            width = minimum + 1;
        } else {
            table[key] = next++;
        }
        prefix = c;
    }
    // With no indices prefix is still negative, and the data is just clear and end.
    if (prefix >= 0) emit(prefix);
    emit(end);
    if (bits > 0) data.push_back(static_cast<char>(acc & 0xFF));
    std::string out(1, static_cast<char>(minimum));
    // A sub-block's length has to fit one byte: 300 bytes become blocks of 255 and 45, and a zero
    // length ends the list.
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out.push_back(static_cast<char>(n));
        out += data.substr(at, n);
    }
    out.push_back('\0');
    return out;
}

struct gif_frame {
    int x = 0, y = 0, w = 1, h = 1;
    std::vector<std::uint8_t> indices;  // w × h, top row first
    bool interlaced = false;
    // A negative value means that no index is transparent, and no control extension is written for
    // the frame.
    int transparent = -1;
    std::vector<std::uint32_t> local_palette;  // 0xRRGGBB, 2..256 entries (a power of two)
    // When set, the indices and the row reordering are passed over, so the codes must already have
    // the rows in stored order.
    std::string lzw;                           // ready-made codes (gif_lzw), else made from indices
};

inline gif_frame frame(int x, int y, int w, int h, std::vector<std::uint8_t> indices) {
    gif_frame f;
    f.x = x, f.y = y, f.w = w, f.h = h;
    f.indices = std::move(indices);
    return f;
}

inline std::string gif_palette(const std::vector<std::uint32_t>& p) {
    std::string s;
    for (auto c : p)
        s += static_cast<char>(c >> 16 & 0xFF), s += static_cast<char>(c >> 8 & 0xFF), s += static_cast<char>(c & 0xFF);
    return s;
}
// The smallest b, at least 1, for which 2^b colours hold n: 2 gives 1, 4 gives 2, 5 gives 3.
// Palettes are written without filler, so their size must be exactly 2^b, or readers would take
// the following bytes as colours.
inline int gif_table_bits(std::size_t n) {
    int b = 1;
    while ((std::size_t{1} << b) < n) ++b;
    return b;
}

inline std::string gif(int screen_w, int screen_h, const std::vector<std::uint32_t>& global,
                       const std::vector<gif_frame>& frames) {
    std::string s = "GIF89a";
    le16(s, static_cast<std::uint32_t>(screen_w));
    le16(s, static_cast<std::uint32_t>(screen_h));
    // The high bit says that a global palette follows; the low three bits hold its table bits less
    // one, so four colours give 0x81.
    s.push_back(static_cast<char>(global.empty() ? 0 : 0x80 | (gif_table_bits(global.size()) - 1)));
    s += std::string("\0\0", 2);
    s += gif_palette(global);
    // A transparent index needs a control extension before its frame: four data bytes holding the
    // flag 1, a delay of 0 and the index, then the closing zero.
    for (const auto& f : frames) {
        if (f.transparent >= 0)
            s += std::string("\x21\xF9\x04\x01\x00\x00", 6) + static_cast<char>(f.transparent) + std::string(1, '\0');
        s.push_back(',');
        le16(s, static_cast<std::uint32_t>(f.x));
        le16(s, static_cast<std::uint32_t>(f.y));
        le16(s, static_cast<std::uint32_t>(f.w));
        le16(s, static_cast<std::uint32_t>(f.h));
        int flags = f.interlaced ? 0x40 : 0;
        if (!f.local_palette.empty()) flags |= 0x80 | (gif_table_bits(f.local_palette.size()) - 1);
        s.push_back(static_cast<char>(flags));
        s += gif_palette(f.local_palette);
        if (!f.lzw.empty()) {
            s += f.lzw;
            continue;
        }
        std::vector<std::uint8_t> stored;
        if (f.interlaced) {
            // The caller's rows run from the top; GIF stores interlaced ones in four passes. A
            // height of 8 gives the order 0, 4, 2, 6, 1, 3, 5, 7.
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; ++p)
                for (int y = start[p]; y < f.h; y += step[p])
                    stored.insert(stored.end(), f.indices.begin() + y * f.w, f.indices.begin() + (y + 1) * f.w);
        } else {
            stored = f.indices;
        }
        const std::size_t colours = f.local_palette.empty() ? global.size() : f.local_palette.size();
        // GIF does not allow a minimum code size below 2, so a two-colour palette, whose table
        // bits are 1, still uses 2.
        s += gif_lzw(stored, std::max(2, gif_table_bits(colours)));
    }
    s.push_back(';');
    return s;
}

}  // namespace writers
