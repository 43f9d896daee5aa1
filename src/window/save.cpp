#include "window.h"

#include "bitmap_line.h"

#include <vector>

namespace blockweave {

namespace {

// A write-only PACKFILE that collects the bytes in memory, for the library's writers. It has room
// for the largest file either writer makes of the picture, so that it never allocates inside the
// library; a write past that room fails.
struct sink {
    std::string* bytes;
};
int sink_fclose(void*) { return 0; }
int sink_getc(void*) { return EOF; }
int sink_ungetc(int, void*) { return EOF; }
long sink_fread(void*, long, void*) { return 0; }
int sink_putc(int c, void* user) {
    std::string& bytes = *static_cast<sink*>(user)->bytes;
    if (bytes.size() == bytes.capacity()) return EOF;
    bytes.push_back(static_cast<char>(c));
    return c;
}
long sink_fwrite(const void* p, long n, void* user) {
    std::string& bytes = *static_cast<sink*>(user)->bytes;
    if (n < 0 || static_cast<std::size_t>(n) > bytes.capacity() - bytes.size()) return 0;
    bytes.append(static_cast<const char*>(p), static_cast<std::size_t>(n));
    return n;
}
int sink_fseek(void*, int) { return -1; }
int sink_feof(void*) { return 0; }
int sink_ferror(void*) { return 0; }
PACKFILE_VTABLE sink_vtable = {sink_fclose, sink_getc,  sink_ungetc, sink_fread, sink_putc,
                               sink_fwrite, sink_fseek, sink_feof,   sink_ferror};

// The art as a 32-bit memory bitmap in the library's pixel format.
BITMAP* to_bitmap(const picture& art) {
    BITMAP* b = create_bitmap_ex(32, art.width, art.height);
    if (b == nullptr) return nullptr;
    for (int y = 0; y < art.height; ++y)
        put_bitmap_line(b, y, &art.pixels[static_cast<std::size_t>(y) * art.width], art.width);
    return b;
}

}  // namespace

bool encode_pcx(const picture& art, std::string& bytes) {
    // Run-length rows of the three planes, at worst two bytes a byte, a header and a palette.
    bytes.clear();
    bytes.reserve(6 * static_cast<std::size_t>(art.width) * art.height + 4096);
    BITMAP* b = to_bitmap(art);
    if (b == nullptr) return false;
    sink out{&bytes};
    PACKFILE* f = pack_fopen_vtable(&sink_vtable, &out);
    int result = -1;
    if (f != nullptr) {
        PALETTE palette;
        get_palette(palette);
        result = save_pcx_pf(f, b, palette);
        pack_fclose(f);
    }
    destroy_bitmap(b);
    return result == 0;
}

}  // namespace blockweave
