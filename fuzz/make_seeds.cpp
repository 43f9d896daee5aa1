// Writes the fuzzer's seed corpus: small valid BMP files of every kind the loader reads and
// malformed ones next to them, and small pictures of every other format and variant read.
// Usage: make_seeds FOLDER

#include "bmp.h"
#include "bmp_builder.h"
#include "picture_writers.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace bmp_builder;

namespace {

std::string folder;
// Goes up by one with each call of `seed`; main prints it at the end.
int written = 0;

// Writes one corpus file, FOLDER/name plus extension. `folder` has to be set first, and a name
// must be unique among the seeds of its extension, since the name and extension alone decide the
// path. A failed write is reported on stderr and the run goes on with the next seed.
void seed(const std::string& name, const std::string& bytes, const char* extension = ".bmp") {
    if (!bmp::write_file(folder + "/" + name + extension, bytes))
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
    ++written;
}

// A 0xAARRGGBB test colour whose four bytes all vary with position. Each is cut to 8 bits before
// its shift, so a product past 255 wraps without spilling into its neighbour. At (1, 0) the bytes
// are 37, 40, 0 and 20, giving 0x25280014.
std::uint32_t colourful(int x, int y) {
    return static_cast<std::uint32_t>((x * 37 + y * 11) & 0xFF) << 24 |
        static_cast<std::uint32_t>(x * 40 & 0xFF) << 16 | static_cast<std::uint32_t>(y * 50 & 0xFF) << 8 |
        static_cast<std::uint32_t>((x ^ y) * 20 & 0xFF);
}

// Pictures of every other format, small, each variant the decoders treat apart.
void other_formats() {
    namespace w = writers;
    const int W = 13, H = 9;
    for (int type : {0, 2, 3, 4, 6})
        for (int depth : {1, 2, 4, 8, 16}) {
            const bool legal = type == 0 || (type == 3 && depth <= 8) || depth >= 8;
            if (!legal) continue;
            for (bool inter : {false, true}) {
                w::png_options o;
                o.colour_type = type, o.bit_depth = depth, o.interlaced = inter;
                o.filter = 5;  // every row filter, one row after another
                o.idat_size = 40;
                if (type == 3)
                    for (int i = 0; i < (1 << depth); ++i) o.palette.push_back(colourful(i, i + 1));
                // The sample function below gives x * 5 + y * 3 for c = 0, which is 3 only at (0,
                // 1), so exactly one pixel has the transparent grey.
                if (type == 0 && depth == 8) o.transparent_grey = 3;
                // The explicit length 3 keeps the NUL that separates keyword from text in a tEXt
                // chunk; a plain literal would end at it.
                if (type == 6 && depth == 8)
                    o.before_idat =
                        w::png_chunk("eXIf", w::exif_block(6, false)) + w::png_chunk("tEXt", std::string("a\0b", 3));
                seed("png_" + std::to_string(type) + "_" + std::to_string(depth) + (inter ? "_i" : ""),
                     w::png(W, H, o,
                            [depth](int x, int y, int c) {
                                // The remainder keeps every sample within the bit depth: at depth
                                // 2, x = 3, y = 2, c = 0 gives 21 % 4 = 1.
                                return static_cast<std::uint32_t>(x * 5 + y * 3 + c) % (1u << depth);
                            }),
                     ".png");
            }
        }
    // The first pair is spelled out because the list's element type is deduced from it; the bare
    // braces after it could not supply one.
    for (auto [h, v] : {std::pair{1, 1}, {2, 1}, {2, 2}})
        for (bool progressive : {false, true}) {
            w::jpeg_options o;
            o.h_samp = h, o.v_samp = v, o.progressive = progressive, o.quality = 50;
            if (h == 2 && v == 2) o.app1 = w::exif_app1(8, true);
            // 33x17 is one pixel more than a multiple of the coding unit both ways, for units of
            // 8x8, 16x8 and 16x16 alike, so each sampling has partly filled units at the right and
            // bottom edges.
            seed("jpeg_" + std::to_string(h) + std::to_string(v) + (progressive ? "_p" : ""),
                 w::jpeg(33, 17, colourful, o), ".jpg");
        }
    w::jpeg_options grey;
    grey.grey = true;
    seed("jpeg_grey", w::jpeg(W, H, colourful, grey), ".jpg");
    seed("webp_lossy", w::webp(W, H, colourful, false, 50), ".webp");
    seed("webp_lossless", w::webp(W, H, colourful, true), ".webp");
    seed("webp_exif", w::webp_with_exif(w::webp(W, H, colourful, true), W, H, 3, true), ".webp");
    // The canvas is 15x11. The 13x9 frame sits at (2, 0) and the 4x4 one at (0, 2), so neither
    // covers the canvas, they overlap in columns 2 and 3, and the bottom two rows belong to no
    // frame. The offsets are even because WebP stores them halved.
    seed("webp_animation",
         w::webp_animation(
             W + 2, H + 2,
             {{w::webp(W, H, colourful, true), 2, 0, W, H}, {w::webp(4, 4, colourful, false), 0, 2, 4, 4}}),
         ".webp");
    {
        w::tiff_options o;
        // Sample s is byte s of the colour counted from the lowest, so samples 0 to 3 are the
        // blue, green, red and top bytes of `colourful`. At (1, 0) sample 0 is 0x14 and sample 3
        // is 0x25.
        auto rgb = [](int x, int y, int s) { return colourful(x, y) >> (8 * (s % 4)) & 0xFF; };
        seed("tiff_rgb", w::tiff(W, H, o, rgb), ".tif");
        o.big_endian = true, o.compression = COMPRESSION_LZW, o.orientation = 6;
        seed("tiff_rgb_be_lzw", w::tiff(W, H, o, rgb), ".tif");
        // Options carry over from one variant to the next unless reset, so each new group starts
        // again from the defaults.
        o = w::tiff_options{};
        o.samples = 4, o.alpha = EXTRASAMPLE_ASSOCALPHA, o.planar = PLANARCONFIG_SEPARATE;
        seed("tiff_rgba_planes", w::tiff(W, H, o, rgb), ".tif");
        o = w::tiff_options{};
        // TIFF tile sides are multiples of 16, so this one tile is larger than the 13x9 picture
        // and its right and bottom parts are padding.
        o.samples = 4, o.alpha = EXTRASAMPLE_UNASSALPHA, o.tile = 16, o.compression = COMPRESSION_ADOBE_DEFLATE;
        seed("tiff_rgba_tiles", w::tiff(W, H, o, rgb), ".tif");
        o = w::tiff_options{};
        o.compression = COMPRESSION_JPEG;
        seed("tiff_jpeg", w::tiff(W, H, o, rgb), ".tif");
        for (int bits : {1, 4, 16}) {
            o = w::tiff_options{};
            o.photometric = bits == 4 ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_MINISWHITE, o.samples = 1,
            o.bits = static_cast<std::uint16_t>(bits);
            // A TIFF colour map holds all reds, then all greens, then all blues, 16 of each for 4
            // bits. Index 1 is therefore made of entries 1, 17 and 33: 1365, 23205 and 45045. The
            // last entry, 47 * 1365 = 64155, still fits 16 bits.
            if (bits == 4)
                for (int i = 0; i < 48; ++i) o.colour_map.push_back(static_cast<std::uint16_t>(i * 1365));
            seed("tiff_" + std::to_string(bits),
                 w::tiff(W, H, o,
                         [bits](int x, int y, int) { return static_cast<std::uint32_t>(x + y) % (1u << bits); }),
                 ".tif");
        }
        o = w::tiff_options{};
        o.pages = 3;
        seed("tiff_pages", w::tiff(3, 2, o, rgb), ".tif");
    }
    {
        std::vector<std::uint32_t> global;
        for (int i = 0; i < 16; ++i) global.push_back(colourful(i, 0) & 0xFFFFFF);
        w::gif_frame f = w::frame(0, 0, W, H, {});
        // 7 and 16 share no factor, so every 16 pixels in a row use each of the 16 palette entries
        // once: 0, 7, 14, 5 and so on.
        for (int k = 0; k < W * H; ++k) f.indices.push_back(static_cast<std::uint8_t>(k * 7 % 16));
        seed("gif", w::gif(W, H, global, {f}), ".gif");
        f.interlaced = true, f.transparent = 2;
        w::gif_frame second = w::frame(2, 1, 3, 3, std::vector<std::uint8_t>(9, 4));
        // The second frame is all index 4, which is black here but 0xA00050 in the global palette,
        // so using the wrong palette shows in the pixels.
        second.local_palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0, 0, 0, 0};
        // The canvas is three columns wider than the first frame, and the second lies within
        // columns 2 to 4, so columns 13 to 15 are covered by no frame.
        seed("gif_interlaced_frames", w::gif(W + 3, H, global, {f, second}), ".gif");
    }
    // The sizes follow from the headers: 3 * 2 pixels of 3 bytes make 18, and a maximum of 65535
    // needs two bytes a sample, so 3 * 2 * 2 makes 12.
    std::string ppm = "P6\n3 2\n255\n" + std::string(18, '\x40'),
                pgm = "P5\n# c\n3 2\n65535\n" + std::string(12, '\x81');
    seed("pnm_p6", ppm, ".ppm");
    seed("pnm_p5_16", pgm, ".pgm");
    seed("pnm_p4", "P4\n9 2\n\xAA\x80\x55\x00", ".pbm");
    seed("pnm_p1", "P1\n3 2\n101\n010\n", ".pbm");
    seed("pnm_p2", "P2\n2 2\n7\n0 1\n6 7\n", ".pgm");
    // A maximum of 300 does not fit a byte, so samples have to be scaled rather than copied.
    seed("pnm_p3", "P3\n2 1\n300\n0 150 300 300 0 150\n", ".ppm");
    seed("pam_rgba",
         "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" + std::string(8, '\x90'), ".pam");
    seed("pam_cmyk", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 15\nTUPLTYPE CMYK\nENDHDR\n\x01\x02\x03\x04", ".pam");
}

// `n` palette entries that differ by `salt` in their first two components. The casts wrap modulo
// 256: the third component of entry 20 is 255 - 260 = -5, stored as 251.
std::vector<colour> some_palette(int n, unsigned salt) {
    std::vector<colour> p;
    for (int i = 0; i < n; ++i)
        p.push_back({static_cast<std::uint8_t>(i * 37 + salt), static_cast<std::uint8_t>(i * 91 + 2 * salt),
                     static_cast<std::uint8_t>(255 - i * 13)});
    return p;
}

// Random pixel values limited to the bits in `mask`. The generator's sequence is fixed by the C++
// standard, so a given seed value yields the same file on every run.
std::vector<std::uint32_t> some_values(int count, std::uint32_t mask, unsigned seed_value) {
    std::mt19937 rng(seed_value);
    std::vector<std::uint32_t> v(static_cast<std::size_t>(count));
    for (auto& x : v) x = rng() & mask;
    return v;
}

// Indices below `colours` that mix noise with flat stretches, to give the run-length writers both.
// In row 0, pixels 0 to 2 are random, 3 and 4 are index 0, 5 to 8 are index 1 and 9 to 11 are
// random again.
std::vector<std::uint8_t> blocky_indices(int w, int h, int colours, unsigned seed_value) {
    std::mt19937 rng(seed_value);
    std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>((x / 3 + y) % 3 == 0 ? rng() % colours : (x / 5 + y / 2) % colours);
    return v;
}

// Builds a palette file whose palette and pixels both follow from `salt`. The run-length branches
// write a fixed depth of 8 or 4, so `bits` must match the compression or indices could exceed the
// depth. They also return before `os2` is looked at, by which time the palette is already in that
// layout, so pass `os2` only with `rgb`.
std::string indexed(int w, int h, int bits, std::uint32_t compression, unsigned salt, bool os2 = false) {
    const int colours = 1 << bits;
    const std::string pal = palette(some_palette(colours, salt), os2);
    const auto idx = blocky_indices(w, h, colours, salt);
    if (compression == rle8) return windows_file({w, h, 1, 8, rle8, 0, 0, 40}, pal, rle8_stream(w, h, idx));
    if (compression == rle4) return windows_file({w, h, 1, 4, rle4, 0, 0, 40}, pal, rle4_stream(w, h, idx));
    const std::vector<std::uint32_t> values(idx.begin(), idx.end());
    if (os2)
        return os2_file(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(bits),
                        pal, rows(w, h, bits, values));
    return windows_file({w, h, 1, static_cast<std::uint16_t>(bits), rgb, 0, 0, 40}, pal, rows(w, h, bits, values));
}

// The 12 bytes of red, green and blue masks, in that order. Callers pass them where the palette
// goes, straight after the 40-byte header.
std::string masks(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    std::string s;
    put32(s, r);
    put32(s, g);
    put32(s, b);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Use: make_seeds FOLDER\n");
        return 1;
    }
    folder = argv[1];

