// HEIC and AVIF files as heif-enc writes them, files of kinds that are not read, and colour
// profiles converted to sRGB, against ImageMagick's colour-managed conversion and against the
// sRGB picture they were made from.
#include "decode.h"
#include "picture_writers.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace blockweave;
namespace w = writers;

namespace {

const fs::path ghostscript_profiles = "/usr/share/color/icc/ghostscript";

bool have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a shell command; true when it succeeds.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string quoted(const fs::path& p) {
    std::string q = "'";
    q += p.string();
    q += '\'';
    return q;
}

decode_request whole_picture(bool file_colours = false) {
    decode_request r;
    r.whole = true;
    r.box_width = r.box_height = 1 << 20;
    r.file_colours = file_colours;
    return r;
}

struct loaded {
    bool ok = false;
    std::string error;
    decoded_picture picture;
};

loaded load(const fs::path& file, bool file_colours = false) {
    loaded l;
    l.ok = load_picture(file.string(), whole_picture(file_colours), l.picture, l.error);
    return l;
}

// A picture as ImageMagick reads it (after `options`), as 0xAARRGGBB.
std::vector<std::uint32_t> magick_pixels(const fs::path& file, const std::string& options, int& width, int& height) {
    const fs::path out = fs::path(file).replace_extension(".magick.pam");
    if (!run("convert " + quoted(file) + " " + options + " -depth 8 -alpha on " + quoted(out))) return {};
    const std::string bytes = read_file(out);
    const std::size_t end = bytes.find("ENDHDR\n");
    if (end == std::string::npos || std::sscanf(bytes.c_str(), "P7 WIDTH %d HEIGHT %d", &width, &height) != 2) return {};
    std::vector<std::uint32_t> pixels;
    for (std::size_t i = end + 7; i + 4 <= bytes.size(); i += 4) {
        const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + k])); };
        pixels.push_back(b(3) << 24 | b(0) << 16 | b(1) << 8 | b(2));
    }
    return pixels;
}

int channel(std::uint32_t p, int c) { return static_cast<int>(p >> (16 - 8 * c) & 0xFF); }

// The largest difference of a colour component between two pictures of the same size.
int largest_difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    int most = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        for (int c = 0; c < 3; ++c) most = std::max(most, std::abs(channel(a[i], c) - channel(b[i], c)));
    return most;
}

// The largest difference of a cell's mean colour (8×16 cells) between two width × height pictures.
double largest_cell_difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int width,
                               int height) {
    double most = 0;
    for (int cy = 0; cy + 16 <= height; cy += 16)
        for (int cx = 0; cx + 8 <= width; cx += 8)
            for (int c = 0; c < 3; ++c) {
                double sa = 0, sb = 0;
                for (int y = cy; y < cy + 16; ++y)
                    for (int x = cx; x < cx + 8; ++x) {
                        sa += channel(a[static_cast<std::size_t>(y) * width + x], c);
                        sb += channel(b[static_cast<std::size_t>(y) * width + x], c);
                    }
                most = std::max(most, std::fabs(sa - sb) / 128);
            }
    return most;
}

// A photo-like sRGB picture: smooth gradients in every direction, grain, no clipped shadows or
// highlights (8-bit Adobe RGB cannot hold sRGB's deepest shadows: its steps there are coarse).
std::uint32_t photo(int x, int y) {
    const double u = x / 255.0, v = y / 159.0;
    const auto c = [](double t) { return static_cast<std::uint32_t>((0.08 + 0.86 * std::clamp(t, 0.0, 1.0)) * 255 + 0.5); };
    const double grain = ((x * 7919 + y * 104729) % 17 - 8) / 255.0;
    return 0xFF000000u | c(u * (1 - v) + 0.1 + grain) << 16 | c(v * 0.9 + grain) << 8 | c((1 - u) * (0.3 + 0.7 * v) + grain);
}

