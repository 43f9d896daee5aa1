// Hostile input for the whole programs: malformed pictures and glyph sheets, files that are no
// files, pictures whose cost grows with their frames or pages, memory that runs out.
#include "bmp_cases.h"
#include "decode.h"
#include "earlier_outputs.h"
#include "picture_writers.h"
#include "run_program.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <random>

using namespace blockweave;
using namespace bmp_cases;

namespace {

// Whole programs: every failure names the file, ends with status 1 and leaves earlier outputs.
class HostileRun : public ::testing::Test {
protected:
    // The programs read pdcfont.bmp from the folder they run in, so each test gets its own copy
    // there. The outputs put beside it stand for those of an earlier run, which a failed run must
    // not touch.
    void SetUp() override {
        fs::copy_file(program_path("pdcfont.bmp"), dir / "pdcfont.bmp");
        put_earlier_outputs(dir.path);
    }
    // Call this last, after the test has removed the inputs it added under other names. The list
    // holds the names that may be present, so a leftover temporary file or half-written output
    // makes the comparison with the empty vector fail.
    void expect_untouched() {
        expect_earlier_outputs(dir.path);
        EXPECT_EQ(stray_files(dir.path, {"pdcfont.bmp", "ascii", "ascii.html", "out.bmp", "in.bmp", "sheet.good"}),
                  std::vector<std::string>{});
    }
    temp_dir dir;
};

// A run that gets as far as loading its files has printed these three lines. One error line after
// them makes four newlines in all, which is what the tests count; a run that succeeds prints
// nothing more.
const char* const progress = "Begin initialization\nAllegro initialized\nSetting gfx...\n";

// A few malformed files of each kind of fault, for the programs: files that no decoder can
// take, whichever one the program hands them to.
std::vector<malformed> malformed_for_programs() {
    // The names must match those in malformed_files() letter for letter. One that matches nothing
    // is passed over without a word, so the caller checks the count; change that number together
    // with this list.
    const std::vector<std::string> names = {"empty",
                                            "no signature",
                                            "truncated info header",
                                            "7 bits",
                                            "32768×32769 (4 GiB cleared)",
                                            "15000×15000",
                                            "65536×65536 (byte count 2^34, 0 in 32 bits)",
                                            "a picture at the limit without its pixels",
                                            "offset past the end",
                                            "24-bit pixels one byte short",
                                            "8 bits, 2 of 256 colours",
                                            "RLE8, run past the bottom row's end",
                                            "RLE8, literal past the row",
                                            "RLE8, no end marker",
                                            "RLE4, literal past the row"};
    std::vector<malformed> out;
    for (const auto& m : malformed_files())
        if (std::find(names.begin(), names.end(), m.name) != names.end()) out.push_back(m);
    return out;
}

// Both programs get each file in turn. The folder is checked after each pair, while the trace
// still names the file at fault.
TEST_F(HostileRun, MalformedPicturesAreRefused) {
    const auto table = malformed_for_programs();
    ASSERT_EQ(table.size(), 15u);
    const std::string start = std::string(progress) + "ERROR: Picture file (in.bmp) ";
    for (const auto& m : table) {
        SCOPED_TRACE(m.name);
        write_file(dir / "in.bmp", m.file);
        for (const char* prog : {"blockweave", "blockweave-mean"}) {
            const run_result r = run_program(prog, {"in.bmp", "out.bmp"}, dir.path);
            EXPECT_EQ(r.status, 1) << r.out;
            // One error line that names the file and gives a reason.
            EXPECT_EQ(r.out.rfind(start, 0), 0u) << r.out;
            // The prefix alone would pass the test above, so more than ten further characters, the
            // newline among them, are required as the reason.
            EXPECT_GT(r.out.size(), start.size() + 10) << r.out;
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
        }
        expect_untouched();
    }
}

TEST_F(HostileRun, FilesThatAreNoPicturesAreRefused) {
    fs::create_directory(dir / "folder");
    // Nothing ever writes to this FIFO, so a program that simply opened it for reading would wait
    // without end. /dev/zero in the table is the opposite case: it opens at once and never reaches
    // an end of file.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    write_file(dir / "empty.bmp", "");
    struct row {
        const char* input;
        const char* message;
    } table[] = {
        {"folder", "ERROR: Picture file (folder) is a directory"},
        {"fifo", "ERROR: Picture file (fifo) is not a regular file"},
        {"empty.bmp", "ERROR: Picture file (empty.bmp) is not a picture that can be loaded: the file is empty"},
        {"/dev/zero", "ERROR: Picture file (/dev/zero) is not a regular file"}};
    for (const auto& t : table) {
        const run_result r = run_program("blockweave", {t.input, "out.bmp"}, dir.path);
        EXPECT_EQ(r.status, 1) << t.input;
        // rfind with position 0 matches only at the very start, so this asks whether the output
        // begins with the text. What follows the message is left open here.
        EXPECT_EQ(r.out.rfind(std::string(progress) + t.message, 0), 0u) << r.out;
    }
    // These names are not on the list of expect_untouched, so they have to go before it is called.
    fs::remove(dir / "folder");
    fs::remove(dir / "fifo");
    fs::remove(dir / "empty.bmp");
    expect_untouched();
}

TEST_F(HostileRun, GlyphSheetsThatCannotBeLoadedSaySo) {
    // The picture is good here, so the sheet is the only thing that can make the run fail.
    write_file(dir / "in.bmp", good24());
    // The good sheet is kept under another name while bad ones take its place. It also supplies
    // the bytes for the damaged variants, and is moved back at the end.
    fs::rename(dir / "pdcfont.bmp", dir / "sheet.good");
    const std::string sheet = read_file(dir / "sheet.good");
    std::vector<std::pair<std::string, std::string>> sheets;
    for (const auto& m : malformed_for_programs()) sheets.emplace_back(m.name, m.file);
    sheets.emplace_back("the sheet cut short", sheet.substr(0, sheet.size() / 2));
    // Bytes 18 and 22 of a BMP file hold its width and height. 32768 × 32769 pixels at 4 bytes
    // each come to 4,295,098,368 bytes, just past 2^32, while the file itself stays as small as
    // before.
    sheets.emplace_back("the sheet with a 4 GiB header", with_u32(with_u32(sheet, 18, 32768), 22, 32769));
    sheets.emplace_back("a drawing in SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"128\"/>");
    const std::string cannot = std::string(progress) + "ERROR: Font file (pdcfont.bmp) cannot be loaded: ";
    for (const auto& [name, bytes] : sheets) {
        SCOPED_TRACE(name);
        write_file(dir / "pdcfont.bmp", bytes);
        const run_result r = run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path);
        EXPECT_EQ(r.status, 1);
        // One line, with the reason after the prefix.
        EXPECT_EQ(r.out.rfind(cannot, 0), 0u) << r.out;
        EXPECT_GT(r.out.size(), cannot.size() + 5) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
    }
    // A folder or a FIFO as the sheet; and a bad sheet wins over a bad picture.
    fs::remove(dir / "pdcfont.bmp");
    fs::create_directory(dir / "pdcfont.bmp");
    // With both files bad, the whole output is compared, not just its start: the sheet's error
    // must be the only one, so the sheet has to be checked before the picture is reported on.
    write_file(dir / "in.bmp", "not a picture");
    EXPECT_EQ(run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path).out,
              cannot + "is a directory, not a picture file\n");
    // mkfifo fails if the name exists, so the folder must be removed first.
    fs::remove(dir / "pdcfont.bmp");
    ASSERT_EQ(mkfifo((dir / "pdcfont.bmp").c_str(), 0600), 0);
    EXPECT_EQ(run_program("blockweave-mean", {"in.bmp", "out.bmp"}, dir.path).out, cannot + "is not a regular file\n");
    fs::remove(dir / "pdcfont.bmp");
    fs::rename(dir / "sheet.good", dir / "pdcfont.bmp");
    expect_untouched();
}

