// Pictures as the tools people use write them: each must convert to the same record file as
// the same pixels given as a classic BMP. And the output picture as PNG.
#include "bmp_builder.h"
#include "decode.h"
#include "fixtures.h"
#include "picture_writers.h"
#include "placement.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace blockweave;

namespace {

// Runs a shell command line in `dir`; true when it exits with status 0.
bool shell(const fs::path& dir, const std::string& command) {
    const std::string line = "cd '" + dir.string() + "' && " + command + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

// The same pixels as a top-down BMP (negative height), which no common tool writes.
std::string top_down24(const picture& p) {
    std::string bytes = fixtures::encode24(p);
    const int h = -p.height;
    std::memcpy(&bytes[22], &h, 4);
    const std::size_t stride = (static_cast<std::size_t>(p.width) * 3 + 3) / 4 * 4;
    std::string flipped = bytes.substr(0, 54);
    for (int y = p.height - 1; y >= 0; --y) flipped += bytes.substr(54 + stride * y, stride);
    return flipped;
}

// A photo-like picture in at most 216 colours, so that palette formats hold it exactly.
picture few_colours(const picture& p) {
    picture q = p;
    for (auto& v : q.pixels) {
        auto level = [](std::uint32_t c) { return (c + 25) / 51 * 51; };
        v = level(v >> 16 & 0xFF) << 16 | level(v >> 8 & 0xFF) << 8 | level(v & 0xFF);
    }
    return q;
}

class Formats : public ::testing::Test {
protected:
    void SetUp() override { fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp"); }

    // The record file a run on `name` leaves, or "" when the run failed.
    std::string record_of(const std::string& name) {
        fs::remove(dir / "ascii");
        const run_result r = run_program("blockweave-mean", {name, "out.bmp"}, dir.path);
        EXPECT_EQ(r.status, 0) << name << ": " << r.out;
        return r.status == 0 ? read_file(dir / "ascii") : "";
    }

    temp_dir dir;
};

}  // namespace

TEST_F(Formats, EveryKindGivesTheRecordOfItsPixels) {
    const picture photo = fixtures::photo_like(660, 410, 21);
    write_file(dir / "src.bmp", fixtures::encode24(photo));
    write_file(dir / "few.bmp", fixtures::encode24(few_colours(photo)));
    write_file(dir / "topdown.bmp", top_down24(photo));
    // 16-bit bit fields with a 124-byte header, against the same file with the classic header
    // (which the library's loader reads): the same 5- and 6-bit scaling.
    ASSERT_TRUE(shell(dir.path, "convert src.bmp -define bmp:subtype=RGB565 BMP:rgb565.bmp"));
    write_file(dir / "rgb565-40.bmp", bmp_builder::as_classic(read_file(dir / "rgb565.bmp")));
    // A PNG at 40% alpha: its alpha is delivered, and the picture shows over the white
    // background.
    ASSERT_TRUE(shell(dir.path, "convert src.bmp -alpha set -channel A -evaluate set 40% PNG32:alpha.png"));
    {
        const std::string png = read_file(dir / "alpha.png");
        const byte_source in{-1, reinterpret_cast<const std::uint8_t*>(png.data()), png.size()};
        decode_request whole;
        whole.whole = true;
        whole.box_width = whole.box_height = 1 << 20;
        decoded_picture d;
        std::string error;
        ASSERT_TRUE(decode_picture(in, whole, d, error)) << error;
        picture over = fixtures::blank(d.width, d.height);
        for (std::size_t n = 0; n < d.pixels.size(); ++n) {
            ASSERT_EQ(d.pixels[n] >> 24, 102u);  // 40% of 255
            over.pixels[n] = composite(d.pixels[n], colour{255, 255, 255});
        }
        write_file(dir / "alpha-over-white.bmp", fixtures::encode24(over));
    }

    // One of the few colours made transparent by ImageMagick (`-transparent`): an 8-bit RGB PNG
    // with a colour key and a GIF with a transparent index show the background (white) there.
    const std::uint32_t key = 0x000033;
    picture keyed = few_colours(photo);
    int keyed_pixels = 0;
    for (auto& v : keyed.pixels)
        if (v == key) v = 0xFFFFFF, ++keyed_pixels;
    ASSERT_GT(keyed_pixels, 1000);
    write_file(dir / "keyed-white.bmp", fixtures::encode24(keyed));

    struct row {
        const char* name;     // the file under test
        const char* make;     // the command that writes it ("" when written above)
        const char* classic;  // its pixels as a classic 24-bit BMP
        const char* make_classic;
    } table[] = {
        {"v4.bmp", "convert src.bmp -intent Undefined BMP:v4.bmp", "src.bmp", ""},  // 108-byte header
        {"v5.bmp", "convert src.bmp BMP:v5.bmp", "src.bmp", ""},                    // 124-byte header
        {"topdown.bmp", "", "src.bmp", ""},
        {"rgb565.bmp", "", "rgb565-40.bmp", ""},                                     // 16-bit bit fields
        {"bgra.bmp", "convert src.bmp -alpha set BMP:bgra.bmp", "src.bmp", ""},      // 32-bit bit fields
        {"rle8.bmp", "convert few.bmp -compress RLE BMP3:rle8.bmp", "few.bmp", ""},  // padded run-length rows
        {"alpha.png", "", "alpha-over-white.bmp", ""},
        {"plain.png", "gm convert src.bmp PNG:plain.png", "src.bmp", ""},
        {"grey.png", "convert src.bmp -colorspace Gray PNG:grey.png", "grey.bmp",
         "gm convert grey.png -type TrueColor BMP3:grey.bmp"},
        {"few.gif", "gm convert few.bmp GIF:few.gif", "few.bmp", ""},
        {"key.png", "convert few.bmp -transparent '#000033' PNG24:key.png", "keyed-white.bmp", ""},
        {"key.gif", "convert few.bmp -transparent '#000033' GIF:key.gif", "keyed-white.bmp", ""},
        {"photo.tif", "gm convert src.bmp TIFF:photo.tif", "src.bmp", ""},        // little-endian ("II*")
        {"be.tif", "gm convert src.bmp -endian MSB TIFF:be.tif", "src.bmp", ""},  // big-endian ("MM\0*")
        {"photo.webp", "convert src.bmp -define webp:lossless=true WEBP:photo.webp", "src.bmp", ""},
        {"photo.ppm", "gm convert src.bmp PPM:photo.ppm", "src.bmp", ""},
        {"photo.jpg", "gm convert src.bmp -quality 90 JPEG:photo.jpg", "jpg.bmp",
         "gm convert photo.jpg -type TrueColor BMP3:jpg.bmp"},
        // The content decides, not the name.
        {"png-named.bmp", "gm convert src.bmp PNG:png-named.bmp", "src.bmp", ""},
    };
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        if (*t.make) {
            ASSERT_TRUE(shell(dir.path, t.make)) << t.make;
        }
        if (std::string(t.name) == "be.tif") {
            ASSERT_EQ(read_file(dir / t.name).substr(0, 4), std::string("MM\0*", 4)) << "not big-endian";
        }
        if (*t.make_classic) {
            ASSERT_TRUE(shell(dir.path, t.make_classic)) << t.make_classic;
        }
        const std::string want = record_of(t.classic);
        ASSERT_EQ(want.size(), 14000u);
        EXPECT_TRUE(record_of(t.name) == want) << "the record file differs";
    }
    // The transparent files are what they are said to be: 8 bits of RGB with a tRNS colour key;
    // a graphic control extension that names a transparent index.
    const std::string key_png = read_file(dir / "key.png");
    EXPECT_EQ(key_png.substr(24, 2), std::string("\x08\x02", 2));
    EXPECT_NE(key_png.find(std::string("\0\0\0\x06tRNS", 8)), std::string::npos);
    const std::string key_gif = read_file(dir / "key.gif");
    const std::size_t control = key_gif.find("\x21\xF9\x04");
    ASSERT_NE(control, std::string::npos);
    EXPECT_EQ(key_gif[control + 3] & 1, 1);
}

// GIMP 2.10 writes indexed pictures with a 124-byte header and bit-field masks: they give the
// record file of a 24-bit BMP of the same colours. (The classic indexed form, a 40-byte header,
// keeps the library's colours, 6 bits a component, in the default placement.)
TEST_F(Formats, GimpIndexedBmpsGiveTheRecordOfTheirOwnColours) {
    namespace bb = bmp_builder;
    const picture photo = fixtures::photo_like(660, 410, 25);
    for (int bits : {1, 4, 8}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        const int colours = 1 << bits;
        std::vector<bb::colour> palette;
        for (int i = 0; i < colours; ++i)
            palette.push_back({static_cast<std::uint8_t>(i * 255 / (colours - 1)),
                               static_cast<std::uint8_t>(255 - i * 97 % 256), static_cast<std::uint8_t>(i * 61 % 256)});
        std::vector<std::uint32_t> indices;
        for (auto p : photo.pixels) indices.push_back(((p >> 16 & 0xFF) + (p >> 8 & 0xFF)) * colours / 512);
        const std::string classic =
            bb::windows_file({photo.width, photo.height, 1, static_cast<std::uint16_t>(bits), bb::rgb, 0, 0, 40},
                             bb::palette(palette), bb::rows(photo.width, photo.height, bits, indices));
        std::vector<std::uint32_t> exact;
        for (auto i : indices)
            exact.push_back(static_cast<std::uint32_t>(palette[i].r << 16 | palette[i].g << 8 | palette[i].b));
        write_file(dir / "exact.bmp",
                   bb::windows_file({photo.width, photo.height, 1, 24, bb::rgb, 0, 0, 40}, "",
                                    bb::rows(photo.width, photo.height, 24, exact)));
        write_file(dir / "classic.bmp", classic);
        write_file(dir / "gimp.bmp", bb::as_gimp_v5(classic));
        ASSERT_EQ(bb::get32(read_file(dir / "gimp.bmp"), 14), 124u);
        const std::string want = record_of("exact.bmp");
        ASSERT_EQ(want.size(), 14000u);
        EXPECT_TRUE(record_of("gimp.bmp") == want) << "the record file differs";
        EXPECT_FALSE(record_of("classic.bmp") == want) << "the classic form shows the library's colours";
    }
}

TEST_F(Formats, GlyphSheetAsPng) {
    write_file(dir / "src.bmp", fixtures::encode24(fixtures::photo_like(640, 400, 24)));
    const std::string want = record_of("src.bmp");
    ASSERT_TRUE(shell(dir.path, "gm convert pdcfont.bmp PNG:sheet.png && mv sheet.png pdcfont.bmp"));
    ASSERT_EQ(read_file(dir / "pdcfont.bmp").substr(1, 3), "PNG");
    EXPECT_TRUE(record_of("src.bmp") == want) << "the record file differs";
}

TEST_F(Formats, PngOutputHoldsTheSamePixelsAsBmpOutput) {
    write_file(dir / "src.bmp", fixtures::encode24(fixtures::photo_like(640, 400, 22)));
    ASSERT_EQ(run_program("blockweave", {"src.bmp", "out.bmp"}, dir.path).status, 0);
    const run_result r = run_program("blockweave", {"src.bmp", "out.PNG"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string png = read_file(dir / "out.PNG");
    // IHDR: 640×400, 8 bits a sample, colour type 2 (RGB): 24 bits a pixel.
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\x90", 8));
    EXPECT_EQ(png[24], 8);
    EXPECT_EQ(png[25], 2);
    ASSERT_TRUE(shell(dir.path, "gm convert out.PNG -type TrueColor BMP3:decoded.bmp"));
    const picture decoded = fixtures::decode24(read_file(dir / "decoded.bmp"));
    const picture bmp = fixtures::decode24(read_file(dir / "out.bmp"));
    ASSERT_EQ(decoded.width, 640);
    EXPECT_EQ(decoded.pixels, bmp.pixels);
}

// Every kind of saved picture as ImageMagick reads it, flattened over red so that a picture read
// as transparent shows: the same pixels as the BMP, upright and opaque (JPEG within what its
// quality loses, smaller at a lower quality).
TEST_F(Formats, OtherProgramsReadEverySavedPicture) {
    write_file(dir / "src.bmp", fixtures::encode24(fixtures::photo_like(640, 400, 25)));
    ASSERT_EQ(run_program("blockweave", {"--no-window", "src.bmp", "out.bmp"}, dir.path).status, 0);
    const picture bmp = fixtures::decode24(read_file(dir / "out.bmp"));
    const struct {
        const char* name;
        std::vector<std::string> options;
        double max_error;  // the largest mean absolute difference a component, over the picture
    } table[] = {{"out.png", {}, 0}, {"out.webp", {}, 0}, {"out.tga", {}, 0}, {"out.pcx", {}, 0},
                 {"out.jpg", {}, 2.0}, {"low.jpeg", {"--quality", "30"}, 6.0}};
    for (const auto& t : table) {
        SCOPED_TRACE(t.name);
        std::vector<std::string> args = t.options;
        args.insert(args.end(), {"--no-window", "src.bmp", t.name});
        const run_result r = run_program("blockweave", args, dir.path);
        ASSERT_EQ(r.status, 0) << r.out;
        ASSERT_TRUE(shell(dir.path, std::string("convert ") + t.name +
                                        " -background red -flatten -type TrueColor BMP3:read-back.bmp"));
        const picture back = fixtures::decode24(read_file(dir / "read-back.bmp"));
        ASSERT_EQ(back.width, 640);
        ASSERT_EQ(back.height, 400);
        double error = 0;
        for (std::size_t i = 0; i < back.pixels.size(); ++i)
            for (int shift : {16, 8, 0})
                error += std::abs(static_cast<int>(back.pixels[i] >> shift & 0xFF) -
                                  static_cast<int>(bmp.pixels[i] >> shift & 0xFF));
        error /= 3.0 * static_cast<double>(back.pixels.size());
        if (t.max_error == 0)
            EXPECT_TRUE(back.pixels == bmp.pixels) << "mean error " << error;
        else
            EXPECT_LE(error, t.max_error);
    }
    EXPECT_LT(fs::file_size(dir / "low.jpeg"), fs::file_size(dir / "out.jpg"));
    // The TGA is 24 bits a pixel, its origin at the top left (descriptor bit 5), no alpha bits.
    const std::string tga = read_file(dir / "out.tga");
    ASSERT_GE(tga.size(), 18u);
    EXPECT_EQ(tga[2], 2);
    EXPECT_EQ(tga[16], 24);
    EXPECT_EQ(tga[17], 0x20);
}

// A truncated JPEG still converts (what is missing shows grey), with a warning on standard error
// naming the file; the status stays 0 and the outputs are written.
TEST_F(Formats, DamagedPictureThatStillConvertsIsWarnedOf) {
    write_file(dir / "src.bmp", fixtures::encode24(fixtures::photo_like(640, 400, 26)));
    ASSERT_TRUE(shell(dir.path, "convert src.bmp -quality 90 JPEG:whole.jpg"));
    const std::string whole = read_file(dir / "whole.jpg");
    write_file(dir / "cut.jpg", whole.substr(0, whole.size() / 2));
    run_options o;
    o.error_file = (dir / "err").string();
    const run_result r = run_program("blockweave", {"--no-window", "cut.jpg", "out.bmp"}, dir.path, o);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir / "err"),
              "blockweave: warning: Picture file (cut.jpg) the file ends early: what it lacks shows grey\n");
    EXPECT_EQ(fs::file_size(dir / "ascii"), 14000u);
    EXPECT_EQ(fixtures::decode24(read_file(dir / "out.bmp")).width, 640);
    // The whole file gives no warning.
    ASSERT_EQ(run_program("blockweave", {"--no-window", "whole.jpg", "out.bmp"}, dir.path, o).status, 0);
    EXPECT_EQ(read_file(dir / "err"), "");
}

// A colour profile that cannot be read: the picture still converts, its samples taken as they
// are, with a warning naming the file; a text file named as a HEIC photo is refused, saying what
// kinds are read.
TEST_F(Formats, UnreadableProfilesAreWarnedOfAndUnknownKindsTold) {
    writers::png_options o;
    o.before_idat = writers::png_chunk("iCCP", std::string("camera\0\0", 8) + writers::zlib_compressed(std::string(300, 'x')));
    write_file(dir / "odd.png", writers::png_rgba(
                                    64, 32, [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(x * 4 << 8 | y * 8); },
                                    false, o));
    run_options options;
    options.error_file = (dir / "err").string();
    const run_result r = run_program("blockweave", {"--no-window", "odd.png", "out.bmp"}, dir.path, options);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir / "err"),
              "blockweave: warning: Picture file (odd.png) its colour profile cannot be read: its colours are taken "
              "as they are\n");
    EXPECT_TRUE(fs::exists(dir / "out.bmp"));
    write_file(dir / "holiday.heic", "Shopping list: bread, milk.\n");
    const run_result text = run_program("blockweave", {"--no-window", "holiday.heic", "out2.bmp"}, dir.path);
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("ERROR: Picture file (holiday.heic) is not a picture that can be loaded: its first bytes "
                            "name no format that is read (the kinds read: BMP, PNG, JPEG, GIF, TIFF, WebP, HEIC/HEIF, "
                            "AVIF, PNM and PAM)"),
              std::string::npos)
        << text.out;
    EXPECT_FALSE(fs::exists(dir / "out2.bmp"));
}

TEST_F(Formats, UnknownContentAndUnwritableExtensionsAreErrors) {
    write_file(dir / "src.bmp", fixtures::encode24(fixtures::photo_like(64, 64, 23)));
    write_file(dir / "notes.png", "these are not pixels");
    const run_result bad_in = run_program("blockweave", {"notes.png", "out.bmp"}, dir.path);
    EXPECT_EQ(bad_in.status, 1);
    EXPECT_NE(bad_in.out.find("ERROR: Picture file (notes.png)"), std::string::npos) << bad_in.out;
    const run_result bad_out = run_program("blockweave", {"src.bmp", "out.gif"}, dir.path);
    EXPECT_EQ(bad_out.status, 1);
    EXPECT_NE(bad_out.out.find("ERROR: Cannot save picture out.gif"), std::string::npos) << bad_out.out;
    EXPECT_FALSE(fs::exists(dir / "out.gif"));
}
