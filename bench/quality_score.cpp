// Scores a converted picture against its source, as the eye sees it up close and from afar.
//
//   quality_score SOURCE.bmp RESULT.bmp
//
// Both are uncompressed 24-bit BMPs. The top-left 640×400 pixels are compared; pixels beyond a
// smaller source read as white, as the converter reads them, and the result must cover the whole
// 640×400. Prints one line of two numbers:
//
//   PSNR RMSE8
//
// PSNR: peak signal-to-noise ratio in dB over every component of every pixel (inf when equal).
// RMSE8: root mean square error of the components after both pictures are averaged over boxes of
// 8×8 pixels (80×50 boxes): how near the colours are when looked at from a distance.

#include "bmp.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int width = 640, height = 400, box = 8;
constexpr std::uintmax_t max_file_bytes = 64u << 20;  // checked before a file is read in

struct picture {
    int width = 0, height = 0;
    std::vector<bmp::rgb> pixels;

    // Component c (0 red, 1 green, 2 blue) of pixel (x, y); white beyond the picture.
    int at(int x, int y, int c) const {
        if (x >= width || y >= height) return 255;
        const bmp::rgb& p = pixels[static_cast<std::size_t>(y) * width + x];
        return c == 0 ? p.r : c == 1 ? p.g : p.b;
    }
};

bool load(const char* path, picture& out, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = std::string("cannot open ") + path;
        return false;
    }
    file.seekg(0, std::ios::end);
    const auto size = static_cast<std::streamoff>(file.tellg());
    if (size < 0 || static_cast<std::uintmax_t>(size) > max_file_bytes) {
        error = std::string(path) + ": larger than " + std::to_string(max_file_bytes >> 20) + " MiB";
        return false;
    }
    file.seekg(0);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (!file.good() && !file.eof()) {
        error = std::string("cannot read ") + path;
        return false;
    }
    if (!bmp::decode24(bytes, out.width, out.height, out.pixels, error)) {
        error = std::string(path) + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "Use: quality_score SOURCE.bmp RESULT.bmp\n");
        return 1;
    }
    picture source, result;
    std::string error;
    if (!load(argv[1], source, error) || !load(argv[2], result, error)) {
        std::printf("ERROR: %s\n", error.c_str());
        return 1;
    }
    if (result.width < width || result.height < height) {
        std::printf("ERROR: %s: smaller than 640x400\n", argv[2]);
        return 1;
    }

    double squares = 0, box_squares = 0;
    for (int by = 0; by < height; by += box)
        for (int bx = 0; bx < width; bx += box)
            for (int c = 0; c < 3; ++c) {
                long source_sum = 0, result_sum = 0;
                for (int y = by; y < by + box; ++y)
                    for (int x = bx; x < bx + box; ++x) {
                        const int s = source.at(x, y, c), r = result.at(x, y, c);
                        squares += static_cast<double>((s - r) * (s - r));
                        source_sum += s;
                        result_sum += r;
                    }
                const double d = static_cast<double>(source_sum - result_sum) / (box * box);
                box_squares += d * d;
            }
    const double components = 3.0 * width * height, box_components = 3.0 * (width / box) * (height / box);
    const double mse = squares / components;
    const double psnr = mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
    std::printf("%.3f %.3f\n", psnr, std::sqrt(box_squares / box_components));
    return 0;
}
