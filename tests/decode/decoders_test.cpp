// The decoders, in process: exact pixels of every lossless variant, the default mode's corner
// against the whole picture, orientation, alpha, shrinking, sizes checked first, files cut after
// what is needed, out-of-memory as an error.
#include "bmp_builder.h"
#include "decode.h"
#include "picture_writers.h"
#include "placement.h"
#include "png_rows.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

using namespace blockweave;
namespace w = writers;

namespace {

struct decoded_result {
    bool ok = false;
    std::string error;
    decoded_picture picture;
};

decoded_result decode(const std::string& file, const decode_request& request) {
    decoded_result r;
    const byte_source in{-1, reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
    r.ok = decode_picture(in, request, r.picture, r.error);
    return r;
}

decode_request corner(int box_w = 640, int box_h = 400) {
    decode_request r;
    r.box_width = box_w;
    r.box_height = box_h;
    return r;
}

// The whole picture, never shrunk.
decode_request everything() {
    decode_request r;
    r.whole = true;
    r.box_width = r.box_height = 1 << 20;
    return r;
}

std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
std::uint32_t rounded(std::uint32_t v, std::uint32_t top) {
    return static_cast<std::uint32_t>(std::lround(v * 255.0 / top));
}

// A colourful test pattern with some alpha: every component takes many values.
std::uint32_t pattern(int x, int y) {
    const auto r = static_cast<std::uint32_t>(x * 7 + y * 3) & 0xFF, g = static_cast<std::uint32_t>(x * y + 11) & 0xFF,
               b = static_cast<std::uint32_t>(255 - x * 5 + y) & 0xFF,
               a = static_cast<std::uint32_t>(x * 13 + y * 29) & 0xFF;
    return argb(a, r, g, b);
}
std::uint32_t opaque(int x, int y) { return pattern(x, y) | 0xFF000000u; }
// Smooth, for lossy formats (up to 800×600).
std::uint32_t smooth(int x, int y) {
    return argb(255, static_cast<std::uint32_t>(x * 255 / 800), static_cast<std::uint32_t>(y * 255 / 600),
                static_cast<std::uint32_t>((x + y) * 255 / 1400));
}

struct exact_case {
    std::string name;
    std::string file;
    int width, height;
    std::function<std::uint32_t(int, int)> expected;  // 0xAARRGGBB
    // In the default placement, where it differs: a classic BMP keeps the library loader's palette
    // colours there (src/decode/bmp.cpp).
    std::function<std::uint32_t(int, int)> classic = {};
};

// 16-bit and n-bit samples derived from position, for exact expectations.
std::uint32_t wide(int x, int y, int c) { return static_cast<std::uint32_t>(x * 977 + y * 531 + c * 12345) & 0xFFFF; }
std::uint32_t narrow(int x, int y, int bits) { return static_cast<std::uint32_t>(x + 3 * y) % (1u << bits); }
// Samples of `bits` bits in four levels a channel, so that a colour key matches many pixels and
// some of its samples many more; at 16 bits the lowest bit varies on its own.
std::uint32_t keyed(int x, int y, int c, int bits) {
    const auto level = static_cast<std::uint32_t>((x >> c) + y * (c + 1)) % 4;
    if (bits == 1) return level & 1;
    return level * ((1u << bits) - 1) / 3 ^ (bits == 16 ? static_cast<std::uint32_t>(x * y) & 1 : 0);
}

// libjpeg's own decode of a JPEG file, with its default settings (the accurate integer DCT and
// smooth upsampling, which the decoder keeps), as 0xAARRGGBB. Four components come out as stored
// and are turned into RGB by a plain model of the rule: each of R, G, B is C′ × K′ / 255 rounded
// (M′, Y′ for G, B), where a primed value is the stored one when the file's Adobe segment says
// that they are stored inverted (as Photoshop writes them), else 255 minus it.
std::vector<std::uint32_t> libjpeg_pixels(const std::string& file, bool adobe_inverted) {
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(file.data()), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    const bool four = d.num_components == 4;
    d.out_color_space = four ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&d);
    const auto n = static_cast<std::size_t>(d.output_components);
    std::vector<JSAMPLE> row(d.output_width * n);
    std::vector<std::uint32_t> out;
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = row.data();
        jpeg_read_scanlines(&d, &r, 1);
        for (std::size_t x = 0; x < d.output_width; ++x) {
            const JSAMPLE* p = &row[x * n];
            if (!four) {
                out.push_back(argb(255, p[0], p[1], p[2]));
                continue;
            }
            const auto light = [&](int k) { return adobe_inverted ? p[k] : 255 - p[k]; };
            const auto rgb = [&](int k) {
                return static_cast<std::uint32_t>(std::lround(light(k) * light(3) / 255.0));
            };
            out.push_back(argb(255, rgb(0), rgb(1), rgb(2)));
        }
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

std::vector<exact_case> lossless_cases() {
    std::vector<exact_case> out;
    const int W = 37, H = 23;
    // PNG: every colour type and depth, interlaced or not.
    for (bool inter : {false, true}) {
        const std::string tag = inter ? " interlaced" : "";
        w::png_options o;
        o.interlaced = inter;
        out.push_back({"PNG RGBA 8" + tag, w::png_rgba(W, H, pattern, true, o), W, H, pattern});
        out.push_back({"PNG RGB 8" + tag, w::png_rgba(W, H, pattern, false, o), W, H, opaque});
        o.colour_type = 6, o.bit_depth = 16;
        out.push_back({"PNG RGBA 16" + tag, w::png(W, H, o, wide), W, H, [](int x, int y) {
                           return argb(rounded(wide(x, y, 3), 65535), rounded(wide(x, y, 0), 65535),
                                       rounded(wide(x, y, 1), 65535), rounded(wide(x, y, 2), 65535));
                       }});
        o.colour_type = 4, o.bit_depth = 16;
        out.push_back({"PNG grey + alpha 16" + tag, w::png(W, H, o, wide), W, H, [](int x, int y) {
                           const std::uint32_t v = rounded(wide(x, y, 0), 65535);
                           return argb(rounded(wide(x, y, 1), 65535), v, v, v);
                       }});
        for (int bits : {1, 2, 4, 8, 16}) {
            o.colour_type = 0, o.bit_depth = bits;
            out.push_back({"PNG grey " + std::to_string(bits) + tag,
                           w::png(W, H, o, [bits](int x, int y, int) { return narrow(x, y, bits); }), W, H,
                           [bits](int x, int y) {
                               const std::uint32_t v = rounded(narrow(x, y, bits), (1u << bits) - 1);
                               return argb(255, v, v, v);
                           }});
        }
        for (int bits : {1, 2, 4, 8}) {
            o.colour_type = 3, o.bit_depth = bits;
            o.palette.clear();
            for (int i = 0; i < (1 << bits); ++i) o.palette.push_back(pattern(i, i * 2));
            const auto palette = o.palette;
            out.push_back({"PNG palette with tRNS " + std::to_string(bits) + tag,
                           w::png(W, H, o, [bits](int x, int y, int) { return narrow(x, y, bits); }), W, H,
                           [bits, palette](int x, int y) { return palette[narrow(x, y, bits)]; }});
        }
        // Colour keys (tRNS for grey and RGB; ImageMagick writes one for `-transparent COLOUR
        // PNG24:`): alpha 0 exactly where every sample equals the key's, the colour kept. 8-bit
        // RGB with a key is read by libpng, not past it.
        for (int bits : {1, 2, 4, 8, 16}) {
            const std::uint32_t top = (1u << bits) - 1;
            for (int colour_type : {0, 2}) {
                if (colour_type == 2 && bits < 8) continue;
                const int channels = colour_type == 2 ? 3 : 1;
                o = w::png_options{};
                o.interlaced = inter;
                o.colour_type = colour_type, o.bit_depth = bits;
                std::vector<std::uint32_t> key;
                for (int c = 0; c < channels; ++c) key.push_back(keyed(5, 1, c, bits));
                if (colour_type == 0)
                    o.transparent_grey = static_cast<int>(key[0]);
                else
                    o.transparent_rgb = key;
                out.push_back({std::string(colour_type == 0 ? "PNG grey " : "PNG RGB ") + std::to_string(bits) +
                                   " with a colour key" + tag,
                               w::png(W, H, o, [bits](int x, int y, int c) { return keyed(x, y, c, bits); }), W, H,
                               [bits, top, channels, key](int x, int y) {
                                   std::uint32_t s[3], alpha = 0;
                                   for (int c = 0; c < 3; ++c) s[c] = keyed(x, y, c < channels ? c : 0, bits);
                                   for (int c = 0; c < channels; ++c)
                                       if (s[c] != key[static_cast<std::size_t>(c)]) alpha = 255;
                                   return argb(alpha, rounded(s[0], top), rounded(s[1], top), rounded(s[2], top));
                               }});
            }
        }
    }
    // Every row filter (row y under filter y % 5), for the rows libpng reads and those read past it;
    // pictures one and two pixels wide, and compressed data cut into IDAT chunks of a few bytes.
    for (auto [fw, chunk] : {std::pair{W, std::size_t{65536}}, {1, std::size_t{1}}, {2, std::size_t{7}}}) {
        const std::string tag = " filtered " + std::to_string(fw) + " wide, IDAT of " + std::to_string(chunk);
        w::png_options o;
        o.filter = 5;
        o.idat_size = chunk;
        out.push_back({"PNG RGBA 8" + tag, w::png_rgba(fw, H, pattern, true, o), fw, H, pattern});
        out.push_back({"PNG RGB 8" + tag, w::png_rgba(fw, H, pattern, false, o), fw, H, opaque});
        o.colour_type = 0, o.bit_depth = 8;
        out.push_back({"PNG grey 8" + tag, w::png(fw, H, o, [](int x, int y, int) { return narrow(x, y, 8); }), fw, H,
                       [](int x, int y) {
                           const std::uint32_t v = narrow(x, y, 8);
                           return argb(255, v, v, v);
                       }});
        o.colour_type = 6, o.bit_depth = 16;
        out.push_back({"PNG RGBA 16" + tag, w::png(fw, H, o, wide), fw, H, [](int x, int y) {
                           return argb(rounded(wide(x, y, 3), 65535), rounded(wide(x, y, 0), 65535),
                                       rounded(wide(x, y, 1), 65535), rounded(wide(x, y, 2), 65535));
                       }});
        o = w::png_options{};
        o.filter = 5;
        o.interlaced = true;
        out.push_back({"PNG RGBA 8 interlaced" + tag, w::png_rgba(fw, H, pattern, true, o), fw, H, pattern});
    }
    for (auto [pw, ph] : {std::pair{1, 1}, {2, 9}, {9, 2}, {5, 5}}) {  // interlace passes left empty
        w::png_options o;
        o.interlaced = true;
        out.push_back({"PNG interlaced " + std::to_string(pw) + "x" + std::to_string(ph),
                       w::png_rgba(pw, ph, pattern, true, o), pw, ph, pattern});
    }
    // GIF: palettes, transparency, interlace, a frame inside a larger screen.
    {
        std::vector<std::uint32_t> global;
        for (int i = 0; i < 256; ++i) global.push_back(pattern(i, 3) & 0xFFFFFF);
        w::gif_frame f;
        f.w = W, f.h = H;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) f.indices.push_back(static_cast<std::uint8_t>(narrow(x, y, 8)));
        const auto colour = [global](int x, int y) { return 0xFF000000u | global[narrow(x, y, 8)]; };
        out.push_back({"GIF", w::gif(W, H, global, {f}), W, H, colour});
        f.interlaced = true;
        out.push_back({"GIF interlaced", w::gif(W, H, global, {f}), W, H, colour});
        // The transparent index: alpha 0 there, its colour kept.
        for (auto [index, inter] : {std::pair{5u, true}, {5u, false}, {0u, false}}) {
            f.interlaced = inter, f.transparent = static_cast<int>(index);
            out.push_back({"GIF transparent index " + std::to_string(index) + (inter ? " interlaced" : ""),
                           w::gif(W, H, global, {f}), W, H, [colour, index](int x, int y) {
                               return narrow(x, y, 8) == index ? colour(x, y) & 0xFFFFFF : colour(x, y);
                           }});
        }
        w::gif_frame small = f;
        small.interlaced = false, small.transparent = -1;
        small.x = 4, small.y = 3;
        small.local_palette.assign(global.rbegin(), global.rend());
        out.push_back({"GIF frame inside the screen, local palette", w::gif(W + 10, H + 6, global, {small}), W + 10,
                       H + 6, [global](int x, int y) -> std::uint32_t {
                           if (x < 4 || y < 3 || x >= 4 + W || y >= 3 + H) return 0;
                           return 0xFF000000u | global[255 - narrow(x - 4, y - 3, 8)];
                       }});
        w::gif_frame wider = small;
        wider.x = 0, wider.y = 0;
        out.push_back({"GIF frame wider than the screen", w::gif(W - 10, H - 5, global, {wider}), W, H,
                       [global](int x, int y) { return 0xFF000000u | global[255 - narrow(x, y, 8)]; }});
        w::gif_frame keyed_frame = small;
        keyed_frame.transparent = 50;
        out.push_back({"GIF frame inside the screen, local palette, transparent index",
                       w::gif(W + 10, H + 6, global, {keyed_frame}), W + 10, H + 6,
                       [global](int x, int y) -> std::uint32_t {
                           if (x < 4 || y < 3 || x >= 4 + W || y >= 3 + H) return 0;
                           const std::uint32_t index = narrow(x - 4, y - 3, 8);
                           return (index == 50 ? 0 : 0xFF000000u) | global[255 - index];
                       }});
    }
    // TIFF: strips converted here, tiles and the rest through the library's reader.
    {
        w::tiff_options o;
        const auto rgb8 = [](int x, int y, int s) {
            return s < 3 ? pattern(x, y) >> (16 - 8 * s) & 0xFF : pattern(x, y) >> 24;
        };
        for (bool be : {false, true})
            for (std::uint16_t compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
                o.big_endian = be, o.compression = compression;
                out.push_back({"TIFF RGB " + std::string(be ? "big" : "little") + "-endian, compression " +
                                   std::to_string(compression),
                               w::tiff(W, H, o, rgb8), W, H, opaque});
            }
        o = w::tiff_options{};
        o.samples = 4, o.alpha = EXTRASAMPLE_UNASSALPHA;
        out.push_back({"TIFF RGBA", w::tiff(W, H, o, rgb8), W, H, pattern});
        o.planar = PLANARCONFIG_SEPARATE;
        out.push_back({"TIFF RGBA in planes", w::tiff(W, H, o, rgb8), W, H, pattern});
        o.planar = PLANARCONFIG_CONTIG, o.tile = 16;
        out.push_back({"TIFF RGBA tiled", w::tiff(W, H, o, rgb8), W, H, pattern});
        // Premultiplied: colour stored times alpha; what comes out is divided back.
        o = w::tiff_options{};
        o.samples = 4, o.alpha = EXTRASAMPLE_ASSOCALPHA;
        const auto pre = [](int x, int y, int s) {
            const std::uint32_t a = static_cast<std::uint32_t>(x * 40 + 15) & 0xFF;
            return s == 3 ? a : (static_cast<std::uint32_t>(y * 11 + s * 60) & 0xFF) * a / 255;
        };
        const auto unpre = [pre](int x, int y) {
            const std::uint32_t a = pre(x, y, 3);
            auto c = [&](int s) {
                return a == 0 ? 0u : std::min<std::uint32_t>(255, (pre(x, y, s) * 255 + a / 2) / a);
            };
            return argb(a, c(0), c(1), c(2));
        };
        out.push_back({"TIFF premultiplied RGBA", w::tiff(W, H, o, pre), W, H, unpre});
        o.tile = 16;
        out.push_back({"TIFF premultiplied RGBA tiled", w::tiff(W, H, o, pre), W, H, unpre});
        o = w::tiff_options{};
        o.bits = 16, o.big_endian = true;
        out.push_back({"TIFF RGB 16 big-endian", w::tiff(W, H, o, wide), W, H, [](int x, int y) {
                           return argb(255, rounded(wide(x, y, 0), 65535), rounded(wide(x, y, 1), 65535),
                                       rounded(wide(x, y, 2), 65535));
                       }});
        for (int bits : {1, 2, 4, 8, 16})
            for (std::uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
                o = w::tiff_options{};
                o.photometric = photometric, o.samples = 1, o.bits = static_cast<std::uint16_t>(bits);
                out.push_back({"TIFF grey " + std::to_string(bits) +
                                   (photometric == PHOTOMETRIC_MINISWHITE ? " white is zero" : ""),
                               w::tiff(W, H, o, [bits](int x, int y, int) { return narrow(x, y, bits); }), W, H,
                               [bits, photometric](int x, int y) {
                                   std::uint32_t v = rounded(narrow(x, y, bits), (1u << bits) - 1);
                                   if (photometric == PHOTOMETRIC_MINISWHITE) v = 255 - v;
                                   return argb(255, v, v, v);
                               }});
            }
        for (int bits : {4, 8}) {
            o = w::tiff_options{};
            o.photometric = PHOTOMETRIC_PALETTE, o.samples = 1, o.bits = static_cast<std::uint16_t>(bits);
            const int n = 1 << bits;
            o.colour_map.resize(3 * n);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < 3; ++c) o.colour_map[c * n + i] = static_cast<std::uint16_t>(wide(i, c, 0));
            const auto map = o.colour_map;
            out.push_back({"TIFF palette " + std::to_string(bits),
                           w::tiff(W, H, o, [bits](int x, int y, int) { return narrow(x, y, bits); }), W, H,
                           [map, n, bits](int x, int y) {
                               const std::uint32_t i = narrow(x, y, bits);
                               return argb(255, rounded(map[i], 65535), rounded(map[n + i], 65535),
                                           rounded(map[2 * n + i], 65535));
                           }});
        }
    }
    // PNM and PAM.
    {
        auto text = [](int kind, int width, int height, int maxval) {
            std::string s(1, 'P');
            s += std::to_string(kind);
            s += "\n# a comment\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
            if (kind != 1 && kind != 4) s += std::to_string(maxval) + "\n";
            return s;
        };
        for (int maxval : {1, 7, 255, 1000, 65535}) {
            std::string p5 = text(5, W, H, maxval), p2 = text(2, W, H, maxval), p6 = text(6, W, H, maxval),
                        p3 = text(3, W, H, maxval);
            auto sample = [maxval](int x, int y, int c) {
                return static_cast<std::uint32_t>(x * 31 + y * 17 + c * 101) % (maxval + 1);
            };
            auto put = [maxval](std::string& s, std::uint32_t v) {
                if (maxval > 255) s += static_cast<char>(v >> 8);
                s += static_cast<char>(v & 0xFF);
            };
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    put(p5, sample(x, y, 0));
                    p2 += std::to_string(sample(x, y, 0)) + (x % 5 == 4 ? "\n" : " ");
                    for (int c = 0; c < 3; ++c) put(p6, sample(x, y, c)), p3 += std::to_string(sample(x, y, c)) + " ";
                }
            const auto grey = [sample, maxval](int x, int y) {
                const std::uint32_t v = rounded(sample(x, y, 0), static_cast<std::uint32_t>(maxval));
                return argb(255, v, v, v);
            };
            const auto colour = [sample, maxval](int x, int y) {
                const auto m = static_cast<std::uint32_t>(maxval);
                return argb(255, rounded(sample(x, y, 0), m), rounded(sample(x, y, 1), m), rounded(sample(x, y, 2), m));
            };
            const std::string m = " maxval " + std::to_string(maxval);
            out.push_back({"P5" + m, p5, W, H, grey});
            out.push_back({"P2" + m, p2, W, H, grey});
            out.push_back({"P6" + m, p6, W, H, colour});
            out.push_back({"P3" + m, p3, W, H, colour});
        }
        std::string p4 = text(4, W, H, 1), p1 = text(1, W, H, 1);
        for (int y = 0; y < H; ++y) {
            std::uint32_t acc = 0;
            for (int x = 0; x < W; ++x) {
                const std::uint32_t bit = narrow(x, y, 1);
                acc = acc << 1 | bit;
                if (x % 8 == 7) p4 += static_cast<char>(acc), acc = 0;
                p1 += bit ? '1' : '0';  // digits need no spaces
            }
            if (W % 8) p4 += static_cast<char>(acc << (8 - W % 8));
            p1 += '\n';
        }
        const auto bw = [](int x, int y) { return narrow(x, y, 1) ? argb(255, 0, 0, 0) : argb(255, 255, 255, 255); };
        out.push_back({"P4", p4, W, H, bw});
        out.push_back({"P1", p1, W, H, bw});
        // PAM: every tuple type, at one and two bytes a sample. The colour from the samples
        // scaled to 8 bits; CMYK is ink: R = (255 − C) × (255 − K) / 255, rounded (here each
        // CMYK pixel has either C, M and Y or K at 0 or the maxval, so that every product is
        // whole; CmykPamIsRoundedAsCmykJpegIs holds the rounding).
        struct tuple_type {
            std::string name;
            int depth;
            std::uint32_t (*colour)(const std::uint32_t* s);
        };
        const tuple_type tuple_types[] = {
            {"BLACKANDWHITE", 1, [](const std::uint32_t* s) { return argb(255, s[0], s[0], s[0]); }},
            {"GRAYSCALE", 1, [](const std::uint32_t* s) { return argb(255, s[0], s[0], s[0]); }},
            {"GRAYSCALE_ALPHA", 2, [](const std::uint32_t* s) { return argb(s[1], s[0], s[0], s[0]); }},
            {"RGB", 3, [](const std::uint32_t* s) { return argb(255, s[0], s[1], s[2]); }},
            {"RGB_ALPHA", 4, [](const std::uint32_t* s) { return argb(s[3], s[0], s[1], s[2]); }},
            {"CMYK", 4,
             [](const std::uint32_t* s) {
                 const auto ink = [&](int c) {
                     return static_cast<std::uint32_t>(std::lround((255.0 - s[c]) * (255.0 - s[3]) / 255));
                 };
                 return argb(255, ink(0), ink(1), ink(2));
             }},
        };
        for (const auto& t : tuple_types)
            for (int maxval : {1, 255, 65535}) {
                if ((maxval == 1) != (t.name == "BLACKANDWHITE")) continue;
                const bool cmyk = t.name == "CMYK";
                const auto sample = [maxval, cmyk](int x, int y, int c) {
                    const std::uint32_t v = maxval == 1 ? narrow(x + c, y, 1)
                        : maxval == 255                 ? pattern(x, y) >> (c < 3 ? 16 - 8 * c : 24) & 0xFF
                                                        : wide(x, y, c);
                    const bool whole = cmyk && (c == 3) == ((x + y) % 2 == 1);
                    return whole ? v > static_cast<std::uint32_t>(maxval) / 2 ? static_cast<std::uint32_t>(maxval) : 0u
                                 : v;
                };
                std::string pam = "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) + "\nDEPTH " +
                    std::to_string(t.depth) + "\nMAXVAL " + std::to_string(maxval) + "\nTUPLTYPE " + t.name +
                    "\nENDHDR\n";
                for (int y = 0; y < H; ++y)
                    for (int x = 0; x < W; ++x)
                        for (int c = 0; c < t.depth; ++c) {
                            if (maxval > 255) pam += static_cast<char>(sample(x, y, c) >> 8);
                            pam += static_cast<char>(sample(x, y, c) & 0xFF);
                        }
                out.push_back({"PAM " + t.name + " maxval " + std::to_string(maxval), pam, W, H,
                               [t, sample, maxval](int x, int y) {
                                   std::uint32_t s[4] = {};
                                   for (int c = 0; c < t.depth; ++c)
                                       s[c] = rounded(sample(x, y, c), static_cast<std::uint32_t>(maxval));
                                   return t.colour(s);
                               }});
            }
    }
    // JPEG, against libjpeg's own decode of the same file (lossy: never against the source). CMYK
    // and YCCK with the Adobe segment (values stored inverted) and without it (read as plain
    // CMYK, as libjpeg reads them); metadata before the image larger than the decoder's 64 KiB
    // read buffer (an ICC profile in APP2 segments, XMP in APP1), skipped after an EXIF APP1 or
    // without one.
    {
        const auto inks = [](int x, int y) {  // 0xCCMMYYKK
            return static_cast<std::uint32_t>(x * 255 / (W - 1)) << 24 |
                static_cast<std::uint32_t>(y * 255 / (H - 1)) << 16 | static_cast<std::uint32_t>((x + y) * 4) << 8 |
                static_cast<std::uint32_t>(x * y % 200);
        };
        for (J_COLOR_SPACE space : {JCS_CMYK, JCS_YCCK})
            for (bool adobe : {true, false}) {
                w::jpeg_options o;
                o.four_components = space, o.adobe_segment = adobe;
                const std::string file = w::jpeg(
                    W, H, [&](int x, int y) { return adobe ? ~inks(x, y) : inks(x, y); }, o);
                const auto pixels = libjpeg_pixels(file, adobe);
                out.push_back({std::string(space == JCS_CMYK ? "JPEG CMYK" : "JPEG YCCK") +
                                   (adobe ? " with the Adobe segment" : " without the Adobe segment"),
                               file, W, H,
                               [pixels](int x, int y) { return pixels[static_cast<std::size_t>(y) * W + x]; }});
            }
        for (bool exif : {true, false}) {
            w::jpeg_options o;
            if (exif) o.app1 = w::exif_app1(1, false);
            const std::string icc = std::string("ICC_PROFILE\0", 12);
            o.segments = {{JPEG_APP0 + 1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + std::string(30000, 'x')},
                          {JPEG_APP0 + 2, icc + "\x01\x02" + std::string(60000, 'i')},
                          {JPEG_APP0 + 2, icc + "\x02\x02" + std::string(20000, 'j')}};
            const std::string file = w::jpeg(W, H, pattern, o);
            const auto pixels = libjpeg_pixels(file, false);
            out.push_back({std::string("JPEG with 110 kB of ICC and XMP segments") + (exif ? " after EXIF" : ""), file,
                           W, H, [pixels](int x, int y) { return pixels[static_cast<std::size_t>(y) * W + x]; }});
        }
    }
    // WebP lossless.
    out.push_back({"WebP lossless RGBA", w::webp(W, H, pattern, true), W, H, pattern});
    out.push_back(
        {"WebP lossless, EXIF", w::webp_with_exif(w::webp(W, H, pattern, true), W, H, 1, true), W, H, pattern});
    out.push_back(
        {"WebP animation: the first frame on its canvas",
         w::webp_animation(W + 6, H + 4,
                           {{w::webp(W, H, pattern, true), 2, 4, W, H}, {w::webp(W, H, opaque, true), 0, 0, W, H}}),
         W + 6, H + 4, [](int x, int y) { return x < 2 || y < 4 || x >= W + 2 ? 0u : pattern(x - 2, y - 4); }});
    // BMP: every header, depth and compression. Classic BMPs (12- and 40-byte headers, bottom-up,
    // what the library's loader read) keep that loader's 6-bit palette colours in the default
    // placement; every other BMP, and every BMP under --fit, has the file's own colours.
    {
        namespace bb = bmp_builder;
        std::vector<std::uint32_t> v32, v16;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                v32.push_back(pattern(x, y)), v16.push_back(static_cast<std::uint32_t>(wide(x, y, 0)));
        auto masks = [](std::vector<std::uint32_t> m) {
            std::string s;
            for (auto v : m) bb::put32(s, v);
            return s;
        };
        auto v5 = [&](std::int32_t height, std::uint16_t bits, std::uint32_t compression, std::vector<std::uint32_t> m,
                      const std::string& extra, const std::string& pixels) {
            // A 124-byte header: the 40-byte fields, the masks, then colour space fields.
            std::string f = bb::windows_file({W, height, 1, bits, compression, 0, 0, 124}, "", "");
            f.resize(14 + 40);
            f += masks(m);
            f += "BGRs" + std::string(124 - 56 - 4, '\0');
            f += extra;
            const auto offset = static_cast<std::uint32_t>(f.size());
            for (int k = 0; k < 4; ++k) f[10 + k] = static_cast<char>(offset >> (8 * k));
            return f + pixels;
        };
        auto rep = [](std::uint32_t v, int n) {  // bit replication to 8 bits
            std::uint32_t out = 0;
            int have = 0;
            while (have < 8) out = out << n | v, have += n;
            return out >> (have - 8);
        };
        out.push_back({"BMP V5 32 bits with alpha",
                       v5(H, 32, bb::bitfields, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, "", bb::rows(W, H, 32, v32)), W,
                       H, pattern});
        out.push_back({"BMP V5 32 bits, other channel order",
                       v5(H, 32, bb::bitfields, {0xFF, 0xFF00, 0xFF0000, 0}, "", bb::rows(W, H, 32, v32)), W, H,
                       [](int x, int y) {
                           const std::uint32_t p = pattern(x, y);
                           return argb(255, p & 0xFF, p >> 8 & 0xFF, p >> 16 & 0xFF);
                       }});
        out.push_back({"BMP V5 32 bits without masks: no alpha",
                       v5(H, 32, bb::rgb, {0, 0, 0, 0}, "", bb::rows(W, H, 32, v32)), W, H, opaque});
        out.push_back({"BMP V5 top-down 24 bits", v5(-H, 24, bb::rgb, {0, 0, 0, 0}, "", bb::rows(W, H, 24, v32)), W, H,
                       [](int x, int y) {
                           return opaque(
                               x, H - 1 - y);  // rows(...) writes bottom-up: read top-down, they come upside down
                       }});
        // Bit fields of every width: a field narrower than 8 bits repeats its bits, a wider one
        // is rounded (10-bit 514 is 128).
        std::vector<std::uint32_t> v32w;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) v32w.push_back(wide(x, y, 0) << 16 | wide(x, y, 1));
        struct fields_case {
            std::string name;
            std::uint16_t bits;
            bool v5;  // else a 40-byte header with three masks after it
            std::vector<std::uint32_t> masks;
        };
        const fields_case fields[] = {
            {"V5 16 bits 5-6-5", 16, true, {0xF800, 0x7E0, 0x1F, 0}},
            {"V5 16 bits 1-5-5-5", 16, true, {0x7C00, 0x3E0, 0x1F, 0x8000}},
            {"V5 16 bits 4-4-4-4", 16, true, {0xF00, 0xF0, 0xF, 0xF000}},
            {"V5 16 bits 9-3-4", 16, true, {0xFF80, 0x70, 0xF, 0}},
            {"32 bits 10-10-10", 32, false, {0x3FF00000, 0xFFC00, 0x3FF}},
            {"V5 32 bits 2-10-10-10", 32, true, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000u}},
            {"V5 32 bits 11-11-10", 32, true, {0xFFE00000u, 0x1FFC00, 0x3FF, 0}},
            {"V5 32 bits 12-12-8", 32, true, {0xFFF00000u, 0xFFF00, 0xFF, 0}},
            {"V5 32 bits 3-3-2, 1-bit alpha", 32, true, {0xE0, 0x1C, 0x3, 0x100}},
        };
        for (const auto& t : fields) {
            const auto& values = t.bits == 16 ? v16 : v32w;
            const std::string file = t.v5 ? v5(H, t.bits, bb::bitfields, t.masks, "", bb::rows(W, H, t.bits, values))
                                          : bb::windows_file({W, H, 1, t.bits, bb::bitfields, 0, 0, 40}, masks(t.masks),
                                                             bb::rows(W, H, t.bits, values));
            out.push_back({"BMP " + t.name, file, W, H, [t, values, rep](int x, int y) {
                               const std::uint32_t v = values[static_cast<std::size_t>(y) * W + x];
                               auto get = [&](std::size_t k, std::uint32_t none) {
                                   const std::uint32_t mask = k < t.masks.size() ? t.masks[k] : 0;
                                   if (mask == 0) return none;
                                   int shift = 0, n = 0;
                                   while (!(mask >> shift & 1)) ++shift;
                                   while (n < 32 - shift && (mask >> (shift + n) & 1)) ++n;
                                   const std::uint32_t field = (v & mask) >> shift;
                                   return n <= 8 ? rep(field, n) : rounded(field, (1u << n) - 1);
                               };
                               return argb(get(3, 255), get(0, 0), get(1, 0), get(2, 0));
                           }});
        }
        std::vector<bb::colour> palette;
        std::vector<std::uint32_t> colours, indices;
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t p = pattern(i, 1);
            palette.push_back(
                {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)});
            colours.push_back(p | 0xFF000000u);
        }
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) indices.push_back(narrow(x, y, 8));
        // Palette colours as the library's loader keeps them: 6 bits a component.
        std::vector<std::uint32_t> six_bit_colours;
        for (std::uint32_t c : colours) six_bit_colours.push_back(0xFF000000u | ((c & 0xFCFCFC) | (c >> 6 & 0x030303)));
        out.push_back(
            {"BMP GIMP-style 8 bits with masks: exact colours",
             v5(H, 8, bb::bitfields, {0xFF0000, 0xFF00, 0xFF, 0}, bb::palette(palette), bb::rows(W, H, 8, indices)), W,
             H, [colours](int x, int y) { return colours[narrow(x, y, 8)]; }});
        out.push_back(
            {"BMP top-down 8 bits",
             bb::windows_file({W, -H, 1, 8, bb::rgb, 0, 0, 40}, bb::palette(palette), bb::rows(W, H, 8, indices)), W, H,
             [colours](int x, int y) { return colours[narrow(x, H - 1 - y, 8)]; }});
        std::vector<std::uint8_t> idx8(indices.begin(), indices.end());
        std::string padded;  // RLE8 rows coded with their padding, as ImageMagick writes them
        for (int y = H - 1; y >= 0; --y) {
            for (int x = 0; x < W; ++x) padded += static_cast<char>(1), padded += static_cast<char>(idx8[y * W + x]);
            padded += std::string("\x03\x00\x00\x00", 4);  // 3 pixels of padding, end of line
        }
        padded += std::string("\0\1", 2);
        out.push_back({"BMP RLE8, rows padded past the width",
                       bb::windows_file({W, H, 1, 8, bb::rle8, 0, 0, 40}, bb::palette(palette), padded), W, H,
                       [colours](int x, int y) { return colours[narrow(x, y, 8)]; },
                       [six_bit_colours](int x, int y) { return six_bit_colours[narrow(x, y, 8)]; }});
        out.push_back({"BMP V5 RLE8",
                       v5(H, 8, bb::rle8, {0, 0, 0, 0}, bb::palette(palette), bb::rle8_stream(W, H, idx8)), W, H,
                       [colours](int x, int y) { return colours[narrow(x, y, 8)]; }});
        std::vector<std::uint8_t> idx4;
        for (auto i : indices) idx4.push_back(static_cast<std::uint8_t>(i & 15));
        out.push_back({"BMP V5 RLE4",
                       v5(H, 4, bb::rle4, {0, 0, 0, 0},
                          bb::palette(std::vector<bb::colour>(palette.begin(), palette.begin() + 16)),
                          bb::rle4_stream(W, H, idx4)),
                       W, H, [colours](int x, int y) { return colours[narrow(x, y, 8) & 15]; }});
        // Classic BMPs: Windows and OS/2 headers, palettes of every size and 24 bits.
        for (int bits : {1, 4, 8, 24})
            for (bool os2 : {false, true}) {
                const auto bits16 = static_cast<std::uint16_t>(bits);
                const std::uint32_t index_mask = bits == 24 ? 0xFF : (1u << bits) - 1;
                std::vector<std::uint32_t> values;
                for (std::uint32_t i : indices) values.push_back(bits == 24 ? colours[i] & 0xFFFFFF : i & index_mask);
                const std::string entries =
                    bits == 24 ? "" : bb::palette({palette.begin(), palette.begin() + (1 << bits)}, os2);
                const std::string rows = bb::rows(W, H, bits, values);
                out.push_back({std::string(os2 ? "BMP OS/2 " : "BMP ") + std::to_string(bits) + " bits",
                               os2 ? bb::os2_file(W, H, bits16, entries, rows)
                                   : bb::windows_file({W, H, 1, bits16, bb::rgb, 0, 0, 40}, entries, rows),
                               W, H,
                               [colours, index_mask](int x, int y) { return colours[narrow(x, y, 8) & index_mask]; },
                               [bits, colours, six_bit_colours, index_mask](int x, int y) {
                                   return (bits == 24 ? colours : six_bit_colours)[narrow(x, y, 8) & index_mask];
                               }});
            }
    }
    return out;
}