// Display P3 (primaries of DCI-P3, D65 white, the sRGB curve), written with lcms2.
void write_display_p3(const fs::path& to) {
    const cmsCIExyY white{0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
    const double params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsSaveProfileToFile(p, to.c_str());
    cmsCloseProfile(p);
    cmsFreeToneCurve(curve);
}

}  // namespace

// Files whose first bytes name no kind that is read are refused with a message that says so and
// lists the kinds that are read, whatever their names say; a picture under another kind's name
// is read for what it is.
TEST(Kinds, UnknownKindsAreToldAndNamesDoNotMatter) {
    temp_dir dir;
    write_file(dir / "notes.heic", "These are notes, not a picture.\n");
    write_file(dir / "icon.ico", std::string("\0\0\1\0\1\0\20\20\0\0\1\0\40\0", 14) + std::string(40, '\0'));
    write_file(dir / "deep.pfm", "PF\n1 1\n-1.0\n" + std::string(12, '\0'));
    write_file(dir / "layers.psd", "8BPS" + std::string(40, '\1'));
    write_file(dir / "clip.mp4", std::string("\0\0\0\x18" "ftypisom\0\0\0\0isom", 20) + std::string(20, '\0'));
    write_file(dir / "photo.jpg", w::png_rgba(3, 2, [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(x * 80 + y); }));
    const std::string list = "(the kinds read: BMP, PNG, JPEG, GIF, TIFF, WebP, HEIC/HEIF, AVIF, PNM and PAM)";
    struct row {
        const char* name;
        const char* says;
    } table[] = {{"notes.heic", "is not a picture that can be loaded: its first bytes name no format that is read"},
                 {"icon.ico", "is not a picture that can be loaded: it is an ICO icon, a kind that is not read"},
                 {"deep.pfm", "is not a picture that can be loaded: it is a PFM picture (floating-point samples)"},
                 {"layers.psd", "is not a picture that can be loaded: it is a Photoshop document"},
                 {"clip.mp4", "is not a picture that can be loaded: it is an ISO media file of a kind that is not read (brand \"isom\")"}};
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        const loaded l = load(dir / r.name);
        EXPECT_FALSE(l.ok);
        EXPECT_EQ(l.error.rfind(r.says, 0), 0u) << l.error;
        EXPECT_NE(l.error.find(list), std::string::npos) << l.error;
    }
    const loaded png = load(dir / "photo.jpg");
    ASSERT_TRUE(png.ok) << png.error;
    EXPECT_EQ(png.picture.pixels, (std::vector<std::uint32_t>{0xFF000000u, 0xFF000050u, 0xFF0000A0u, 0xFF000001u,
                                                              0xFF000051u, 0xFF0000A1u}));
    // A known kind that fails names its kind and the reason.
    write_file(dir / "cut.png", w::png_rgba(30, 20, [](int x, int) { return 0xFF000000u | static_cast<std::uint32_t>(x); }).substr(0, 40));
    const loaded cut = load(dir / "cut.png");
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.error.rfind("cannot be decoded as PNG: ", 0), 0u) << cut.error;
}

namespace {

// ---- HEIF boxes, to give a file made by heif-enc a rotation (irot) as cameras and phones write it ----

std::uint32_t be(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<std::uint8_t>(s[at + i]);
    return v;
}
void put_be(std::string& s, std::size_t at, int bytes, std::uint32_t v) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) s[at + i] = static_cast<char>(v & 0xFF);
}

// The box of type `type` among the boxes in [from, to); its offset, or npos.
std::size_t find_box(const std::string& s, std::size_t from, std::size_t to, const char* type) {
    for (std::size_t at = from; at + 8 <= to; at += be(s, at, 4)) {
        if (s.compare(at + 4, 4, type) == 0) return at;
        if (be(s, at, 4) < 8) break;
    }
    return std::string::npos;
}

