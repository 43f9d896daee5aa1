// Fuzz target over the whole picture load path: check_bmp on arbitrary bytes; for every file it
// refuses that names a format we read, the GraphicsMagick fallback; for every file it accepts,
// the library's real BMP loader decoding exactly those bytes from memory (load_picture_bytes),
// as the program runs it: 32 bits a pixel, the library's default colour
// conversion. Whatever is accepted must load, and its pixels must match the plain reference
// decoder; check_bmp and the reference must agree on what is acceptable. Built by fuzz/run.sh
// with AddressSanitizer and UndefinedBehaviorSanitizer, the library's bmp.c included.
//
// BLOCKWEAVE_FUZZ_UNCHECKED=1 skips the check and feeds every input to the library's own
// load_bmp instead: it shows that the sanitizers do see the loader's faults on hostile files.

#include "bmp_check.h"
#include "bmp_reference.h"
#include "magick_picture.h"
#include "picture_file.h"

#include <allegro.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

bool unchecked_mode = false;

[[noreturn]] void failure(const char* what, const std::string& detail) {
    std::fprintf(stderr, "fuzz_load: %s: %s\n", what, detail.c_str());
    std::abort();
}

void run_unchecked(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/blockweave-fuzz-unchecked-" + std::to_string(getpid()) + ".bmp";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    PALETTE palette;
    if (BITMAP* b = load_bmp(path.c_str(), palette)) destroy_bitmap(b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (install_allegro(SYSTEM_NONE, &errno, std::atexit) != 0) failure("init", "install_allegro failed");
    set_color_depth(32);
    set_color_conversion(COLORCONV_TOTAL);
    const char* mode = std::getenv("BLOCKWEAVE_FUZZ_UNCHECKED");
    unchecked_mode = mode != nullptr && mode[0] == '1';
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (unchecked_mode) {
        run_unchecked(data, size);
        return 0;
    }
    std::string reason;
    const bool accepted = blockweave::check_bmp(data, size, reason);
    bmp_reference::image expected;
    std::string why;
    const bool reference_accepts = bmp_reference::decode(data, size, expected, why);
    if (accepted != reference_accepts)
        failure("check and reference disagree", accepted ? "reference refuses: " + why : "check refuses: " + reason);
    if (!accepted) {
        if (reason.empty()) failure("rejected without a reason", "");
        // What the library's loader may not take goes to GraphicsMagick, as in the program.
        if (!blockweave::sniff_format(data, size).empty()) {
            blockweave::picture shown;
            std::string error;
            if (blockweave::magick_decode(data, size, 640, 400, shown, error)) {
                if (shown.width < 1 || shown.height < 1 || shown.width > 640 || shown.height > 400 ||
                    shown.pixels.size() != static_cast<std::size_t>(shown.width) * shown.height)
                    failure("fallback gave a wrong picture", std::to_string(shown.width) + "x" + std::to_string(shown.height));
            } else if (error.empty()) {
                failure("fallback failed without a reason", "");
            }
        }
        return 0;
    }

    // A palette full of leftovers: none of it may show.
    PALETTE palette;
    for (int i = 0; i < PAL_SIZE; ++i) palette[i] = RGB{63, 0, 63, 0};
    std::string error;
    BITMAP* bitmap = blockweave::load_picture_bytes(data, size, palette, error);
    if (bitmap == nullptr) failure("accepted file did not load", error);
    if (bitmap->w != expected.width || bitmap->h != expected.height || bitmap_color_depth(bitmap) != 32)
        failure("wrong bitmap size or depth", std::to_string(bitmap->w) + "x" + std::to_string(bitmap->h));
    for (int y = 0; y < bitmap->h; ++y)
        for (int x = 0; x < bitmap->w; ++x) {
            const int p = getpixel(bitmap, x, y);
            const std::uint32_t got = bmp_reference::pack(getr32(p), getg32(p), getb32(p));
            const std::uint32_t want = expected.pixels[static_cast<std::size_t>(y) * expected.width + x];
            if (got != want) {
                char text[96];
                std::snprintf(text, sizeof text, "(%d,%d): library %06X, reference %06X", x, y, got, want);
                failure("pixel differs", text);
            }
        }
    destroy_bitmap(bitmap);
    return 0;
}