void expect_pixels(const decoded_picture& p, int width, int height,
                   const std::function<std::uint32_t(int, int)>& expected, int tolerance = 0) {
    ASSERT_EQ(p.width, width);
    ASSERT_EQ(p.height, height);
    ASSERT_EQ(p.pixels.size(), static_cast<std::size_t>(width) * height);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t got = p.pixels[static_cast<std::size_t>(y) * width + x], want = expected(x, y);
            bool close = true;
            for (int k = 0; k < 32; k += 8)
                close = close &&
                    std::abs(static_cast<int>(got >> k & 0xFF) - static_cast<int>(want >> k & 0xFF)) <= tolerance;
            if (!close && ++wrong <= 3)
                ADD_FAILURE() << "at (" << x << ", " << y << "): " << std::hex << got << " instead of " << want;
        }
}

}  // namespace

// Each case as the default placement decodes it (the corner, classic BMPs in the library's
// colours) and as --fit decodes it (the whole picture, not shrunk: these pictures are small).
TEST(Decoders, LosslessVariantsGiveTheirExactPixels) {
    for (const auto& c : lossless_cases())
        for (const placement place : {placement::corner, placement::fit}) {
            SCOPED_TRACE(c.name + (place == placement::corner ? ", default placement" : ", --fit"));
            const decoded_result r = decode(c.file, request_for(place));
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.picture.stored_width, c.width);
            EXPECT_EQ(r.picture.stored_height, c.height);
            EXPECT_EQ(r.picture.orientation, 1);
            EXPECT_EQ(r.picture.shrink, 1);
            expect_pixels(r.picture, c.width, c.height,
                          place == placement::corner && c.classic ? c.classic : c.expected);
        }
}

