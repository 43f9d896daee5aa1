#include "picture_file.h"
#include "byte_order.h"

#include "bmp_check.h"
#include "decode_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace blockweave {
namespace {

BITMAP* load_bmp_bytes(const std::uint8_t* data, std::size_t size, RGB* palette, bool keep_24_bits, std::string& error);

// A read-only PACKFILE over bytes in memory.
struct memory_source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

int memory_fclose(void*) { return 0; }

int memory_getc(void* user) {
    auto* m = static_cast<memory_source*>(user);
    return m->pos < m->size ? m->data[m->pos++] : EOF;
}

int memory_ungetc(int c, void* user) {
    auto* m = static_cast<memory_source*>(user);
    if (m->pos == 0) return EOF;
    --m->pos;
    return c;
}

long memory_fread(void* p, long n, void* user) {
    auto* m = static_cast<memory_source*>(user);
    if (n <= 0) return 0;
    const std::size_t count = std::min(static_cast<std::size_t>(n), m->size - m->pos);
    std::memcpy(p, m->data + m->pos, count);
    m->pos += count;
    return static_cast<long>(count);
}

int memory_putc(int, void*) { return EOF; }

long memory_fwrite(const void*, long, void*) { return 0; }

int memory_fseek(void* user, int offset) {
    auto* m = static_cast<memory_source*>(user);
    if (offset < 0 || static_cast<std::size_t>(offset) > m->size - m->pos) return -1;
    m->pos += static_cast<std::size_t>(offset);
    return 0;
}

int memory_feof(void* user) {
    auto* m = static_cast<memory_source*>(user);
    return m->pos >= m->size;
}

int memory_ferror(void*) { return 0; }

PACKFILE_VTABLE memory_vtable = {memory_fclose, memory_getc,  memory_ungetc, memory_fread, memory_putc,
                                 memory_fwrite, memory_fseek, memory_feof,   memory_ferror};

struct descriptor {
    int fd;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p + 2, v >> 16);
}

// A file's first bytes: enough for every header, the masks and a colour table.
constexpr std::size_t first_bytes = 14 + 124 + 16 + 1024;
// Palettes and masks lie in the gap between the header and the pixels; the library reads no
// more than 256 entries of it.
constexpr std::size_t most_gap = 1024;

// A BMP the library's loader takes, as it will be given to it.
struct classic_layout {
    // The file header, the 12- or 40-byte header and the gap up to the pixels (masks or colour
    // table, at most most_gap bytes), its pixel offset pointing right after them.
    std::vector<std::uint8_t> head;
    std::uint64_t pixels_at = 0;  // where the rows lie in the file
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0;
    bool os2 = false;
    std::vector<std::uint8_t> whole;  // a run-length file, whole
};