// Adds an irot property (quarter turns anticlockwise) to the primary item: a box at the end of
// ipco, its index in the item's ipma entry, every enclosing box grown, and the item locations
// (iloc) after the grown meta box moved.
std::string with_rotation(std::string s, int quarter_turns) {
    const std::size_t meta = find_box(s, 0, s.size(), "meta");
    const std::size_t meta_end = meta + be(s, meta, 4);
    const std::size_t pitm = find_box(s, meta + 12, meta_end, "pitm");
    const std::uint32_t primary = s[pitm + 8] == 0 ? be(s, pitm + 12, 2) : be(s, pitm + 12, 4);
    const std::size_t iprp = find_box(s, meta + 12, meta_end, "iprp");
    const std::size_t ipco = find_box(s, iprp + 8, iprp + be(s, iprp, 4), "ipco");
    const std::size_t ipma = find_box(s, iprp + 8, iprp + be(s, iprp, 4), "ipma");
    int properties = 0;
    for (std::size_t at = ipco + 8; at < ipco + be(s, ipco, 4); at += be(s, at, 4)) ++properties;
    const int version = s[ipma + 8];
    const bool wide_index = (be(s, ipma + 8, 4) & 1) != 0;
    const std::string association =
        wide_index ? std::string{static_cast<char>(0x80), static_cast<char>(properties + 1)}
                   : std::string{static_cast<char>(0x80 | (properties + 1))};
    const std::string irot = std::string("\0\0\0\x09irot", 8) + static_cast<char>(quarter_turns);
    const std::uint32_t growth = static_cast<std::uint32_t>(irot.size() + association.size());

    // Item locations first (their places do not move before the insertions below them).
    const std::size_t iloc = find_box(s, meta + 12, meta_end, "iloc");
    const int iloc_version = s[iloc + 8];
    std::size_t at = iloc + 12;
    const int offset_size = static_cast<std::uint8_t>(s[at]) >> 4, length_size = s[at] & 0xF;
    const int base_size = static_cast<std::uint8_t>(s[at + 1]) >> 4,
              index_size = iloc_version > 0 ? s[at + 1] & 0xF : 0;
    at += 2;
    const int id_size = iloc_version < 2 ? 2 : 4;
    const std::uint32_t items = be(s, at, id_size);
    at += id_size;
    for (std::uint32_t i = 0; i < items; ++i) {
        at += id_size;
        int method = 0;
        if (iloc_version > 0) method = be(s, at, 2) & 0xF, at += 2;
        at += 2;  // data reference index
        const bool in_file = method == 0;
        if (base_size > 0 && in_file) put_be(s, at, base_size, be(s, at, base_size) + growth);
        const bool by_base = base_size > 0;
        at += base_size;
        const std::uint32_t extents = be(s, at, 2);
        at += 2;
        for (std::uint32_t e = 0; e < extents; ++e) {
            at += index_size;
            if (!by_base && in_file && offset_size > 0) put_be(s, at, offset_size, be(s, at, offset_size) + growth);
            at += offset_size + length_size;
        }
    }

    // The association, in the primary item's entry. (libheif 1.15 cannot read a file whose alpha
    // item is turned too: it turns the alpha even when asked not to, and then cannot combine it.)
    std::size_t entry = ipma + 16;
    const int item_size = version < 1 ? 2 : 4;
    for (std::uint32_t e = 0, n = be(s, ipma + 12, 4); e < n; ++e) {
        const std::size_t count_at = entry + item_size;
        const int count = static_cast<std::uint8_t>(s[count_at]);
        if (be(s, entry, item_size) == primary) {
            s[count_at] = static_cast<char>(count + 1);
            s = s.substr(0, count_at + 1) + association + s.substr(count_at + 1);
            break;
        }
        entry = count_at + 1 + static_cast<std::size_t>(count) * (wide_index ? 2 : 1);
    }
    put_be(s, ipma, 4, be(s, ipma, 4) + static_cast<std::uint32_t>(association.size()));
    // ipco comes before ipma: its end does not move with the insertion above.
    const std::size_t ipco_end = ipco + be(s, ipco, 4);
    s = s.substr(0, ipco_end) + irot + s.substr(ipco_end);
    put_be(s, ipco, 4, be(s, ipco, 4) + static_cast<std::uint32_t>(irot.size()));
    put_be(s, iprp, 4, be(s, iprp, 4) + growth);
    put_be(s, meta, 4, be(s, meta, 4) + growth);
    return s;
}

