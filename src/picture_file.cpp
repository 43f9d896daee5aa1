#include "picture_file.h"

#include "allegro_edge.h"
#include "bmp_check.h"
#include "magick_picture.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace blockweave {
namespace {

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

}  // namespace

BITMAP* load_picture_bytes(const std::uint8_t* data, std::size_t size, RGB* palette, std::string& error) {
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
    BITMAP* bitmap = load_bmp_pf(f, palette);
    pack_fclose(f);
    if (bitmap == nullptr) error = "could not be decoded by the library (out of memory?)";
    return bitmap;
}

bool read_picture_file(const char* path, std::vector<std::uint8_t>& bytes, std::string& error) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    descriptor file{::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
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
    const auto too_large = [&](std::size_t bytes) {
        error = "is too large (" + std::to_string(bytes) + " bytes or more; the limit is " +
                std::to_string(max_bmp_file_size) + ")";
        return false;
    };
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bmp_file_size)
        return too_large(static_cast<std::size_t>(st.st_size));

    // Read to the end once; a file that grows meanwhile is still held to the limit.
    bytes.assign(static_cast<std::size_t>(st.st_size), 0);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > max_bmp_file_size) return too_large(bytes.size());
            bytes.resize(std::min(max_bmp_file_size + 1, bytes.size() + 65536));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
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

bool load_picture(const char* path, int keep_width, int keep_height, picture& out, std::string& error) {
    std::vector<std::uint8_t> bytes;
    if (!read_picture_file(path, bytes, error)) return false;
    std::string reason;
    if (check_bmp(bytes.data(), bytes.size(), reason)) {
        PALETTE palette;
        BITMAP* bitmap = load_picture_bytes(bytes.data(), bytes.size(), palette, error);
        if (bitmap == nullptr) return false;
        out = picture_from_bitmap(bitmap, keep_width, keep_height);
        destroy_bitmap(bitmap);
        return true;
    }
    if (sniff_format(bytes.data(), bytes.size()).empty()) {
        error = "is not a picture that can be loaded: " + reason;
        return false;
    }
    return magick_decode(bytes.data(), bytes.size(), keep_width, keep_height, out, error);
}

bool load_picture(const std::string& path, const decode_request&, decoded_picture& out, std::string& error) {
    picture pixels;
    if (!load_picture(path.c_str(), static_cast<int>(max_picture_side), static_cast<int>(max_picture_side), pixels, error))
        return false;
    out = decoded_picture{};
    out.stored_width = out.width = pixels.width;
    out.stored_height = out.height = pixels.height;
    out.pixels = std::move(pixels.pixels);
    for (auto& p : out.pixels) p |= 0xFF000000u;
    return true;
}

}  // namespace blockweave
