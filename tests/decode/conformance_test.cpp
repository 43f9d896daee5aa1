// Public test suites (PngSuite, libpng's, Pillow's, Wuffs', libtiff's, libwebp's, libjpeg-turbo's
// test pictures and a set of damaged files) read from ../shared/conformance (or
// BLOCKWEAVE_CONFORMANCE_DIR), never copied here: every file is decoded whole in its own colours
// and compared with an independent reference decoder's pixels, computed now —
//   PNG   libpng alone, row by row (8-bit RGBA: palette, grey and tRNS expanded, 16 bits scaled)
//   JPEG  djpeg (libjpeg-turbo's tool, default settings, as the decoder's)
//   WebP  dwebp -pam
//   TIFF  tiff2rgba (libtiff's RGBA reader; it truncates 16-bit samples, so one level apart)
//   GIF, PNM  ImageMagick's own readers (the first frame)
// A file both read must agree (alpha, and colour where alpha is not zero); a file the reference
// refuses must be refused with a reason or read; a file only the reference reads is a
// disagreement, except among the damaged files (imagetestsuite), which may be refused with a reason. The disagreements that remain are listed below with their reasons (and in the
// README); any other fails the test. Each suite's counts are printed.
#include "decode.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

using namespace blockweave;

namespace {

fs::path suites_folder() {
    const char* given = std::getenv("BLOCKWEAVE_CONFORMANCE_DIR");
    return given != nullptr ? fs::path(given) : fs::path(BLOCKWEAVE_SOURCE_DIR) / ".." / "shared" / "conformance";
}

struct rgba_picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
};

// A PNM or PAM (P5, P6, P7; maxval up to 65535, scaled to 8 bits with rounding).
bool parse_netpbm(const std::string& bytes, rgba_picture& out) {
    std::size_t at = 0;
    std::map<std::string, std::string> fields;
    auto word = [&]() {
        std::string w;
        while (at < bytes.size()) {
            const char c = bytes[at];
            if (c == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                if (!w.empty()) break;
                ++at;
            } else {
                w += c;
                ++at;
            }
        }
        return w;
    };
    const std::string magic = word();
    long width = 0, height = 0, maxval = 0, depth = 0;
    if (magic == "P5" || magic == "P6") {
        width = std::atol(word().c_str());
        height = std::atol(word().c_str());
        maxval = std::atol(word().c_str());
        depth = magic == "P5" ? 1 : 3;
        ++at;
    } else if (magic == "P7") {
        for (std::string k = word(); !k.empty() && k != "ENDHDR"; k = word()) {
            const std::string v = word();
            if (k == "WIDTH") width = std::atol(v.c_str());
            if (k == "HEIGHT") height = std::atol(v.c_str());
            if (k == "DEPTH") depth = std::atol(v.c_str());
            if (k == "MAXVAL") maxval = std::atol(v.c_str());
        }
        ++at;
    } else {
        return false;
    }
    const int bytes_per_sample = maxval > 255 ? 2 : 1;
    if (width <= 0 || height <= 0 || maxval <= 0 || depth < 1 || depth > 4 ||
        bytes.size() - at < static_cast<std::size_t>(width * height * depth * bytes_per_sample))
        return false;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels.clear();
    const auto sample = [&](std::size_t i) -> std::uint32_t {
        const std::uint32_t v = bytes_per_sample == 1
            ? static_cast<std::uint8_t>(bytes[at + i])
            : static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 2 * i]) << 8 |
                                         static_cast<std::uint8_t>(bytes[at + 2 * i + 1]));
        return static_cast<std::uint32_t>((v * 255 + maxval / 2) / maxval);
    };
    for (long p = 0; p < width * height; ++p) {
        const std::size_t i = static_cast<std::size_t>(p * depth);
        std::uint32_t r, g, b, a = 255;
        if (depth <= 2) {
            r = g = b = sample(i);
            if (depth == 2) a = sample(i + 1);
        } else {
            r = sample(i), g = sample(i + 1), b = sample(i + 2);
            if (depth == 4) a = sample(i + 3);
        }
        out.pixels.push_back(a << 24 | r << 16 | g << 8 | b);
    }
    return true;
}

std::string quoted(const fs::path& p) {
    std::string q = "'";
    q += p.string();
    q += '\'';
    return q;
}