    // Valid files of every kind.
    for (int w : {1, 5, 33}) {
        const int h = w == 1 ? 1 : 3;
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        for (int bits : {1, 4, 8}) {
            seed("win" + std::to_string(bits) + "_" + size, indexed(w, h, bits, rgb, static_cast<unsigned>(w + bits)));
            seed("os2_" + std::to_string(bits) + "_" + size,
                 indexed(w, h, bits, rgb, static_cast<unsigned>(w * bits), true));
        }
        seed("rle8_" + size, indexed(w, h, 8, rle8, static_cast<unsigned>(w)));
        seed("rle4_" + size, indexed(w, h, 4, rle4, static_cast<unsigned>(w + 1)));
        const int n = w * h;
        // Without masks, 16-bit pixels are 5-5-5, so the mask leaves the top bit clear. The 5-6-5
        // files below use all 16 bits.
        seed("win16_" + size,
             windows_file({w, h, 1, 16, rgb, 0, 0, 40}, "", rows(w, h, 16, some_values(n, 0x7FFF, 16))));
        seed("win24_" + size,
             windows_file({w, h, 1, 24, rgb, 0, 0, 40}, "", rows(w, h, 24, some_values(n, 0xFFFFFF, 24))));
        seed("win32_" + size,
             windows_file({w, h, 1, 32, rgb, 0, 0, 40}, "", rows(w, h, 32, some_values(n, 0xFFFFFFFF, 32))));
        seed("os2_24_" + size,
             os2_file(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 24, "",
                      rows(w, h, 24, some_values(n, 0xFFFFFF, 25))));
        seed("bf555_" + size,
             windows_file({w, h, 1, 16, bitfields, 0, 0, 40}, masks(0x7C00, 0x3E0, 0x1F),
                          rows(w, h, 16, some_values(n, 0x7FFF, 15))));
        seed("bf565_" + size,
             windows_file({w, h, 1, 16, bitfields, 0, 0, 40}, masks(0xF800, 0x7E0, 0x1F),
                          rows(w, h, 16, some_values(n, 0xFFFF, 17))));
        seed("bf888_" + size,
             windows_file({w, h, 1, 32, bitfields, 0, 0, 40}, masks(0xFF0000, 0xFF00, 0xFF),
                          rows(w, h, 32, some_values(n, 0xFFFFFFFF, 33))));
    }
    {  // the project's own writers
        std::vector<bmp::rgb> px(6 * 4);
        for (std::size_t i = 0; i < px.size(); ++i)
            px[i] = {static_cast<std::uint8_t>(i * 10), static_cast<std::uint8_t>(i * 3), 7};
        seed("writer24_6x4", bmp::encode24(6, 4, px));
        std::vector<std::uint8_t> idx(6 * 4);
        for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint8_t>(i % 3);
        seed("writer8_6x4", bmp::encode8(6, 4, {{255, 0, 0}, {0, 128, 0}, {0, 0, 1}}, idx));
    }
    // Run-length streams with deltas, literal blocks and an early end.
    const std::string pal16 = palette(some_palette(16, 3)), pal256 = palette(some_palette(256, 4));
    // Two pixels of index 5, a delta of 3 right and 1 row on to x = 5, then three literal pixels
    // that end exactly at the width of 8. The odd literal count needs the zero pad byte after 09.
    // The length is passed because the stream contains NULs.
    seed("rle8_delta",
         windows_file({8, 4, 1, 8, rle8, 0, 0, 40}, pal256,
                      std::string("\x02\x05\x00\x02\x03\x01\x00\x03\x07\x08\x09\x00\x00\x00\x00\x01", 16)));
    // A run of three pixels alternates 1, 2, 1; the delta of 1 right and 2 rows on reaches x = 4.
    // The four literal pixels 3, 4, 5, 6 fill two bytes, an even number, so no pad byte follows.
    seed("rle4_delta",
         windows_file({8, 4, 1, 4, rle4, 0, 0, 40}, pal16,
                      std::string("\x03\x12\x00\x02\x01\x02\x00\x04\x34\x56\x00\x00\x00\x01", 14)));