// CMYK is rounded the same way in every format (as a CMYK JPEG's is, and as ImageMagick converts
// it): (255 − 100) × (255 − 50) / 255 is 124.6, so 125. TIFF strips are read here, TIFF tiles by
// the library's reader with our own CMYK routine.
TEST(Decoders, CmykIsRoundedTheSameInEveryFormat) {
    w::tiff_options strips;
    strips.photometric = PHOTOMETRIC_SEPARATED;
    strips.samples = 4;
    w::tiff_options tiles = strips;
    tiles.tile = 16;
    const auto ink = [](int, int, int s) { return s < 3 ? 100u : 50u; };
    const std::pair<std::string, std::string> files[] = {
        {"PAM", std::string("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n") + "\x64\x64\x64\x32"},
        {"TIFF strips", w::tiff(1, 1, strips, ink)},
        {"TIFF tiles", w::tiff(1, 1, tiles, ink)},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        const decoded_result r = decode(file, request_for(placement::fit));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.picture.pixels, std::vector<std::uint32_t>{0xFF7D7D7Du});
    }
}

// TIFF layouts the library reads and that were once refused: uncompressed tiles of a size that is
// no multiple of 1,024 bytes (16 × 16 RGB is 768), read from a file and from memory; BigTIFF in
// both byte orders.
TEST(Decoders, TiffTilesOfAnySizeAndBigTiffAreRead) {
    const int W = 40, H = 37;
    const auto sample = [](int x, int y, int s) { return static_cast<std::uint32_t>(x * 5 + y * 3 + s * 70) & 0xFF; };
    std::vector<std::uint32_t> expected;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) expected.push_back(argb(255, sample(x, y, 0), sample(x, y, 1), sample(x, y, 2)));
    w::tiff_options tiled, big, big_tiled_be;
    tiled.tile = 16;
    big.big_tiff = true;
    big_tiled_be.big_tiff = big_tiled_be.big_endian = true;
    big_tiled_be.tile = 32;
    temp_dir dir;
    for (const auto& [name, options] : {std::pair{"tiles 16x16 RGB", tiled}, std::pair{"BigTIFF", big},
                                        std::pair{"BigTIFF big-endian, tiles 32x32", big_tiled_be}}) {
        SCOPED_TRACE(name);
        const std::string file = w::tiff(W, H, options, sample);
        const decoded_result r = decode(file, everything());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.picture.pixels, expected);
        write_file(dir / "t.tif", file);
        decoded_picture from_file;
        std::string error;
        ASSERT_TRUE(load_picture((dir / "t.tif").string(), everything(), from_file, error)) << error;
        EXPECT_EQ(from_file.pixels, expected);
    }
}