// Runs a command that writes a picture file; the picture, or false.
bool run_tool(const std::string& command, const fs::path& output, rgba_picture& out) {
    std::error_code ec;
    fs::remove(output, ec);
    if (std::system(("(timeout 60 " + command + ") >/dev/null 2>&1").c_str()) != 0 || !fs::exists(output)) return false;
    return parse_netpbm(read_file(output), out);
}

// libpng alone, row by row.
bool libpng_pixels(const fs::path& file, rgba_picture& out) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    std::vector<std::uint8_t> rows;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_user_limits(png, 32768, 32768);
        png_read_info(png, info);
        png_set_expand(png);
        png_set_scale_16(png);
        png_set_gray_to_rgb(png);
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const std::uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        if (std::uint64_t{w} * h <= (std::uint64_t{1} << 25)) {
            rows.assign(std::size_t{w} * h * 4, 0);
            for (int pass = 0; pass < passes; ++pass)
                for (std::uint32_t y = 0; y < h; ++y) png_read_row(png, &rows[std::size_t{y} * w * 4], nullptr);
            out.width = static_cast<int>(w);
            out.height = static_cast<int>(h);
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    if (!ok) return false;
    out.pixels.clear();
    for (std::size_t i = 0; i + 4 <= rows.size(); i += 4)
        out.pixels.push_back(std::uint32_t{rows[i + 3]} << 24 | std::uint32_t{rows[i]} << 16 |
                             std::uint32_t{rows[i + 1]} << 8 | rows[i + 2]);
    return true;
}

// The reference's pixels of `file` (TIFF: upright); false when it refuses the file. `tolerance` is how
// far a component may be from ours.
bool reference_pixels(const fs::path& file, const fs::path& scratch, rgba_picture& out, int& tolerance) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    tolerance = 0;
    if (ext == ".png") return libpng_pixels(file, out);
    if (ext == ".jpg" || ext == ".jpeg")
        // Status 2: warnings (damaged data read past, what is missing grey), as the decoder reads it.
        return run_tool("djpeg -pnm -outfile " + quoted(scratch / "r.pnm") + " " + quoted(file) + "; test $? -le 2",
                        scratch / "r.pnm", out);
    if (ext == ".webp") return run_tool("dwebp -pam " + quoted(file) + " -o " + quoted(scratch / "r.pam"), scratch / "r.pam", out);
    if (ext == ".tif" || ext == ".tiff") {
        tolerance = 1;
        return run_tool("tiff2rgba -c none " + quoted(file) + " " + quoted(scratch / "r.tif") + " && convert " +
                            quoted(scratch / "r.tif") + " -depth 8 " + quoted(scratch / "r.pam"),
                        scratch / "r.pam", out);
    }
    // The first frame where it lies on the canvas, transparent around it.
    if (ext == ".gif")
        return run_tool("convert " + quoted(fs::path(file.string() + "[0]")) +
                            " -background none -layers flatten -depth 8 " + quoted(scratch / "r.pam"),
                        scratch / "r.pam", out);
    if (ext == ".ppm" || ext == ".pgm" || ext == ".pbm" || ext == ".pnm" || ext == ".pam") {
        tolerance = 1;  // ImageMagick scales samples of other maxvals to 16 bits first, then to 8
        return run_tool("convert " + quoted(file) + " -depth 8 " + quoted(scratch / "r.pam"), scratch / "r.pam", out);
    }
    return false;
}

bool is_picture(const fs::path& p) {
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::set<std::string> kinds = {".png", ".jpg", ".jpeg", ".webp", ".tif", ".tiff", ".gif",
                                                ".ppm", ".pgm", ".pbm", ".pnm", ".pam"};
    return kinds.count(ext) != 0;
}

// Our picture turned upright (as the reference delivers it).
rgba_picture upright(const decoded_picture& d) {
    const pixel_size size = upright_size(d.width, d.height, d.orientation);
    rgba_picture out;
    out.width = size.width;
    out.height = size.height;
    out.pixels.assign(static_cast<std::size_t>(size.width) * size.height, 0);
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            int ux = x, uy = y;
            const int w = d.width, h = d.height;
            switch (d.orientation) {
                case 2: ux = w - 1 - x; break;
                case 3: ux = w - 1 - x, uy = h - 1 - y; break;
                case 4: uy = h - 1 - y; break;
                case 5: ux = y, uy = x; break;
                case 6: ux = h - 1 - y, uy = x; break;
                case 7: ux = h - 1 - y, uy = w - 1 - x; break;
                case 8: ux = y, uy = w - 1 - x; break;
                default: break;
            }
            out.pixels[static_cast<std::size_t>(uy) * size.width + ux] = d.pixels[static_cast<std::size_t>(y) * w + x];
        }
    return out;
}