// A 32×16 picture of four flat quadrants, its right quarter half transparent; and EXIF orientation 6.
std::uint32_t quadrant(int x, int y) {
    const std::uint32_t colours[4] = {0xD02020u, 0x20D020u, 0x2020D0u, 0xE0E040u};
    return (x < 24 ? 0xFF000000u : 0x80000000u) | colours[(y >= 8) * 2 + (x >= 16)];
}

}  // namespace

// A HEIC and an AVIF photo with alpha, turned as a phone stores a picture taken sideways (irot,
// with an EXIF orientation of its own): delivered as stored, with its alpha, and with the
// orientation the rotation means, as a JPEG's EXIF orientation is delivered. The EXIF orientation
// is not applied: in these formats the transformations say it all.
TEST(Heif, HeicAndAvifAreReadWithTheirRotationAndAlpha) {
    if (!have("heif-enc")) GTEST_SKIP() << "heif-enc (libheif-examples) is not installed";
    temp_dir dir;
    w::png_options o;
    const char exif[] = "MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0";
    o.before_idat = w::png_chunk("eXIf", std::string(exif, sizeof exif - 1));
    write_file(dir / "source.png", w::png_rgba(32, 16, quadrant, true, o));
    for (const auto& [kind, option] : {std::pair{"heic", ""}, std::pair{"avif", "-A"}}) {
        const fs::path made = dir / (std::string("made.") + kind);
        ASSERT_TRUE(run(std::string("heif-enc -q 90 ") + option + " " + quoted(dir / "source.png") + " -o " + quoted(made)));
        // Quarter turns anticlockwise and the EXIF orientation that means the same.
        for (const auto& [turns, orientation] : {std::pair{0, 1}, std::pair{1, 8}, std::pair{2, 3}, std::pair{3, 6}}) {
            SCOPED_TRACE(std::string(kind) + ", quarter turns " + std::to_string(turns));
            const fs::path turned = dir / (std::to_string(turns) + kind);
            write_file(turned, turns == 0 ? read_file(made) : with_rotation(read_file(made), turns));
            const loaded l = load(turned);
            ASSERT_TRUE(l.ok) << l.error;
            EXPECT_EQ(l.picture.orientation, orientation);
            ASSERT_EQ(l.picture.width, 32);
            ASSERT_EQ(l.picture.height, 16);
            // Flat areas away from the edges, within the codec's loss.
            for (int y = 2; y < 16; y += 4)
                for (int x = 2; x < 32; x += 4) {
                    if (x % 8 == 0 || y % 8 == 0 || (x >= 22 && x <= 25)) continue;
                    const std::uint32_t want = quadrant(x, y), got = l.picture.pixels[static_cast<std::size_t>(y) * 32 + x];
                    EXPECT_NEAR(static_cast<int>(got >> 24), static_cast<int>(want >> 24), 4) << x << "," << y;
                    for (int c = 0; c < 3; ++c) EXPECT_NEAR(channel(got, c), channel(want, c), 12) << x << "," << y;
                }
        }
    }
}

