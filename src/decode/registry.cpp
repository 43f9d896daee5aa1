// The formats read, each found by the first bytes of a file (never by its name), and the one
// place where a decoder's failure becomes the file's error.
#include "decoders.h"
#include "support.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

namespace blockweave {

namespace {

bool starts_with(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t at = 0) {
    const std::size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

// P1..P7: the magic number, then whitespace.
bool netpbm(const std::uint8_t* d, std::size_t n, char first, char last) {
    return n >= 3 && d[0] == 'P' && d[1] >= first && d[1] <= last &&
        (d[2] == ' ' || d[2] == '\t' || d[2] == '\r' || d[2] == '\n');
}

struct picture_format {
    const char* name;
    bool (*sniff)(const std::uint8_t* head, std::size_t size);
    decoded_picture (*decode)(const byte_source& in, const decode_request& request);
};

// The first bytes each format starts with.
const std::array<picture_format, 8> formats{{
    {"BMP", [](const std::uint8_t* d, std::size_t n) { return starts_with(d, n, "BM"); }, decode_bmp},
    {"PNG", [](const std::uint8_t* d, std::size_t n) { return starts_with(d, n, "\x89PNG\r\n\x1a\n"); }, decode_png},
    {"JPEG", [](const std::uint8_t* d, std::size_t n) { return starts_with(d, n, "\xFF\xD8\xFF"); }, decode_jpeg},
    {"GIF",
     [](const std::uint8_t* d, std::size_t n) { return starts_with(d, n, "GIF87a") || starts_with(d, n, "GIF89a"); },
     decode_gif},
    {"TIFF",
     [](const std::uint8_t* d, std::size_t n) {
         return (starts_with(d, n, "II*") && n >= 4 && d[3] == 0) ||
             (starts_with(d, n, "MM") && n >= 4 && d[2] == 0 && d[3] == 42);
     },
     decode_tiff},
    {"WebP",
     [](const std::uint8_t* d, std::size_t n) { return starts_with(d, n, "RIFF") && starts_with(d, n, "WEBP", 8); },
     decode_webp},
    {"PNM", [](const std::uint8_t* d, std::size_t n) { return netpbm(d, n, '1', '6'); }, decode_pnm},
    {"PAM", [](const std::uint8_t* d, std::size_t n) { return netpbm(d, n, '7', '7'); }, decode_pnm},
}};

const picture_format* find_format(const std::uint8_t* head, std::size_t size) {
    const auto found =
        std::find_if(formats.begin(), formats.end(), [&](const picture_format& f) { return f.sniff(head, size); });
    return found == formats.end() ? nullptr : &*found;
}

}  // namespace

bool decode_picture(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error) {
    out = decoded_picture{};
    std::uint8_t head[16];
    const long long got = in.read_at(0, head, sizeof head);
    if (got < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    const picture_format* format = find_format(head, static_cast<std::size_t>(got));
    if (format == nullptr) {
        error = got == 0 ? "is not a picture that can be loaded: the file is empty"
                         : "is not a picture that can be loaded: its first bytes name no format that is read";
        return false;
    }
    try {
        out = format->decode(in, request);
        return true;
    } catch (const decode_error& e) {
        error = e.what();
    } catch (const std::bad_alloc&) {
        error = "cannot be decoded: out of memory";
    }
    out = decoded_picture{};
    return false;
}

bool load_picture(const std::string& path, const decode_request& request, decoded_picture& out, std::string& error) {
    picture_file file;
    return file.open(path, error) && decode_picture(file.bytes(), request, out, error);
}

bool load_stored_corner(const std::string& path, int width, int height, picture& out, std::string& error) {
    picture_file file;
    if (!file.open(path, error)) return false;
    decode_request request;
    request.box_width = width;
    request.box_height = height;
    request.classic_bmp_colours = true;
    decoded_picture decoded;
    if (!decode_picture(file.bytes(), request, decoded, error)) return false;
    const int want_w = std::min(width, decoded.stored_width), want_h = std::min(height, decoded.stored_height);
    if (decoded.width < want_w || decoded.height < want_h) {
        // A turned picture's region lies elsewhere: a square box covers the stored corner for
        // every orientation.
        request.box_width = request.box_height = std::max(width, height);
        if (!decode_picture(file.bytes(), request, decoded, error)) return false;
    }
    out.width = std::min(want_w, decoded.width);
    out.height = std::min(want_h, decoded.height);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                decoded.pixels[static_cast<std::size_t>(y) * decoded.width + x] & 0xFFFFFF;
    return true;
}

}  // namespace blockweave