// A picture far larger than the window still converts, and an 8-bit run-length picture gives
// exactly what the same colours give as 24 bits.
TEST_F(HostileRun, LargeAndRunLengthPicturesConvert) {
    // A fixed seed gives the same pictures on each run. The generator is shared with the blocks
    // further down, so drawing more or fewer numbers here changes those too.
    std::mt19937 rng(3);
    const int w = 2000, h = 1500;
    std::vector<bmp::rgb> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[static_cast<std::size_t>(y) * w + x] = {static_cast<std::uint8_t>(x * 255 / w),
                                                       static_cast<std::uint8_t>(y * 255 / h),
                                                       static_cast<std::uint8_t>(rng() % 64)};
    write_file(dir / "in.bmp", bmp::encode24(w, h, px));
    run_result r = run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.out;
    // The default grid is 80 × 25 = 2000 cells, and each cell takes 7 bytes of the record,
    // whatever the size of the picture.
    EXPECT_EQ(read_file(dir / "ascii").size(), 2000u * 7);

    // 700×450 in 256 colours that the library keeps exactly (6 bits a component, scaled back).
    const int pw = 700, ph = 450;
    // Red rises with the index, green falls, and blue steps by 7 and wraps: entry 37 is built from
    // 37, 218 and 259 & 255 = 3.
    std::vector<bb::colour> pal(256);
    for (int i = 0; i < 256; ++i)
        pal[i] = {static_cast<std::uint8_t>(from_palette(i)), static_cast<std::uint8_t>(from_palette(255 - i)),
                  static_cast<std::uint8_t>(from_palette(i * 7 & 255))};
    const auto idx = blocky(pw, ph, 256, rng);
    // The indexes are looked up in the palette once here, so the 24-bit file and the run-length
    // file describe the same pixels.
    std::vector<bmp::rgb> same(idx.size());
    for (std::size_t i = 0; i < idx.size(); ++i) same[i] = {pal[idx[i]].r, pal[idx[i]].g, pal[idx[i]].b};
    for (const char* prog : {"blockweave", "blockweave-mean"}) {
        write_file(dir / "in.bmp", bmp::encode24(pw, ph, same));
        ASSERT_EQ(run_program(prog, {"in.bmp", "out.bmp"}, dir.path).status, 0);
        // The next run writes over both files, so the 24-bit results are read into memory first.
        const std::string record = read_file(dir / "ascii"), page = read_file(dir / "ascii.html");
        write_file(
            dir / "in.bmp",
            bb::windows_file({pw, ph, 1, 8, bb::rle8, 0, 0, 40}, bb::palette(pal), bb::rle8_stream(pw, ph, idx)));
        r = run_program(prog, {"in.bmp", "out.bmp"}, dir.path);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(read_file(dir / "ascii"), record) << prog;
        EXPECT_EQ(read_file(dir / "ascii.html"), page) << prog;
    }
}