// Files whose disagreement is explained (README, "Conformance"): suite/name and the reason.
const std::map<std::string, std::string> explained = {
#include "conformance_explained.inc"
};

}  // namespace

TEST(Conformance, PublicSuitesAgreeWithReferenceDecoders) {
    const fs::path root = suites_folder();
    if (!fs::is_directory(root)) GTEST_SKIP() << "the public test suites are not at " << root.string();
    temp_dir scratch;
    std::vector<fs::path> suites;
    for (const auto& e : fs::directory_iterator(root))
        if (e.is_directory()) suites.push_back(e.path());
    std::sort(suites.begin(), suites.end());
    for (const fs::path& suite : suites) {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(suite))
            if (e.is_regular_file() && is_picture(e.path())) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        int agree = 0, both_refuse = 0, only_we_refuse = 0, only_we_read = 0, differ = 0, known = 0;
        for (const fs::path& file : files) {
            const std::string key = suite.filename().string() + "/" + file.filename().string();
            decode_request request;
            request.whole = true;
            request.box_width = request.box_height = static_cast<int>(max_picture_side);
            request.file_colours = true;
            decoded_picture ours;
            std::string error;
            const bool we_read = load_picture(file.string(), request, ours, error);
            rgba_picture ref;
            int tolerance = 0;
            const bool ref_reads = reference_pixels(file, scratch.path, ref, tolerance);
            std::string outcome;
            if (!we_read) {
                EXPECT_FALSE(error.empty()) << key;
            }
            if (we_read && ref_reads) {
                // tiff2rgba turns pictures upright; the other references deliver them as stored.
                const bool turned = file.extension() == ".tif" || file.extension() == ".tiff";
                rgba_picture up;
                if (turned) {
                    up = upright(ours);
                } else {
                    up.width = ours.width, up.height = ours.height, up.pixels = ours.pixels;
                }
                bool same = up.width == ref.width && up.height == ref.height;
                for (std::size_t i = 0; same && i < up.pixels.size(); ++i) {
                    const std::uint32_t a = up.pixels[i], b = ref.pixels[i];
                    const int alpha_a = static_cast<int>(a >> 24), alpha_b = static_cast<int>(b >> 24);
                    if (std::abs(alpha_a - alpha_b) > tolerance) same = false;
                    for (int c = 0; c < 3 && same && alpha_a > 0; ++c)
                        if (std::abs(static_cast<int>(a >> (8 * c) & 0xFF) - static_cast<int>(b >> (8 * c) & 0xFF)) > tolerance)
                            same = false;
                }
                if (same) {
                    ++agree;
                    continue;
                }
                outcome = "pixels differ";
            } else if (!we_read && !ref_reads) {
                ++both_refuse;
                continue;
            } else if (we_read) {
                ++only_we_read;  // the reference refuses: damaged, and read as far as it goes
                std::printf("read here only: %s%s%s\n", key.c_str(), ours.warning.empty() ? "" : " (warned: ",
                            ours.warning.empty() ? "" : (ours.warning + ")").c_str());
                continue;
            } else {
                outcome = "refused (" + error + "), the reference reads it";
            }
            // Damaged files may be refused with a reason even where the reference reads past the damage.
            if (suite.filename() == "imagetestsuite" && !we_read) {
                ++only_we_refuse;
                continue;
            }
            if (explained.count(key) != 0) {
                ++known;
                continue;
            }
            if (outcome == "pixels differ")
                ++differ;
            else
                ++only_we_refuse;
            ADD_FAILURE() << key << ": " << outcome;
        }
        std::printf("%-22s %4zu files: %4d agree, %3d both refuse, %3d read only here, %3d explained, %3d refused only here, %3d differ\n",
                    suite.filename().c_str(), files.size(), agree, both_refuse, only_we_read, known, only_we_refuse, differ);
    }
}