// Hostile HEIF: a declared size beyond the limits is refused before anything is decoded, a cut
// file and a damaged one are refused with the kind and the library's reason.
TEST(Heif, DamagedAndHugeFilesAreRefused) {
    if (!have("heif-enc")) GTEST_SKIP() << "heif-enc (libheif-examples) is not installed";
    temp_dir dir;
    write_file(dir / "source.png", w::png_rgba(64, 64, quadrant, false));  // no cropping: ispe is the size
    ASSERT_TRUE(run("heif-enc -q 50 " + quoted(dir / "source.png") + " -o " + quoted(dir / "good.heic")));
    const std::string good = read_file(dir / "good.heic");
    std::string huge = good;
    const std::size_t ispe = huge.find("ispe");
    ASSERT_NE(ispe, std::string::npos);
    put_be(huge, ispe + 8, 4, 30000);  // width
    put_be(huge, ispe + 12, 4, 30000);  // height
    write_file(dir / "huge.heic", huge);
    write_file(dir / "cut.heic", good.substr(0, good.size() * 2 / 3));
    std::string noise = good;
    for (std::size_t i = noise.size() - 200; i < noise.size(); i += 3) noise[i] = static_cast<char>(noise[i] ^ 0x5A);
    write_file(dir / "noise.heic", noise);
    const loaded big = load(dir / "huge.heic");
    EXPECT_FALSE(big.ok);
    EXPECT_NE(big.error.find("30000×30000"), std::string::npos) << big.error;
    const loaded cut = load(dir / "cut.heic");
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.error.rfind("cannot be decoded as HEIF: ", 0), 0u) << cut.error;
    const loaded damaged = load(dir / "noise.heic");  // either refused with a reason, or read
    if (!damaged.ok) {
        EXPECT_EQ(damaged.error.rfind("cannot be decoded as HEIF: ", 0), 0u) << damaged.error;
    }
}

// An sRGB photo converted to Adobe RGB and to Display P3 by ImageMagick (the profile embedded),
// in every format that embeds one: decoded, its pixels are within 2 of ImageMagick's own
// conversion back to sRGB, and its cell colours within 2 of the sRGB original's (lossy files: the
// original after the same compression; JPEG at full quality without chroma subsampling, WebP
// lossless, as lossy chroma in two colour spaces differs by more than the profiles do). Read
// without conversion, the same files are far off (what the profile does).
TEST(Colour, ProfilesAreConvertedToSrgb) {
    if (!have("convert") || !fs::exists(ghostscript_profiles / "a98.icc"))
        GTEST_SKIP() << "ImageMagick and Ghostscript's ICC profiles (libgs-common) are needed";
    temp_dir dir;
    const int W = 256, H = 160;
    write_file(dir / "srgb.png", w::png_rgba(W, H, photo, false));
    write_display_p3(dir / "display-p3.icc");
    const fs::path srgb_icc = ghostscript_profiles / "srgb.icc";
    const std::pair<const char*, fs::path> profiles[] = {{"Adobe RGB", ghostscript_profiles / "a98.icc"},
                                                        {"Display P3", dir / "display-p3.icc"}};
    const std::pair<const char*, const char*> formats[] = {{"png", ""},
                                                          {"tif", ""},
                                                          {"jpg", "-quality 100 -sampling-factor 1x1"},
                                                          {"webp", "-define webp:lossless=true"}};
    for (const auto& [profile_name, profile] : profiles)
        for (const auto& [format, quality] : formats) {
            SCOPED_TRACE(std::string(profile_name) + " " + format);
            const bool lossy = std::strcmp(format, "jpg") == 0;
            const fs::path file = dir / (std::string("wide.") + format), plain = dir / (std::string("plain.") + format);
            ASSERT_TRUE(run("convert " + quoted(dir / "srgb.png") + " -profile " + quoted(srgb_icc) + " -profile " +
                            quoted(profile) + " " + quality + " " + quoted(file)));
            ASSERT_TRUE(run("convert " + quoted(dir / "srgb.png") + " " + quality + " " + quoted(plain)));
            const loaded wide = load(file), original = load(lossy ? plain : dir / "srgb.png");
            ASSERT_TRUE(wide.ok) << wide.error;
            ASSERT_TRUE(original.ok) << original.error;
            EXPECT_EQ(wide.picture.warning, "");
            ASSERT_EQ(wide.picture.pixels.size(), original.picture.pixels.size());
            EXPECT_LE(largest_cell_difference(wide.picture.pixels, original.picture.pixels, W, H), 2.0);
            int mw = 0, mh = 0;
            const auto magick = magick_pixels(file, "-profile " + quoted(srgb_icc), mw, mh);
            ASSERT_EQ(magick.size(), wide.picture.pixels.size());
            EXPECT_LE(largest_difference(wide.picture.pixels, magick), 2);
            const loaded as_stored = load(file, true);
            ASSERT_TRUE(as_stored.ok) << as_stored.error;
            EXPECT_GT(largest_cell_difference(as_stored.picture.pixels, original.picture.pixels, W, H), 6.0);
        }
}

