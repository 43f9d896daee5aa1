// Writes the fuzzer's seed corpus: small valid BMP files of every kind the loader reads and
// malformed ones next to them. Usage: make_seeds FOLDER

#include "bmp.h"
#include "bmp_builder.h"

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace bmp_builder;

namespace {

std::string folder;
int written = 0;

void seed(const std::string& name, const std::string& bytes) {
    if (!bmp::write_file(folder + "/" + name + ".bmp", bytes)) std::fprintf(stderr, "cannot write %s\n", name.c_str());
    ++written;
}

std::vector<colour> some_palette(int n, unsigned salt) {
    std::vector<colour> p;
    for (int i = 0; i < n; ++i)
        p.push_back({static_cast<std::uint8_t>(i * 37 + salt), static_cast<std::uint8_t>(i * 91 + 2 * salt),
                     static_cast<std::uint8_t>(255 - i * 13)});
    return p;
}

std::vector<std::uint32_t> some_values(int count, std::uint32_t mask, unsigned seed_value) {
    std::mt19937 rng(seed_value);
    std::vector<std::uint32_t> v(static_cast<std::size_t>(count));
    for (auto& x : v) x = rng() & mask;
    return v;
}

std::vector<std::uint8_t> blocky_indices(int w, int h, int colours, unsigned seed_value) {
    std::mt19937 rng(seed_value);
    std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[static_cast<std::size_t>(y) * w + x] =
                static_cast<std::uint8_t>((x / 3 + y) % 3 == 0 ? rng() % colours : (x / 5 + y / 2) % colours);
    return v;
}

std::string indexed(int w, int h, int bits, std::uint32_t compression, unsigned salt, bool os2 = false) {
    const int colours = 1 << bits;
    const std::string pal = palette(some_palette(colours, salt), os2);
    const auto idx = blocky_indices(w, h, colours, salt);
    if (compression == rle8) return windows_file({w, h, 1, 8, rle8, 0, 0, 40}, pal, rle8_stream(w, h, idx));
    if (compression == rle4) return windows_file({w, h, 1, 4, rle4, 0, 0, 40}, pal, rle4_stream(w, h, idx));
    const std::vector<std::uint32_t> values(idx.begin(), idx.end());
    if (os2) return os2_file(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(bits), pal, rows(w, h, bits, values));
    return windows_file({w, h, 1, static_cast<std::uint16_t>(bits), rgb, 0, 0, 40}, pal, rows(w, h, bits, values));
}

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
            seed("os2_" + std::to_string(bits) + "_" + size, indexed(w, h, bits, rgb, static_cast<unsigned>(w * bits), true));
        }
        seed("rle8_" + size, indexed(w, h, 8, rle8, static_cast<unsigned>(w)));
        seed("rle4_" + size, indexed(w, h, 4, rle4, static_cast<unsigned>(w + 1)));
        const int n = w * h;
        seed("win16_" + size, windows_file({w, h, 1, 16, rgb, 0, 0, 40}, "", rows(w, h, 16, some_values(n, 0x7FFF, 16))));
        seed("win24_" + size, windows_file({w, h, 1, 24, rgb, 0, 0, 40}, "", rows(w, h, 24, some_values(n, 0xFFFFFF, 24))));
        seed("win32_" + size, windows_file({w, h, 1, 32, rgb, 0, 0, 40}, "", rows(w, h, 32, some_values(n, 0xFFFFFFFF, 32))));
        seed("os2_24_" + size, os2_file(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), 24, "",
                                        rows(w, h, 24, some_values(n, 0xFFFFFF, 25))));
        seed("bf555_" + size, windows_file({w, h, 1, 16, bitfields, 0, 0, 40}, masks(0x7C00, 0x3E0, 0x1F),
                                           rows(w, h, 16, some_values(n, 0x7FFF, 15))));
        seed("bf565_" + size, windows_file({w, h, 1, 16, bitfields, 0, 0, 40}, masks(0xF800, 0x7E0, 0x1F),
                                           rows(w, h, 16, some_values(n, 0xFFFF, 17))));
        seed("bf888_" + size, windows_file({w, h, 1, 32, bitfields, 0, 0, 40}, masks(0xFF0000, 0xFF00, 0xFF),
                                           rows(w, h, 32, some_values(n, 0xFFFFFFFF, 33))));
    }
    {  // the project's own writers
        std::vector<bmp::rgb> px(6 * 4);
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = {static_cast<std::uint8_t>(i * 10), static_cast<std::uint8_t>(i * 3), 7};
        seed("writer24_6x4", bmp::encode24(6, 4, px));
        std::vector<std::uint8_t> idx(6 * 4);
        for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint8_t>(i % 3);
        seed("writer8_6x4", bmp::encode8(6, 4, {{255, 0, 0}, {0, 128, 0}, {0, 0, 1}}, idx));
    }
    // Run-length streams with deltas, literal blocks and an early end.
    const std::string pal16 = palette(some_palette(16, 3)), pal256 = palette(some_palette(256, 4));
    seed("rle8_delta", windows_file({8, 4, 1, 8, rle8, 0, 0, 40}, pal256,
                                    std::string("\x02\x05\x00\x02\x03\x01\x00\x03\x07\x08\x09\x00\x00\x00\x00\x01", 16)));
    seed("rle4_delta", windows_file({8, 4, 1, 4, rle4, 0, 0, 40}, pal16,
                                    std::string("\x03\x12\x00\x02\x01\x02\x00\x04\x34\x56\x00\x00\x00\x01", 14)));

    // Malformed files.
    const std::string good = indexed(5, 3, 8, rgb, 1);
    seed("bad_truncated_header", good.substr(0, 30));
    seed("bad_truncated_pixels", good.substr(0, good.size() - 3));
    seed("bad_huge", windows_file({32768, 32769, 1, 32, rgb, 0, 0, 40}, "", ""));
    seed("bad_big", windows_file({15000, 15000, 1, 24, rgb, 0, 0, 40}, "", ""));
    seed("bad_overflow", windows_file({65536, 65536, 1, 32, rgb, 0, 0, 40}, "", ""));
    seed("bad_negative_width", windows_file({-4, 2, 1, 24, rgb, 0, 0, 40}, "", std::string(32, '\1')));
    seed("bad_top_down", windows_file({4, -2, 1, 24, rgb, 0, 0, 40}, "", std::string(32, '\1')));
    seed("bad_bits", windows_file({4, 2, 1, 7, rgb, 0, 0, 40}, "", std::string(32, '\1')));
    seed("bad_header_size", windows_file({4, 2, 1, 24, rgb, 0, 0, 108}, "", std::string(32, '\1')));
    seed("bad_short_palette", windows_file({4, 2, 1, 8, rgb, 0, 0, 40}, palette(some_palette(2, 9)), std::string(8, '\1')));
    seed("gap_before_pixels", windows_file({4, 2, 1, 24, rgb, 0, 4000, 40}, "", std::string(32, '\1')));
    seed("bad_offset", windows_file({4, 2, 1, 24, rgb, 0, 4000, 40}, "", std::string(32, '\1')).substr(0, 200));
    seed("bad_bitfield_offset", windows_file({2, 2, 1, 16, bitfields, 0, 70, 40}, masks(0x7C00, 0x3E0, 0x1F), std::string(8, '\1')));
    seed("bad_rle8_padded_rows", windows_file({5, 2, 1, 8, rle8, 0, 0, 40}, pal256,
                                              std::string("\x08\x01\x00\x00\x08\x02\x00\x00\x00\x01", 10)));
    seed("bad_rle8_past_row", windows_file({4, 2, 1, 8, rle8, 0, 0, 40}, pal256, std::string("\xFF\x01\x00\x01", 4)));
    seed("bad_rle8_delta_up", windows_file({4, 2, 1, 8, rle8, 0, 0, 40}, pal256, std::string("\x00\x02\x00\x05\x01\x01\x00\x01", 8)));
    seed("bad_rle8_no_end", windows_file({4, 2, 1, 8, rle8, 0, 0, 40}, pal256, std::string("\x02\x01", 2)));
    seed("bad_rle4_literal", windows_file({4, 2, 1, 4, rle4, 0, 0, 40}, pal16, std::string("\x00\x09\x12\x34\x56\x78\x90\x00\x00\x01", 10)));
    std::printf("%d seeds in %s\n", written, folder.c_str());
    return 0;
}