// Whether the library's loader takes the file: a BMP check_bmp accepts, or GIMP's indexed BMP
// (a 52- to 124-byte header with bit-field masks at 1, 4 or 8 bits) once rewritten with a 40-byte
// header and no masks.
bool classic(const byte_source& in, const std::uint8_t* first, std::size_t n, classic_layout& c) {
    if (n < 30 || first[0] != 'B' || first[1] != 'M') return false;
    const std::uint32_t header = le32(first + 14);
    const std::uint64_t offset = le32(first + 10);
    std::string reason;
    if (header == 12 || header == 40) {
        const std::uint32_t compression = header == 40 && n >= 34 ? le32(first + 30) : 0;
        if (compression == 1 || compression == 2) {  // run-length: checked and loaded whole
            if (in.size > max_bmp_file_size) return false;
            c.whole.resize(static_cast<std::size_t>(in.size));
            if (in.read_at(0, c.whole.data(), c.whole.size()) != static_cast<long long>(c.whole.size()) ||
                !check_bmp(c.whole.data(), c.whole.size(), reason)) {
                std::vector<std::uint8_t>().swap(c.whole);
                return false;
            }
        } else if (!check_bmp_prefix(first, n, in.size, reason)) {
            return false;
        }
        const std::size_t end = 14 + header;
        const std::size_t gap = static_cast<std::size_t>(std::min<std::uint64_t>(offset - end, most_gap));
        c.head.assign(first, first + end + gap);
        c.os2 = header == 12;
    } else if (header == 52 || header == 56 || header == 108 || header == 124) {
        if (n < 14 + header) return false;
        const std::uint32_t bits = le16(first + 28), compression = le32(first + 30);
        if (compression != 3 || (bits != 1 && bits != 4 && bits != 8)) return false;
        const std::size_t end = 14 + header;
        if (offset < end || offset > in.size) return false;
        const std::size_t gap = static_cast<std::size_t>(std::min<std::uint64_t>(offset - end, most_gap));
        if (end + gap > n) return false;
        c.head.assign(first, first + 54);
        put32(&c.head[14], 40);
        put32(&c.head[30], 0);  // no compression: the masks are dropped
        c.head.insert(c.head.end(), first + end, first + end + gap);
        put32(&c.head[10], static_cast<std::uint32_t>(c.head.size()));
        if (!check_bmp_prefix(c.head.data(), c.head.size(), c.head.size() + (in.size - offset), reason)) return false;
    } else {
        return false;
    }
    c.pixels_at = offset;
    put32(&c.head[10], static_cast<std::uint32_t>(c.head.size()));
    if (c.os2) {
        c.width = le16(&c.head[18]);
        c.height = le16(&c.head[20]);
        c.bits = le16(&c.head[24]);
    } else {
        c.width = static_cast<std::int32_t>(le32(&c.head[18]));
        c.height = static_cast<std::int32_t>(le32(&c.head[22]));
        c.bits = le16(&c.head[28]);
    }
    return true;
}

// Copies the top-left of a loaded bitmap into rows [first_row, ...) of `out`.
void copy_bitmap(BITMAP* b, decoded_picture& out, int first_row) {
    const int depth = bitmap_color_depth(b);
    const int rows = std::min(b->h, out.height - first_row), columns = std::min(b->w, out.width);
    const bool memory = is_memory_bitmap(b);
    const bool rgb = _rgb_r_shift_24 == 16 && _rgb_g_shift_24 == 8 && _rgb_b_shift_24 == 0;
    for (int y = 0; y < rows; ++y) {
        std::uint32_t* to = &out.pixels[static_cast<std::size_t>(first_row + y) * out.width];
        if (depth == 24 && memory) {
            const std::uint8_t* line = b->line[y];
            for (int x = 0; x < columns; ++x) {
                const int p = line[3 * x] | line[3 * x + 1] << 8 | line[3 * x + 2] << 16;
                to[x] = 0xFF000000u | static_cast<std::uint32_t>(rgb ? p : getr24(p) << 16 | getg24(p) << 8 | getb24(p));
            }
        } else if (depth == 32 && memory) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(b->line[y]);
            for (int x = 0; x < columns; ++x) {
                const int p = static_cast<int>(line[x]);
                to[x] = 0xFF000000u | static_cast<std::uint32_t>(getr32(p) << 16 | getg32(p) << 8 | getb32(p));
            }
        } else {
            for (int x = 0; x < columns; ++x) {
                const int p = getpixel(b, x, y);
                to[x] = 0xFF000000u |
                        static_cast<std::uint32_t>(getr_depth(depth, p) << 16 | getg_depth(depth, p) << 8 | getb_depth(depth, p));
            }
        }
    }
}

// Rows of at most this many pixels are handed to the library at once.
constexpr std::int64_t band_pixels = std::int64_t{1} << 20;