// Files whose cost grows with their frame, page or chunk count, and legal pictures at the
// limits: each run ends (here within 20 s of CPU time and 512 MiB of address space) with its
// conversion, and never grows past 400 MiB resident.
TEST_F(HostileRun, EveryFileEndsWithinBoundedCost) {
    namespace w = writers;
    std::vector<std::pair<std::string, std::string>> files;
    {
        // Each frame is a single pixel and costs next to nothing; the load is in their number,
        // which tells against a decoder that keeps something for each frame.
        std::vector<w::gif_frame> frames(100000, w::frame(0, 0, 1, 1, {1}));
        files.emplace_back("GIF of 100,000 1x1 frames", w::gif(1, 1, {0x000000, 0xFFFFFF}, frames));
    }
    {
        std::string pnm;
        // Each image is complete in 14 bytes, header included. None of the bytes is zero, because
        // appending a literal stops at the first zero.
        for (int k = 0; k < 100000; ++k) pnm += "P6\n1 1\n255\n\x10\x20\x30";
        files.emplace_back("PNM of 100,000 images", pnm);
    }
    {  // 60,000 directories of a 1×1 grey picture, all sharing one pixel
        // The header ends with the offset of the first directory, 9, since byte 8 is the shared
        // pixel. The zero after the asterisk is added by itself, as a literal would lose it.
        std::string t = "II*";
        t += '\0';
        w::le32(t, 9);
        t += '\x80';
        const int pages = 60000;
        for (int page = 0; page < pages; ++page) {
            // This must be worked out before the directory is written, while t.size() is still its
            // start. A directory takes 2 + 9 × 12 + 4 = 114 bytes, so the first, at 9, points to
            // 123. The last holds 0, which ends the chain.
            const std::uint32_t next = page + 1 < pages ? static_cast<std::uint32_t>(t.size() + 2 + 9 * 12 + 4) : 0;
            w::le16(t, 9);
            // Each row is tag, type and value, in the ascending order of tags that TIFF asks for.
            // Tag 273, the strip offset, is 8 on each page, and that is how they share one pixel.
            const std::uint32_t entries[9][3] = {{256, 3, 1}, {257, 3, 1}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                                                 {273, 4, 8}, {277, 3, 1}, {278, 3, 1}, {279, 4, 1}};
            for (const auto& e : entries) {
                w::le16(t, e[0]);
                w::le16(t, e[1]);
                w::le32(t, 1);
                // Type 3 is a 16-bit value, but in little-endian order it fills the low bytes of
                // the 4-byte field, so one 32-bit write serves both types.
                w::le32(t, e[2]);
            }
            w::le32(t, next);
        }
        files.emplace_back("TIFF of 60,000 pages", t);
    }
    {  // 300 text chunks of 7 MiB each once inflated, with distinct keys
        // Compressed once and used in all 300 chunks. Inflated and kept together they would take
        // 2100 MiB, far over the 512 MiB the run is allowed.
        const std::string packed = w::zlib_compressed(std::string(7 << 20, ' '));
        w::png_options o;
        for (int k = 0; k < 300; ++k)
            o.before_idat += w::png_chunk("zTXt", "comment " + std::to_string(k) + std::string("\0\0", 2) + packed);
        files.emplace_back(
            "PNG with 300 zTXt chunks",
            w::png_rgba(
                64, 64, [](int x, int y) { return 0xFF000000u | static_cast<std::uint32_t>(x * y); }, false, o));
    }
    {  // an 8×8 first frame, then 300 solid frames of 5792×5792 (the same codes each time)
        // One frame is 33,547,264 pixels, so decoding all 300 would mean some ten thousand
        // million. The codes are made once and copied, which keeps building the file cheap.
        w::gif_frame big;
        big.w = big.h = 5792;
        big.lzw = w::gif_lzw(std::vector<std::uint8_t>(std::size_t{5792} * 5792, 1), 2);
        std::vector<w::gif_frame> frames(300, big);
        frames.insert(frames.begin(), w::frame(0, 0, 8, 8, std::vector<std::uint8_t>(64, 2)));
        files.emplace_back("GIF with 300 large frames after a small one",
                           w::gif(5792, 5792, {0, 0xFFFFFF, 0xFF0000, 0x00FF00}, frames));
    }
    {  // legal pictures at the limits
        // At 8 bytes a pixel this picture takes about 256 MiB when decoded in full depth. A second
        // copy of that size would break the 400 MiB bound.
        w::png_options o;
        o.colour_type = 6, o.bit_depth = 16, o.interlaced = true;
        files.emplace_back("16-bit interlaced RGBA PNG of 5792x5792", w::png(5792, 5792, o, [](int x, int y, int c) {
                               return static_cast<std::uint32_t>((x + y) * 11 + c * 3000) & 0xFFFF;
                           }));
        w::jpeg_options j;
        // A progressive JPEG spreads each block over several scans, so the decoder holds the
        // coefficients of the whole picture: 6000 × 4000 × 3 components × 2 bytes = 144,000,000
        // bytes.
        j.progressive = true, j.quality = 75;
        files.emplace_back("4:4:4 progressive JPEG of 6000x4000",
                           w::jpeg(
                               6000, 4000,
                               [](int x, int y) {
                                   return 0xFF000000u | static_cast<std::uint32_t>(x * 255 / 6000) << 16 |
                                       static_cast<std::uint32_t>(y * 255 / 4000) << 8;
                               },
                               j));
    }
    run_options limits;
    limits.address_space_limit = long{512} << 20;
    limits.cpu_seconds_limit = 20;
    limits.measure_peak = true;
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name + " (" + std::to_string(bytes.size()) + " bytes)");
        // One name serves all the formats, so the decoder has to be chosen by the contents.
        write_file(dir / "in.pic", bytes);
        const run_result r = run_program("blockweave", {"in.pic", "out.bmp"}, dir.path, limits);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, progress);
        // A peak of 0 would mean that nothing was measured, and would slip through the upper bound
        // below.
        EXPECT_GT(r.max_rss_kb, 0);
        EXPECT_LE(r.max_rss_kb, 400 * 1024);
        EXPECT_EQ(read_file(dir / "ascii").size(), 14000u);
        fs::remove(dir / "in.pic");
    }
}