// A PNG's rows are read and nothing after them: libpng would inflate the rest of the compressed
// stream after the last row (a few kilobytes can hold gigabytes of zeros), and the rows read past
// libpng need no IEND. Each file holds every row, CRC-checked, and then its compressed stream goes
// on (unfinished) or ends, and the file stops right after its last IDAT chunk.
TEST(Decoders, PngRowsAreReadAndNothingAfterThem) {
    struct shape {
        const char* name;
        int colour_type, channels;
        bool interlaced;
    } shapes[] = {{"grey (libpng)", 0, 1, false},
                  {"grey interlaced (libpng)", 0, 1, true},
                  {"RGB (rows read past libpng)", 2, 3, false}};
    const int W = 5, H = 9;
    const auto value = [](int x, int y, int c) { return static_cast<std::uint8_t>(x * 40 + y * 17 + c * 60); };
    for (const shape& sh : shapes)
        for (const bool stream_goes_on : {true, false}) {
            SCOPED_TRACE(std::string(sh.name) + (stream_goes_on ? ", stream goes on" : ", stream ends"));
            // Adam7 passes of a W × H picture, or the plain rows, each with filter type 0.
            std::string raw;
            const int passes = sh.interlaced ? 7 : 1;
            static const int x0[7] = {0, 4, 0, 2, 0, 1, 0}, dx[7] = {8, 8, 4, 4, 2, 2, 1};
            static const int y0[7] = {0, 0, 4, 0, 2, 0, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
            for (int p = 0; p < passes; ++p) {
                const int sx = sh.interlaced ? x0[p] : 0, stx = sh.interlaced ? dx[p] : 1;
                const int sy = sh.interlaced ? y0[p] : 0, sty = sh.interlaced ? dy[p] : 1;
                if (sx >= W || sy >= H) continue;
                for (int y = sy; y < H; y += sty) {
                    raw += '\0';
                    for (int x = sx; x < W; x += stx)
                        for (int c = 0; c < sh.channels; ++c) raw += static_cast<char>(value(x, y, c));
                }
            }
            z_stream z{};
            ASSERT_EQ(deflateInit(&z, 9), Z_OK);
            std::string idat(1 << 20, '\0');
            z.next_out = reinterpret_cast<Bytef*>(idat.data());
            z.avail_out = static_cast<uInt>(idat.size());
            z.next_in = reinterpret_cast<Bytef*>(raw.data());
            z.avail_in = static_cast<uInt>(raw.size());
            deflate(&z, stream_goes_on ? Z_SYNC_FLUSH : Z_FINISH);
            if (stream_goes_on) {
                std::string zeros(4 << 20, '\0');  // more than any reader should inflate
                z.next_in = reinterpret_cast<Bytef*>(zeros.data());
                z.avail_in = static_cast<uInt>(zeros.size());
                deflate(&z, Z_SYNC_FLUSH);
            }
            idat.resize(idat.size() - z.avail_out);
            deflateEnd(&z);
            std::string ihdr;
            for (const std::uint32_t v : {static_cast<std::uint32_t>(W), static_cast<std::uint32_t>(H)})
                for (int k = 3; k >= 0; --k) ihdr += static_cast<char>(v >> (8 * k));
            ihdr += std::string{8, static_cast<char>(sh.colour_type), 0, 0, static_cast<char>(sh.interlaced)};
            // The stream that goes on is cut after the rows, in the middle of a chunk sequence: the
            // file ends after an IDAT chunk whose stream has not ended.
            const std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + w::png_chunk("IHDR", ihdr) +
                w::png_chunk("IDAT", idat.substr(0, idat.size() / 2)) + w::png_chunk("IDAT", idat.substr(idat.size() / 2));
            std::vector<std::uint32_t> expected;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    expected.push_back(sh.channels == 1 ? argb(255, value(x, y, 0), value(x, y, 0), value(x, y, 0))
                                                        : argb(255, value(x, y, 0), value(x, y, 1), value(x, y, 2)));
            for (const decode_request& request : {everything(), corner(3, 4)}) {
                const decoded_result r = decode(file, request);
                ASSERT_TRUE(r.ok) << r.error;
                for (int y = 0; y < r.picture.height; ++y)
                    for (int x = 0; x < r.picture.width; ++x)
                        EXPECT_EQ(r.picture.pixels[static_cast<std::size_t>(y) * r.picture.width + x],
                                  expected[static_cast<std::size_t>(y) * W + x])
                            << x << "," << y;
            }
        }
}

// Lossy and lossless pictures larger than the boxes: the corner the default mode decodes is the
// same as that corner of the whole picture, whatever the box.
TEST(Decoders, TheCornerIsTheSameAsInTheWholePicture) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& c : lossless_cases()) files.emplace_back(c.name, c.file);
    const int W = 203, H = 131;
    for (auto [h, v] : {std::pair{1, 1}, {2, 1}, {2, 2}}) {
        for (bool progressive : {false, true}) {
            w::jpeg_options o;
            o.h_samp = h, o.v_samp = v, o.progressive = progressive, o.quality = 80;
            files.emplace_back(
                "JPEG " + std::to_string(h) + "x" + std::to_string(v) + (progressive ? " progressive" : ""),
                w::jpeg(W, H, pattern, o));
        }
    }
    w::jpeg_options grey;
    grey.grey = true;
    files.emplace_back("JPEG grey", w::jpeg(W, H, pattern, grey));
    files.emplace_back("WebP lossy", w::webp(W, H, smooth, false));
    files.emplace_back("WebP lossy with alpha", w::webp(W, H, pattern, false));
    files.emplace_back("WebP lossless", w::webp(W, H, pattern, true));
    files.emplace_back("WebP animation, a lossy frame with alpha first",
                       w::webp_animation(W, H,
                                         {{w::webp(W - 10, H - 20, pattern, false), 4, 6, W - 10, H - 20},
                                          {w::webp(8, 8, pattern, true), 0, 0, 8, 8}}));
    w::tiff_options t;
    t.compression = COMPRESSION_JPEG, t.rows_per_strip = 16;
    files.emplace_back("TIFF JPEG-compressed",
                       w::tiff(W, H, t, [](int x, int y, int s) { return smooth(x, y) >> (16 - 8 * s) & 0xFF; }));
    files.emplace_back("PNG RGBA", w::png_rgba(W, H, pattern));
    w::png_options inter;
    inter.interlaced = true;
    files.emplace_back("PNG interlaced", w::png_rgba(W, H, pattern, true, inter));

    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        const decoded_result whole = decode(file, everything());
        ASSERT_TRUE(whole.ok) << whole.error;
        const int sw = whole.picture.width, sh = whole.picture.height;
        for (auto [bw, bh] : {std::pair{1, 1}, {17, 5}, {33, 16}, {64, 48}, {sw - 1, sh - 1}, {sw + 3, sh}}) {
            const decoded_result part = decode(file, corner(bw, bh));
            ASSERT_TRUE(part.ok) << part.error;
            EXPECT_EQ(part.picture.stored_width, sw);
            EXPECT_EQ(part.picture.stored_height, sh);
            const int pw = std::min(bw, sw), ph = std::min(bh, sh);
            expect_pixels(part.picture, pw, ph,
                          [&](int x, int y) { return whole.picture.pixels[static_cast<std::size_t>(y) * sw + x]; });
        }
    }
}