bool load_classic(const byte_source& in, classic_layout& c, const decode_request& request, decoded_picture& out, std::string& error) {
    const stored_region region = needed_region(request, static_cast<int>(c.width), static_cast<int>(c.height), 1);
    if (!within_limits(c.width, c.height, region.width, region.height, error)) return false;
    out.stored_width = static_cast<int>(c.width);
    out.stored_height = static_cast<int>(c.height);
    out.orientation = 1;
    out.shrink = 1;
    if (!allocate_pixels(out, region.width, region.height, 0, error)) return false;
    PALETTE palette;
    if (!c.whole.empty()) {
        BITMAP* b = load_bmp_bytes(c.whole.data(), c.whole.size(), palette, true, error);
        std::vector<std::uint8_t>().swap(c.whole);
        if (b == nullptr) return false;
        copy_bitmap(b, out, 0);
        destroy_bitmap(b);
        return true;
    }
    // Bands of the needed rows, bottom row first as the library reads them, each row cut to the
    // needed columns.
    const std::uint64_t stride = (static_cast<std::uint64_t>(c.width) * c.bits + 31) / 32 * 4;
    const std::size_t row_bytes = (static_cast<std::size_t>(region.width) * c.bits + 31) / 32 * 4;
    const int band = static_cast<int>(std::clamp<std::int64_t>(band_pixels / region.width, 1, region.height));
    std::string bmp;
    for (int top = 0; top < region.height; top += band) {
        const int rows = std::min(band, region.height - top);
        bmp.assign(reinterpret_cast<const char*>(c.head.data()), c.head.size());
        auto* h = reinterpret_cast<std::uint8_t*>(bmp.data());
        if (c.os2) {
            put16(h + 18, static_cast<std::uint32_t>(region.width));
            put16(h + 20, static_cast<std::uint32_t>(rows));
        } else {
            put32(h + 18, static_cast<std::uint32_t>(region.width));
            put32(h + 22, static_cast<std::uint32_t>(rows));
            put32(h + 34, static_cast<std::uint32_t>(row_bytes * rows));
        }
        bmp.resize(c.head.size() + row_bytes * rows);
        put32(reinterpret_cast<std::uint8_t*>(bmp.data()) + 2, static_cast<std::uint32_t>(bmp.size()));
        for (int k = 0; k < rows; ++k) {
            const std::int64_t y = top + rows - 1 - k;  // from the band's bottom row up
            const std::uint64_t at = c.pixels_at + static_cast<std::uint64_t>(c.height - 1 - y) * stride;
            char* to = bmp.data() + c.head.size() + row_bytes * static_cast<std::size_t>(k);
            if (in.read_at(at, to, row_bytes) != static_cast<long long>(row_bytes)) {
                error = std::string("cannot be read: ") + (errno != 0 ? std::strerror(errno) : "the file ends early");
                return false;
            }
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(bmp.data());
        BITMAP* b = load_bmp_bytes(bytes, bmp.size(), palette, true, error);
        if (b == nullptr) return false;
        copy_bitmap(b, out, top);
        destroy_bitmap(b);
    }
    return true;
}

// Standard input, whole, within the size limit.
bool read_standard_input(std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > max_picture_file_size) {
                error = "is too large (" + std::to_string(bytes.size()) + " bytes or more; the limit is " +
                        std::to_string(max_picture_file_size) + ")";
                return false;
            }
            bytes.resize(std::min<std::size_t>(max_picture_file_size + 1, std::max<std::size_t>(65536, bytes.size() * 2)));
        }
        const ssize_t n = ::read(0, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return true;
}

}  // namespace

namespace {

// The library's loader on a BMP in memory. With `keep_24_bits`, a 24-bit file is left at 24 bits:
// the library's conversion to 32 would copy its components unchanged, at the cost of a second
// pass over every pixel (copy_bitmap reads 24-bit lines). Palette and 16-bit files always take
// the library's conversion.
BITMAP* load_bmp_bytes(const std::uint8_t* data, std::size_t size, RGB* palette, bool keep_24_bits, std::string& error) {
    std::string reason;
    if (!check_bmp(data, size, reason)) {
        error = "is not a picture that can be loaded: " + reason;
        return nullptr;
    }
    for (int i = 0; i < PAL_SIZE; ++i) palette[i] = RGB{0, 0, 0, 0};
    memory_source source{data, size, 0};
    PACKFILE* f = pack_fopen_vtable(&memory_vtable, &source);
    if (f == nullptr) {
        error = "cannot be loaded: out of memory";
        return nullptr;
    }
    const int conversion = get_color_conversion();
    const bool header40 = size >= 30 && data[14] == 40;
    const int bits = header40 ? data[28] : size >= 26 ? data[24] : 0;
    if (keep_24_bits && bits == 24) set_color_conversion(COLORCONV_NONE);
    BITMAP* bitmap = load_bmp_pf(f, palette);
    set_color_conversion(conversion);
    pack_fclose(f);
    if (bitmap == nullptr) error = "could not be decoded by the library (out of memory?)";
    return bitmap;
}

}  // namespace