// Memory that runs out while decoding is reported like any other failure: one line that names
// the file, status 1, earlier outputs left alone.
TEST_F(HostileRun, RunningOutOfMemoryIsAnError) {
    writers::jpeg_options j;
    j.progressive = true, j.quality = 75;
    // Its coefficients alone take 137 MiB; the run may have 150 MiB of address space in all.
    write_file(dir / "in.bmp",
               writers::jpeg(
                   6000, 4000, [](int x, int) { return 0xFF000000u | static_cast<std::uint32_t>(x & 0xFF); }, j));
    // Beyond the coefficients, about 13 MiB remain for the program, its libraries and the input,
    // so the allocation has to fail.
    run_options tight;
    tight.address_space_limit = long{150} << 20;
    for (const char* prog : {"blockweave", "blockweave-mean"}) {
        const run_result r = run_program(prog, {"in.bmp", "out.bmp"}, dir.path, tight);
        // The run must end by itself: an allocation failure that nobody catches would abort it
        // with a signal instead of a status.
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 1);
        // The message says JPEG although the file is called in.bmp, which shows that the format
        // was recognised before memory ran out.
        EXPECT_EQ(r.out.rfind(std::string(progress) + "ERROR: Picture file (in.bmp) cannot be decoded as JPEG: ", 0), 0u)
            << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
    }
    expect_untouched();
}

// "-" is standard input.
TEST_F(HostileRun, StandardInputIsAPicture) {
    // PNG bytes under a .bmp name. The sum is at most 699 × 3 + 419 × 7 = 5030, so it stays in the
    // low two bytes and leaves the alpha at 255.
    write_file(dir / "in.bmp", writers::png_rgba(700, 420, [](int x, int y) {
                   return 0xFF000000u | static_cast<std::uint32_t>(x * 3 + y * 7);
               }));
    ASSERT_EQ(run_program("blockweave", {"in.bmp", "out.bmp"}, dir.path).status, 0);
    const std::string record = read_file(dir / "ascii");
    // Without this, a second run that wrote no record would still match, by way of the first run's
    // file.
    fs::remove(dir / "ascii");
    run_options from_file;
    from_file.input_file = (dir / "in.bmp").string();
    const run_result r = run_program("blockweave", {"-", "out.bmp"}, dir.path, from_file);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir / "ascii"), record);
}

}  // namespace