    // Malformed files.
    const std::string good = indexed(5, 3, 8, rgb, 1);
    // 30 bytes end inside the 54 bytes of the file header and 40-byte information header.
    seed("bad_truncated_header", good.substr(0, 30));
    // A row is 5 indices padded to 8 bytes, so the 3 bytes removed are the padding of the last
    // stored row.
    seed("bad_truncated_pixels", good.substr(0, good.size() - 3));
    // 32768 * 32769 * 4 bytes is 131072 more than 2^32, so a 32-bit byte count would wrap to a
    // small number. No pixels follow the header.
    seed("bad_huge", windows_file({32768, 32769, 1, 32, rgb, 0, 0, 40}, "", ""));
    // 225 million pixels, or 675 million bytes, which fits 32 bits: only a size limit or the
    // absence of pixel data stops this one.
    seed("bad_big", windows_file({15000, 15000, 1, 24, rgb, 0, 0, 40}, "", ""));
    // 65536 * 65536 is exactly 2^32, so even the pixel count would become 0 in 32 bits.
    seed("bad_overflow", windows_file({65536, 65536, 1, 32, rgb, 0, 0, 40}, "", ""));
    seed("bad_negative_width", windows_file({-4, 2, 1, 24, rgb, 0, 0, 40}, "", std::string(32, '\1')));
    seed("bad_top_down", windows_file({4, -2, 1, 24, rgb, 0, 0, 40}, "", std::string(32, '\1')));
    seed("bad_bits", windows_file({4, 2, 1, 7, rgb, 0, 0, 40}, "", std::string(32, '\1')));
    seed("bad_header_size", windows_file({4, 2, 1, 24, rgb, 0, 0, 108}, "", std::string(32, '\1')));
    // Only two palette entries for 8-bit pixels; every pixel is index 1, the last entry present.
    seed("bad_short_palette",
         windows_file({4, 2, 1, 8, rgb, 0, 0, 40}, palette(some_palette(2, 9)), std::string(8, '\1')));
    seed("gap_before_pixels", windows_file({4, 2, 1, 24, rgb, 0, 4000, 40}, "", std::string(32, '\1')));
    // The previous file cut to 200 bytes, so it ends long before its pixel offset of 4000.
    seed("bad_offset", windows_file({4, 2, 1, 24, rgb, 0, 4000, 40}, "", std::string(32, '\1')).substr(0, 200));
    // Headers and masks end at 14 + 40 + 12 = 66, so an offset of 70 leaves four bytes between the
    // masks and the pixels.
    seed("bad_bitfield_offset",
         windows_file({2, 2, 1, 16, bitfields, 0, 70, 40}, masks(0x7C00, 0x3E0, 0x1F), std::string(8, '\1')));
    // Each run of 8 covers the row's 5 pixels and the 3 more that round it up to a multiple of 4.
    seed("bad_rle8_padded_rows",
         windows_file({5, 2, 1, 8, rle8, 0, 0, 40}, pal256,
                      std::string("\x08\x01\x00\x00\x08\x02\x00\x00\x00\x01", 10)));
    seed("bad_rle8_past_row", windows_file({4, 2, 1, 8, rle8, 0, 0, 40}, pal256, std::string("\xFF\x01\x00\x01", 4)));
    // The delta moves 5 rows on in a picture of 2, and a one-pixel run follows there.
    seed("bad_rle8_delta_up",
         windows_file({4, 2, 1, 8, rle8, 0, 0, 40}, pal256, std::string("\x00\x02\x00\x05\x01\x01\x00\x01", 8)));
    seed("bad_rle8_no_end", windows_file({4, 2, 1, 8, rle8, 0, 0, 40}, pal256, std::string("\x02\x01", 2)));
    // Nine literal pixels in a row of four. They take five bytes, the last half used, and one pad
    // byte.
    seed(
        "bad_rle4_literal",
        windows_file({4, 2, 1, 4, rle4, 0, 0, 40}, pal16, std::string("\x00\x09\x12\x34\x56\x78\x90\x00\x00\x01", 10)));
    // GIMP's indexed BMPs and larger headers, which the pure decoder reads.
    seed("gimp8", as_gimp_v5(indexed(9, 4, 8, rgb, 5)));
    seed("gimp1", as_gimp_v5(indexed(9, 4, 1, rgb, 6)));
    other_formats();
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