BITMAP* load_picture_bytes(const std::uint8_t* data, std::size_t size, RGB* palette, std::string& error) {
    return load_bmp_bytes(data, size, palette, false, error);
}

bool load_picture_source(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error) {
    out = decoded_picture{};
    // Memory running out while decoding is this file's error: operator new throws here, whatever
    // handler the program has set for the rest of the run.
    struct throwing_new {
        std::new_handler kept = std::set_new_handler(nullptr);
        ~throwing_new() { std::set_new_handler(kept); }
    } while_decoding;
    try {
        std::vector<std::uint8_t> first(static_cast<std::size_t>(std::min<std::uint64_t>(in.size, first_bytes)));
        const long long got = in.read_at(0, first.data(), first.size());
        if (got < 0) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        first.resize(static_cast<std::size_t>(got));
        classic_layout layout;
        // A scaled picture is a new picture: its colours are the file's own, not the library's
        // palette conversion, so only the default placement takes the library's loader.
        if (!request.whole && classic(in, first.data(), first.size(), layout)) {
            if (load_classic(in, layout, request, out, error)) return true;
            out = decoded_picture{};
            return false;
        }
        std::string format;
        if (find_decoder(first.data(), first.size(), format) == nullptr) {
            std::string reason;
            check_bmp_prefix(first.data(), first.size(), std::max<std::uint64_t>(in.size, first.size()), reason);
            error = "is not a picture that can be loaded: " + reason;
            return false;
        }
        return decode_picture(in, request, out, error);
    } catch (const std::bad_alloc&) {
        out = decoded_picture{};
        error = "cannot be decoded: out of memory";
        return false;
    }
}

namespace {

// Opens `path` (standard input for "-") and hands its bytes to `use`.
template <typename Use>
bool with_source(const std::string& path, std::string& error, Use use) {
    if (path == "-") {
        std::vector<std::uint8_t> bytes;
        if (!read_standard_input(bytes, error)) return false;
        const byte_source in{-1, bytes.data(), bytes.size()};
        return use(in);
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (file.fd < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        error = "is a directory, not a picture file";
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "is not a regular file";
        return false;
    }
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_picture_file_size) {
        error = "is too large (" + std::to_string(st.st_size) + " bytes or more; the limit is " +
                std::to_string(max_picture_file_size) + ")";
        return false;
    }
    const byte_source in{file.fd, nullptr, static_cast<std::uint64_t>(st.st_size)};
    return use(in);
}

}  // namespace

bool load_picture(const std::string& path, const decode_request& request, decoded_picture& out, std::string& error) {
    return with_source(path, error, [&](const byte_source& in) { return load_picture_source(in, request, out, error); });
}

bool load_picture(const char* path, int keep_width, int keep_height, picture& out, std::string& error) {
    decoded_picture decoded;
    int want_w = 0, want_h = 0;
    const bool ok = with_source(path, error, [&](const byte_source& in) {
        decode_request request;
        request.box_width = keep_width;
        request.box_height = keep_height;
        if (!load_picture_source(in, request, decoded, error)) return false;
        want_w = std::min(keep_width, decoded.stored_width);
        want_h = std::min(keep_height, decoded.stored_height);
        if (decoded.width >= want_w && decoded.height >= want_h) return true;
        // A turned picture's region lies elsewhere: a square box covers the stored corner for
        // every orientation.
        request.box_width = request.box_height = std::max(keep_width, keep_height);
        return load_picture_source(in, request, decoded, error);
    });
    if (!ok) return false;
    out.width = std::min(want_w, decoded.width);
    out.height = std::min(want_h, decoded.height);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<std::size_t>(y) * out.width + x] = decoded.pixels[static_cast<std::size_t>(y) * decoded.width + x] & 0xFFFFFF;
    return true;
}

}  // namespace blockweave