namespace {

// Where the stored pixel (x, y) of a width × height picture lands once turned upright.
std::pair<int, int> upright_position(int orientation, int x, int y, int width, int height) {
    switch (orientation) {
        case 2: return {width - 1 - x, y};
        case 3: return {width - 1 - x, height - 1 - y};
        case 4: return {x, height - 1 - y};
        case 5: return {y, x};
        case 6: return {height - 1 - y, x};
        case 7: return {height - 1 - y, width - 1 - x};
        case 8: return {y, width - 1 - x};
        default: return {x, y};
    }
}

// An upright picture whose four quadrants have four flat colours, in 8×8 blocks.
std::uint32_t quadrants(int x, int y) {
    static const std::uint32_t colours[4] = {0xFFE02010, 0xFF10C020, 0xFF2030D0, 0xFFF0F0F0};
    return colours[(x >= 24 ? 1 : 0) + (y >= 16 ? 2 : 0)];
}

}  // namespace

// For each orientation the file stores the picture turned the other way: the decoder delivers
// what is stored and the orientation, and turning it upright gives the known picture.
TEST(Decoders, OrientationIsReadAndPixelsStayAsStored) {
    const int UW = 48, UH = 32;
    for (int o = 1; o <= 8; ++o) {
        const int sw = o >= 5 ? UH : UW, sh = o >= 5 ? UW : UH;
        const auto stored = [o, sw, sh](int x, int y) {
            const auto [ux, uy] = upright_position(o, x, y, sw, sh);
            return quadrants(ux, uy);
        };
        w::jpeg_options jo;
        jo.app1 = w::exif_app1(o, o % 2 == 0);
        w::png_options po;
        po.before_idat = w::png_chunk("eXIf", w::exif_block(o, true));
        w::png_options late;  // eXIf after the pixels: found all the same
        late.after_idat = w::png_chunk("eXIf", w::exif_block(o, false));
        w::tiff_options to;
        to.orientation = o, to.big_endian = o % 2 == 1;
        const std::pair<std::string, std::string> files[] = {
            {"JPEG", w::jpeg(sw, sh, stored, jo)},
            {"PNG", w::png_rgba(sw, sh, stored, false, po)},
            {"PNG, eXIf late", w::png_rgba(sw, sh, stored, false, late)},
            {"WebP", w::webp_with_exif(w::webp(sw, sh, stored, true), sw, sh, o, false)},
            {"TIFF", w::tiff(sw, sh, to, [&](int x, int y, int s) { return stored(x, y) >> (16 - 8 * s) & 0xFF; })},
        };
        for (const auto& [format, file] : files) {
            SCOPED_TRACE(format + " orientation " + std::to_string(o));
            const decoded_result r = decode(file, everything());
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.picture.orientation, o);
            const int tolerance = format == "JPEG" ? 3 : 0;
            expect_pixels(r.picture, sw, sh, stored, tolerance);
            // Turned upright by the orientation, the known picture.
            int wrong = 0;
            for (int y = 0; y < sh; ++y)
                for (int x = 0; x < sw; ++x) {
                    const auto [ux, uy] = upright_position(o, x, y, sw, sh);
                    const std::uint32_t got = r.picture.pixels[static_cast<std::size_t>(y) * sw + x];
                    if (std::abs(static_cast<int>(got >> 16 & 0xFF) -
                                 static_cast<int>(quadrants(ux, uy) >> 16 & 0xFF)) > tolerance)
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0);
            // The default mode decodes what the upright corner needs.
            const decoded_result part = decode(file, corner(20, 10));
            ASSERT_TRUE(part.ok) << part.error;
            const stored_region need = needed_region(corner(20, 10), sw, sh, o);
            EXPECT_EQ(part.picture.width, need.width);
            EXPECT_EQ(part.picture.height, need.height);
        }
    }
}