// A grey picture with a grey profile, and a CMYK JPEG and TIFF with a print profile, against
// ImageMagick's conversion to sRGB with the same intent (relative colorimetric, black point
// compensation).
TEST(Colour, GreyAndCmykProfilesAreConverted) {
    if (!have("convert") || !fs::exists(ghostscript_profiles / "default_cmyk.icc"))
        GTEST_SKIP() << "ImageMagick and Ghostscript's ICC profiles (libgs-common) are needed";
    temp_dir dir;
    write_file(dir / "srgb.png", w::png_rgba(128, 64, photo, false));
    const fs::path srgb_icc = ghostscript_profiles / "srgb.icc";
    // A print profile is a table; the conversion interpolates it (in 8 bits here, in 16 in
    // ImageMagick): a few levels apart at most.
    struct row {
        const char* name;
        const char* file;
        std::string making;
        int tolerance;
    } table[] = {
        {"grey PNG with a grey profile", "grey.png", "-colorspace Gray -profile " + quoted(ghostscript_profiles / "sgray.icc"), 2},
        {"CMYK JPEG", "cmyk.jpg",
         "-profile " + quoted(srgb_icc) + " -profile " + quoted(ghostscript_profiles / "default_cmyk.icc") + " -quality 98", 4},
        {"CMYK TIFF", "cmyk.tif",
         "-profile " + quoted(srgb_icc) + " -profile " + quoted(ghostscript_profiles / "default_cmyk.icc") + " -depth 8", 4},
    };
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        const fs::path file = dir / r.file;
        ASSERT_TRUE(run("convert " + quoted(dir / "srgb.png") + " " + r.making + " " + quoted(file)));
        const loaded ours = load(file);
        ASSERT_TRUE(ours.ok) << ours.error;
        EXPECT_EQ(ours.picture.warning, "");
        int mw = 0, mh = 0;
        const auto magick =
            magick_pixels(file, "-intent relative -black-point-compensation -profile " + quoted(srgb_icc), mw, mh);
        ASSERT_EQ(magick.size(), ours.picture.pixels.size());
        EXPECT_LE(largest_difference(ours.picture.pixels, magick), r.tolerance);
    }
}

