// decode_tool FILE [OUT.pam]: decodes FILE whole as the programs do (not shrunk) and writes its
// pixels, in the stored orientation, as an RGB_ALPHA PAM (or prints the error and exits 1). For
// the tests that compare the decoders with other decoders, and for looking at a file by hand.
// BLOCKWEAVE_FILE_COLOURS=1 asks for the file's own colours (no conversion to sRGB).
#include "decode.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: decode_tool FILE [OUT.pam]\n");
        return 2;
    }
    blockweave::decode_request request;
    request.whole = true;
    request.box_width = request.box_height = blockweave::max_picture_side;
    const char* keep = std::getenv("BLOCKWEAVE_FILE_COLOURS");
    request.file_colours = keep != nullptr && std::string(keep) == "1";
    blockweave::decoded_picture p;
    std::string error;
    if (!blockweave::load_picture(argv[1], request, p, error)) {
        std::fprintf(stderr, "ERROR: %s %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!p.warning.empty()) std::fprintf(stderr, "warning: %s %s\n", argv[1], p.warning.c_str());
    std::fprintf(stderr, "%dx%d orientation %d\n", p.stored_width, p.stored_height, p.orientation);
    if (argc < 3) return 0;
    std::FILE* f = std::fopen(argv[2], "wb");
    if (f == nullptr) return 1;
    std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", p.width, p.height);
    for (const std::uint32_t v : p.pixels) {
        const unsigned char px[4] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                     static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 24)};
        std::fwrite(px, 1, 4, f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