TEST(Decoders, TransparencyIsDeliveredAsAlpha) {
    // A PNG with a transparent surround: alpha 0 there, the hidden colour kept as stored.
    const auto surround = [](int x, int y) { return x < 4 || y < 4 || x >= 28 || y >= 20 ? 0x00FF00FFu : 0xFF203040u; };
    const decoded_result png = decode(w::png_rgba(32, 24, surround), everything());
    ASSERT_TRUE(png.ok) << png.error;
    expect_pixels(png.picture, 32, 24, surround);
    // Lossy WebP with alpha keeps its alpha exactly (it is coded losslessly).
    const decoded_result webp = decode(w::webp(32, 24, surround, false), everything());
    ASSERT_TRUE(webp.ok) << webp.error;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(webp.picture.pixels[static_cast<std::size_t>(y) * 32 + x] >> 24, surround(x, y) >> 24);
    // Formats without alpha deliver it opaque.
    const decoded_result jpeg = decode(w::jpeg(32, 24, surround), everything());
    ASSERT_TRUE(jpeg.ok) << jpeg.error;
    for (auto p : jpeg.picture.pixels) ASSERT_EQ(p >> 24, 0xFFu);
}

// The scaled modes let JPEG shrink while decoding, as far as the scaled size allows; the
// default mode never shrinks.
TEST(Decoders, JpegShrinksWhileDecoding) {
    const int W = 800, H = 600;
    const std::string file = w::jpeg(W, H, smooth);
    struct row {
        int box_w, box_h, shrink;
    } table[] = {{100, 75, 8}, {99, 75, 8}, {101, 76, 4}, {200, 150, 4}, {399, 299, 2}, {401, 301, 1}, {800, 600, 1}};
    for (const auto& t : table) {
        SCOPED_TRACE(std::to_string(t.box_w) + "x" + std::to_string(t.box_h));
        decode_request fit;
        fit.whole = true;
        fit.box_width = t.box_w;
        fit.box_height = t.box_h;
        const decoded_result r = decode(file, fit);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.picture.shrink, t.shrink);
        EXPECT_EQ(r.picture.width, (W + t.shrink - 1) / t.shrink);
        EXPECT_EQ(r.picture.height, (H + t.shrink - 1) / t.shrink);
        // Each pixel is near the middle of the block it stands for.
        expect_pixels(
            r.picture, r.picture.width, r.picture.height,
            [&](int x, int y) { return smooth(x * t.shrink + t.shrink / 2, y * t.shrink + t.shrink / 2); }, 4);
    }
    const decoded_result r = decode(file, corner(100, 75));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.picture.shrink, 1);
}

// Sequential formats read no further than the last needed row: cut right after what the corner
// needs, a file still gives its corner exactly.
TEST(Decoders, FilesCutAfterTheNeededRowsStillGiveTheCorner) {
    const int W = 300, H = 1000;
    const auto noisy = [](int x, int y) {
        return pattern(x, y) ^ static_cast<std::uint32_t>((x * 2654435761u) ^ (y * 40503u));
    };
    std::string ppm = "P6\n300 1000\n255\n";
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ppm += static_cast<char>(noisy(x, y) >> 16), ppm += static_cast<char>(noisy(x, y) >> 8),
                ppm += static_cast<char>(noisy(x, y));
    std::vector<std::uint32_t> global;
    for (int i = 0; i < 256; ++i) global.push_back(static_cast<std::uint32_t>(i * 0x010203));
    w::gif_frame f;
    f.w = W, f.h = H;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) f.indices.push_back(static_cast<std::uint8_t>(noisy(x, y)));
    const std::pair<std::string, std::string> files[] = {
        {"PNG", w::png_rgba(W, H, noisy)},
        {"JPEG", w::jpeg(W, H, noisy)},
        {"GIF", w::gif(W, H, global, {f})},
        {"PPM", ppm},
        // (Lossy with alpha is not here: its alpha chunk comes whole before the pixels.)
        {"WebP lossy",
         w::webp(
             W, H, [&](int x, int y) { return noisy(x, y) | 0xFF000000u; }, false)},
        {"WebP lossless", w::webp(W, H, noisy, true)},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        const decoded_result full = decode(file, corner(64, 48));
        ASSERT_TRUE(full.ok) << full.error;
        const std::string cut = file.substr(0, file.size() * 2 / 5);
        const decoded_result part = decode(cut, corner(64, 48));
        ASSERT_TRUE(part.ok) << part.error;
        EXPECT_EQ(part.picture.pixels, full.picture.pixels);
    }
}