// A profile that cannot be read: the picture is still read, its samples taken as they are, and a
// warning says why. PNG's gAMA without a profile is applied as browsers apply it (1/2.2 alone is
// taken as sRGB's); sRGB and no colour chunk at all leave the samples alone.
TEST(Colour, UnreadableProfilesAndPngGamma) {
    const auto ramp = [](int x, int y) {
        const std::uint32_t v = static_cast<std::uint32_t>(x * 16 + y);
        return 0xFF000000u | v << 16 | (255 - v) << 8 | v / 2;
    };
    const auto with_chunks = [&](const std::string& chunks) {
        w::png_options o;
        o.before_idat = chunks;
        return w::png_rgba(16, 16, ramp, false, o);
    };
    const auto gama = [](std::uint32_t g) {
        std::string v(4, '\0');
        put_be(v, 0, 4, g);
        return w::png_chunk("gAMA", v);
    };
    const std::string garbage_profile =
        w::png_chunk("iCCP", std::string("broken\0\0", 8) + w::zlib_compressed(std::string(400, 'x')));
    struct row {
        const char* name;
        std::string file;
        double exponent;  // light = sample ^ exponent, made sRGB; 0: samples kept
        const char* warning;
    } table[] = {{"no colour chunk", with_chunks(""), 0, ""},
                 {"sRGB and gAMA 1/2.2", with_chunks(w::png_chunk("sRGB", std::string(1, '\0')) + gama(45455)), 0, ""},
                 {"gAMA 1/2.2 alone", with_chunks(gama(45455)), 0, ""},
                 {"gAMA 1.0 (linear samples)", with_chunks(gama(100000)), 1.0, ""},
                 {"gAMA 1/1.8", with_chunks(gama(55556)), 1.8, ""},
                 {"unreadable profile", with_chunks(garbage_profile), 0, "its colour profile cannot be read"}};
    temp_dir dir;
    for (const row& r : table) {
        SCOPED_TRACE(r.name);
        write_file(dir / "p.png", r.file);
        const loaded l = load(dir / "p.png");
        ASSERT_TRUE(l.ok) << l.error;
        EXPECT_EQ(l.picture.warning.rfind(r.warning, 0), 0u) << l.picture.warning;
        if (r.warning[0] != '\0') {
            EXPECT_NE(l.picture.warning, "");
        }
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const std::uint32_t stored = ramp(x, y), got = l.picture.pixels[static_cast<std::size_t>(y) * 16 + x];
                for (int c = 0; c < 3; ++c) {
                    double want = channel(stored, c);
                    if (r.exponent > 0) {
                        const double light = std::pow(want / 255, r.exponent);
                        want = 255 * (light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055);
                    }
                    EXPECT_NEAR(channel(got, c), want, r.exponent > 0 ? 1.5 : 0) << x << "," << y << " " << c;
                }
            }
    }
}

// An AVIF whose nclx box says Display P3 (primaries 12, the sRGB curve 13), holding the photo
// converted to Display P3: its cell colours within 2 of the same samples read with the Display P3
// ICC profile (the AVIF at full quality, still lossy: heif-enc 1.15 keeps YCbCr even when asked for
// lossless), and far
// from the samples taken as they are. (heif-enc 1.15 writes its nclx
// options as "unspecified", so the box is set here.)
TEST(Colour, NclxDescriptionsAreConverted) {
    if (!have("heif-enc") || !have("convert")) GTEST_SKIP() << "heif-enc and ImageMagick are needed";
    temp_dir dir;
    const int W = 256, H = 160;
    write_file(dir / "srgb.png", w::png_rgba(W, H, photo, false));
    write_display_p3(dir / "display-p3.icc");
    ASSERT_TRUE(run("convert " + quoted(dir / "srgb.png") + " -profile " + quoted(ghostscript_profiles / "srgb.icc") +
                    " -profile " + quoted(dir / "display-p3.icc") + " -depth 8 PNG24:" + quoted(dir / "p3-icc.png")));
    ASSERT_TRUE(run("convert " + quoted(dir / "p3-icc.png") + " +profile '*' PNG24:" + quoted(dir / "p3.png")));
    ASSERT_TRUE(run("heif-enc -A -q 100 " + quoted(dir / "p3.png") + " -o " + quoted(dir / "p3.avif")));
    std::string file = read_file(dir / "p3.avif");
    const std::size_t nclx = file.find("nclx");
    ASSERT_NE(nclx, std::string::npos);
    put_be(file, nclx + 4, 2, 12);
    put_be(file, nclx + 6, 2, 13);
    write_file(dir / "p3.avif", file);
    const loaded avif = load(dir / "p3.avif"), icc = load(dir / "p3-icc.png"), as_stored = load(dir / "p3.avif", true);
    ASSERT_TRUE(avif.ok) << avif.error;
    ASSERT_TRUE(icc.ok) << icc.error;
    ASSERT_TRUE(as_stored.ok) << as_stored.error;
    ASSERT_EQ(avif.picture.pixels.size(), icc.picture.pixels.size());
    EXPECT_LE(largest_cell_difference(avif.picture.pixels, icc.picture.pixels, W, H), 2.0);
    EXPECT_GT(largest_cell_difference(as_stored.picture.pixels, icc.picture.pixels, W, H), 6.0);
}