// Row filters undone against the test writer's own filtering, on random rows of every pixel size
// and every filter (the SIMD Paeth takes 3- and 4-byte pixels).
TEST(Decoders, RowFiltersAreUndone) {
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, static_cast<char>(seed >> 16); };
    for (int bpp = 1; bpp <= 8; ++bpp)
        for (int filter = 0; filter <= 4; ++filter)
            for (int length : {bpp, 2 * bpp, 7 * bpp, 301 * bpp}) {
                std::string prior, raw;
                for (int i = 0; i < length; ++i) prior += next(), raw += next();
                if (length == 301 * bpp) std::fill(raw.begin(), raw.begin() + 40, '\xFF');  // ties and runs
                const std::string filtered = w::png_filtered(raw, prior, bpp, filter);
                std::vector<std::uint8_t> row(filtered.begin() + 1, filtered.end()), above(prior.begin(), prior.end());
                row.resize(row.size() + 8, 0x5A);
                above.resize(above.size() + 8, 0xA5);
                ASSERT_TRUE(unfilter_png_row(static_cast<std::uint8_t>(filtered[0]), row.data(), above.data(),
                                             static_cast<std::size_t>(length), bpp));
                EXPECT_EQ(std::string(row.begin(), row.begin() + length), raw)
                    << "bpp " << bpp << ", filter " << filter << ", " << length << " bytes";
                EXPECT_EQ(row[static_cast<std::size_t>(length)], 0x5A) << "the room after the row is left as it was";
            }
    std::uint8_t row[12] = {}, above[12] = {};
    EXPECT_FALSE(unfilter_png_row(5, row, above, 4, 4));
}

namespace {

// A PNG (with its IDAT in one chunk) whose compressed stream is changed by `damage`, the chunk's
// CRC made right again.
std::string with_idat_stream(std::string file, const std::function<void(std::string&)>& damage) {
    const std::size_t at = file.find("IDAT");
    const std::uint32_t length = static_cast<std::uint8_t>(file[at - 4]) << 24 |
        static_cast<std::uint8_t>(file[at - 3]) << 16 | static_cast<std::uint8_t>(file[at - 2]) << 8 |
        static_cast<std::uint8_t>(file[at - 1]);
    std::string data = file.substr(at + 4, length);
    damage(data);
    file.replace(at + 4, length, data);
    const std::uint32_t sum = crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(file.data() + at), length + 4);
    for (int k = 0; k < 4; ++k) file[at + 4 + length + k] = static_cast<char>(sum >> (24 - 8 * k));
    return file;
}

}  // namespace

// The zlib stream's two-byte header is checked as zlib checks it, in the rows read past libpng
// (8-bit RGB) as in those libpng reads (8-bit grey), in the default placement and under --fit:
// check bits that fail, a compression method other than deflate (8), a window over 32 KiB, a
// preset dictionary. A header of another compression level, its check bits right, is read.
TEST(Decoders, ZlibHeadersAreChecked) {
    // FLG for CMF: FDICT and FLEVEL from `flags`, the check bits made right.
    const auto flg = [](int cmf, int flags) {
        const int f = flags & 0xE0;
        return f + (31 - (cmf * 256 + f) % 31) % 31;
    };
    const struct row {
        const char* name;
        int cmf, flg;
        const char* reason;  // nullptr: read
    } table[] = {
        {"check bits that fail", 0x78, flg(0x78, 0x80) ^ 0x01, "incorrect header check"},
        {"compression method 7", 0x77, flg(0x77, 0x80), "unknown compression method"},
        {"compression method 15", 0x7F, flg(0x7F, 0x80), "unknown compression method"},
        {"a window of 64 KiB", 0x88, flg(0x88, 0x80), "invalid window size"},
        {"a window of 2^22 bytes", 0xE8, flg(0xE8, 0x80), "invalid window size"},
        {"a preset dictionary", 0x78, flg(0x78, 0xA0), "dictionary"},
        {"the fastest level", 0x78, flg(0x78, 0x00), nullptr},
    };
    const int W = 40, H = 30;
    for (int colour_type : {2, 0}) {
        w::png_options o;
        o.colour_type = colour_type;
        o.idat_size = 1 << 20;
        const std::string good = w::png(W, H, o, [](int x, int y, int c) { return narrow(x + c, y, 8); });
        for (const auto& t : table) {
            SCOPED_TRACE(std::string(colour_type == 2 ? "RGB, " : "grey, ") + t.name);
            const std::string file = with_idat_stream(good, [&](std::string& d) {
                d[0] = static_cast<char>(t.cmf);
                d[1] = static_cast<char>(t.flg);
            });
            for (const placement place : {placement::corner, placement::fit}) {
                const decoded_result r = decode(file, request_for(place));
                if (t.reason == nullptr) {
                    EXPECT_TRUE(r.ok) << r.error;
                } else {
                    EXPECT_FALSE(r.ok);
                    EXPECT_NE(r.error.find(t.reason), std::string::npos) << r.error;
                }
            }
        }
    }
}

// The IDAT chunks read past libpng are checked as libpng checks them: a CRC, the filter types,
// image data that ends too early.
TEST(Decoders, DamagedPngPixelsAreErrors) {
    const int W = 40, H = 30;
    w::png_options o;
    o.idat_size = 50;
    const std::string good = w::png_rgba(W, H, pattern, false, o);
    const std::size_t idat = good.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    std::string bad_crc = good;
    bad_crc[good.find("IDAT", idat + 4) + 4 + 10] ^= 0x20;  // inside the second chunk's data
    // A picture whose rows claim filter type 7: compressed again by the test's writer.
    o.filter = 7;
    const std::string bad_filter = w::png_rgba(W, H, pattern, false, o);
    // The pixels' data stops after ten rows, the stream ended properly.
    std::string short_data = w::png_rgba(W, 10, pattern, false, w::png_options{});
    short_data.replace(short_data.find("IHDR") + 8, 4, std::string("\0\0\0\x1e", 4));
    const std::uint32_t crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(short_data.data() + short_data.find("IHDR")), 17);
    for (int k = 0; k < 4; ++k) short_data[short_data.find("IHDR") + 17 + k] = static_cast<char>(crc >> (24 - 8 * k));
    auto with_stream = [&](const std::function<void(std::string&)>& damage) {
        return with_idat_stream(w::png_rgba(W, H, pattern, false, w::png_options{}), damage);
    };
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"a damaged IDAT", bad_crc, "CRC error"},
        {"a zlib header that fails its check", with_stream([](std::string& d) { d[1] ^= 0x01; }),
         "incorrect header check"},
        {"a zlib header asking for a dictionary",
         with_stream([](std::string& d) { d[0] = 0x78, d[1] = static_cast<char>(0xBB); }), "dictionary"},
        {"a deflate block of the reserved type", with_stream([](std::string& d) { d[2] |= 0x06; }),
         "IDAT: invalid block"},
        {"an unknown filter", bad_filter, "bad adaptive filter value"},
        {"too few rows", short_data, "Not enough image data"},
        {"cut inside the pixels", good.substr(0, idat + 200), "the file ends early"},
    };
    for (const auto& [name, file, message] : cases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(decode(good, everything()).ok);
        const decoded_result r = decode(file, everything());
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(message), std::string::npos) << r.error;
    }
}

// Sizes are checked against the limits before anything is allocated for them.
TEST(Decoders, SizesOutsideTheLimitsAreRefused) {
    auto png_header = [](std::uint32_t width, std::uint32_t height) {
        std::string ihdr;
        w::be32(ihdr, width);
        w::be32(ihdr, height);
        ihdr += std::string("\x08\x06\0\0\0", 5);
        return "\x89PNG\r\n\x1a\n" + w::png_chunk("IHDR", ihdr) + w::png_chunk("IEND", "");
    };
    auto jpeg_with_size = [](int width, int height) {
        std::string j = w::jpeg(16, 16, smooth);
        const std::size_t sof = j.find("\xFF\xC0");
        j[sof + 5] = static_cast<char>(height >> 8), j[sof + 6] = static_cast<char>(height & 0xFF);
        j[sof + 7] = static_cast<char>(width >> 8), j[sof + 8] = static_cast<char>(width & 0xFF);
        return j;
    };
    std::string gif_screen = w::gif(1, 1, {0, 0xFFFFFF}, {w::frame(0, 0, 1, 1, {1})});
    gif_screen[6] = gif_screen[7] = gif_screen[8] = gif_screen[9] = '\xFF';
    std::string webp_canvas = w::webp_with_exif(w::webp(4, 4, pattern, true), 4, 4, 1, true);
    for (int k = 24; k < 30; ++k) webp_canvas[k] = '\xFF';  // canvas 2^24 × 2^24
    w::tiff_options t;
    const std::string tiff_wide = w::tiff(100000, 1, t, [](int, int, int) { return 0u; });
    const std::pair<std::string, std::string> files[] = {
        {"PNG 40000 wide", png_header(40000, 20)},
        {"PNG 2^31 - 1 high", png_header(20, 0x7FFFFFFF)},
        {"PNG over the pixel limit, whole", png_header(32768, 32768)},
        {"JPEG 65000 × 65000", jpeg_with_size(65000, 65000)},
        {"GIF screen 65535 × 65535", gif_screen},
        {"WebP canvas of 2^24", webp_canvas},
        {"TIFF 100000 wide", tiff_wide},
        {"PPM 100000 wide", "P6\n100000 2\n255\n"},
        {"PAM 40000 high", "P7\nWIDTH 2\nHEIGHT 40000\nDEPTH 3\nMAXVAL 255\nENDHDR\n"},
        {"BMP 40000 wide", bmp_builder::windows_file({40000, 1, 1, 24, bmp_builder::rgb, 0, 0, 40}, "", "")},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        const decoded_result r = decode(file, everything());
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.find("outside the limits") != std::string::npos ||
                    r.error.find("over the limit") != std::string::npos)
            << r.error;
    }
    // In the default mode a picture as large as the limits allow gives its corner.
    const decoded_result r = decode(w::png(32768, 500, w::png_options{}, [](int, int, int) { return 7u; }), corner());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.picture.width, 640);
    EXPECT_EQ(r.picture.height, 400);
}

// Only the first frame, page or image is read; chunks that are not pixels are skipped unread.
TEST(Decoders, OnlyTheFirstImageIsRead) {
    std::string ppm;
    for (int k = 0; k < 3; ++k) ppm += "P6\n1 1\n255\n" + std::string(1, static_cast<char>(k * 100)) + "\x10\x20";
    const decoded_result p = decode(ppm, everything());
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.picture.pixels, std::vector<std::uint32_t>{0xFF001020u});

    w::tiff_options t;
    t.pages = 3;
    const decoded_result tiff = decode(
        w::tiff(2, 2, t, [](int x, int, int s) { return static_cast<std::uint32_t>(x * 100 + s); }), everything());
    ASSERT_TRUE(tiff.ok) << tiff.error;
    EXPECT_EQ(tiff.picture.pixels[1], 0xFF646566u);

    const w::gif_frame first = w::frame(0, 0, 2, 1, {1, 0}), later = w::frame(0, 0, 2, 1, {0, 0});
    const decoded_result gif = decode(w::gif(2, 1, {0x000000, 0xFFFFFF}, {first, later, later}), everything());
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.picture.pixels, (std::vector<std::uint32_t>{0xFFFFFFFFu, 0xFF000000u}));

    // Text chunks (here 200 zTXt of 7 MiB each once inflated, before the pixels) and unknown
    // chunks cost nothing: they are never inflated.
    const std::string packed = w::zlib_compressed(std::string(7 << 20, ' '));
    w::png_options o;
    for (int k = 0; k < 200; ++k)
        o.before_idat += w::png_chunk("zTXt", "key" + std::to_string(k) + std::string("\0\0", 2) + packed);
    o.before_idat += w::png_chunk("prVt", std::string(1000, 'x'));
    o.after_idat = w::png_chunk("fdAT", std::string(100, '\0'));
    const decoded_result png = decode(w::png_rgba(3, 2, pattern, true, o), everything());
    ASSERT_TRUE(png.ok) << png.error;
    expect_pixels(png.picture, 3, 2, pattern);
}

// Each scan of a progressive JPEG is a pass over all its coefficients: more than any encoder
// writes are refused.
TEST(Decoders, JpegScansAreCounted) {
    w::jpeg_options o;
    o.progressive = true;
    const std::string file = w::jpeg(64, 48, smooth, o);
    const std::size_t last_scan = file.rfind("\xFF\xDA"), end = file.size() - 2;
    ASSERT_NE(last_scan, std::string::npos);
    const std::string scan = file.substr(last_scan, end - last_scan);
    for (auto [copies, ok] : {std::pair{10, true}, {120, false}}) {
        std::string many = file.substr(0, end);
        for (int k = 0; k < copies; ++k) many += scan;
        many += "\xFF\xD9";
        const decoded_result r = decode(many, everything());
        EXPECT_EQ(r.ok, ok) << copies << " more scans: " << r.error;
        if (!ok) {
            EXPECT_NE(r.error.find("scans"), std::string::npos) << r.error;
        }
    }
}

// Every input that once made the fuzzer fail: each gives a picture or a reason, in every mode.
// gif-lzw-code-size-9.gif: codes above 255 below the clear code were read as colour indices.
// jpeg-icc-colour-space-unnamed.jpg: an ICC profile whose header names a colour space the colour
// library has no name for (read as a number now).
// gif-code-size-68-large-screen.gif: a large screen allocated before the code size that refuses
// the file was read (slow under the sanitizers; the code size comes first now).
// tiff-damaged-row-corner.tif: a row the decoder could not read sent the whole picture to the
// library's reader, so its corner differed from the corner read alone (the rows above the damage
// are kept now).
TEST(Decoders, FuzzerRegressions) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(BLOCKWEAVE_DECODER_REGRESSIONS_DIR)) {
        ++count;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), {});
        const decoded_result whole = decode(file, everything());
        for (const decode_request& request : {everything(), corner(37, 23)}) {
            const decoded_result r = decode(file, request);
            // A corner is that corner of the whole picture.
            if (r.ok && whole.ok && !request.whole && whole.picture.shrink == 1) {
                for (int y = 0; y < r.picture.height; ++y)
                    for (int x = 0; x < r.picture.width; ++x)
                        ASSERT_EQ(r.picture.pixels[static_cast<std::size_t>(y) * r.picture.width + x],
                                  whole.picture.pixels[static_cast<std::size_t>(y) * whole.picture.width + x])
                            << x << "," << y;
            }
            if (r.ok) {
                EXPECT_EQ(r.picture.pixels.size(), static_cast<std::size_t>(r.picture.width) * r.picture.height);
            } else {
                EXPECT_TRUE(r.error.rfind("cannot be decoded as ", 0) == 0 || r.error.rfind("is ", 0) == 0) << r.error;
            }
            if (entry.path().filename() == "gif-lzw-code-size-9.gif" && !request.whole) {
                EXPECT_FALSE(r.ok);
                EXPECT_NE(r.error.find("LZW code size of 9"), std::string::npos) << r.error;
            }
        }
    }
    EXPECT_GT(count, 0);
}

// Running out of memory while decoding is an error like any other, not the end of the process.
TEST(Decoders, OutOfMemoryIsAnError) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator cannot run under the address space limit this test sets";
#endif
    const int W = 4096, H = 4096;  // 64 MiB as pixels
    w::png_options png;
    png.colour_type = 2;
    w::jpeg_options progressive;
    progressive.progressive = true;
    std::vector<std::uint32_t> global = {0, 0xFFFFFF};
    const w::gif_frame f = w::frame(0, 0, W, H, std::vector<std::uint8_t>(static_cast<std::size_t>(W) * H, 1));
    w::tiff_options t;
    t.compression = COMPRESSION_ADOBE_DEFLATE, t.rows_per_strip = 64;
    const auto grey = [](int, int) { return 0xFF808080u; };
    const std::pair<std::string, std::string> files[] = {
        {"PNG", w::png(W, H, png, [](int, int, int) { return 100u; })},
        {"JPEG progressive", w::jpeg(W, H, grey, progressive)},
        {"GIF", w::gif(W, H, global, {f})},
        {"TIFF", w::tiff(W, H, t, [](int, int, int) { return 100u; })},
        {"WebP", w::webp(W, H, grey, false)},
        {"PPM", "P6\n4096 4096\n255\n" + std::string(4096, '\x40')},
    };
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipe_fds[0]);
            // Room for what the process holds already and 40 MiB more: far less than the pixels.
            long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
                std::fclose(statm);
            }
            const rlim_t limit =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{40} << 20);
            const rlimit lim{limit, limit};
            setrlimit(RLIMIT_AS, &lim);
            const decoded_result r = decode(file, everything());
            const std::string message = r.ok ? "decoded" : r.error;
            if (write(pipe_fds[1], message.data(), message.size()) < 0) _exit(3);
            _exit(r.ok ? 0 : 1);
        }
        close(pipe_fds[1]);
        std::string message;
        char buffer[512];
        for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
            message.append(buffer, static_cast<std::size_t>(n));
        close(pipe_fds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << message;
        EXPECT_EQ(message.rfind("cannot be decoded as ", 0), 0u) << message;
        EXPECT_TRUE(message.find("memory") != std::string::npos || message.find("Memory") != std::string::npos)
            << message;
    }
}

// Files that are no pictures, through the loader of glyph sheets.
TEST(LoadPicture, RefusesWhatIsNotARegularFile) {
    temp_dir dir;
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    write_file(dir / "empty.bmp", "");
    write_file(dir / "good.bmp",
               bmp_builder::windows_file({3, 2, 1, 24, bmp_builder::rgb, 0, 0, 40}, "", std::string(24, '\x55')));
    struct row {
        const char* name;
        const char* error;
    } table[] = {{"folder", "is a directory"},
                 {"fifo", "is not a regular file"},
                 {"empty.bmp", "is not a picture that can be loaded: the file is empty"},
                 {"missing.bmp", "cannot be read: No such file or directory"},
                 {"/dev/zero", "is not a regular file"}};
    for (const auto& t : table) {
        const fs::path path = t.name[0] == '/' ? fs::path(t.name) : dir / t.name;
        picture out;
        std::string error;
        EXPECT_FALSE(load_stored_corner(path.string(), 640, 400, out, error)) << t.name;
        EXPECT_EQ(error.rfind(t.error, 0), 0u) << t.name << ": " << error;
    }
    picture out;
    std::string error;
    ASSERT_TRUE(load_stored_corner((dir / "good.bmp").string(), 640, 400, out, error)) << error;
    EXPECT_EQ(out.width, 3);
    EXPECT_EQ(out.height, 2);
    EXPECT_EQ(out.at(0, 0), 0x555555u);
}
