// The formats read, each found by the first bytes of a file (never by its name), and the one
// place where a decoder's failure becomes the file's error.
#include "decoders.h"
#include "support.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <new>

namespace blockweave {

namespace {

// The length comes from strlen, so a magic holding a zero byte would be cut short here; such kinds
// are compared by an explicit size (unread_kinds) or byte by byte (TIFF). The size is tested
// before memcmp, so a head that is too short simply does not match.
bool starts_with(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t at = 0) {
    const std::size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

// P1..P7: the magic number, then whitespace.
bool netpbm(const std::uint8_t* d, std::size_t n, char first, char last) {
    // The digit must lie in first..last: "P6\n" matches '1' to '6', "P7\n" only '7' to '7'.
    return n >= 3 && d[0] == 'P' && d[1] >= first && d[1] <= last &&
        (d[2] == ' ' || d[2] == '\t' || d[2] == '\r' || d[2] == '\n');
}

// One format that is read: `sniff` sees just the head that decode_picture has read, `decode` gets
// the whole source and reports failure by throwing, and `name` goes into the error text.
struct picture_format {
    const char* name;
    bool (*sniff)(const std::uint8_t* head, std::size_t size);
    decoded_picture (*decode)(const byte_source& in, const decode_request& request);
};

// An ISO base media file ("ftyp" box first) whose major brand or one of its compatible brands
// is one of `brands` (four letters each).
bool iso_brand(const std::uint8_t* d, std::size_t n, std::initializer_list<const char*> brands) {
    // Sixteen bytes hold the box size, "ftyp", the major brand and the version, so the size bytes
    // read next are there.
    if (n < 16 || !starts_with(d, n, "ftyp", 4)) return false;
    const std::size_t box = std::size_t{d[0]} << 24 | std::size_t{d[1]} << 16 | std::size_t{d[2]} << 8 | d[3];
    // Brands beyond the bytes at hand are not looked at, and a box size below 12 leaves no brand
    // to compare.
    const std::size_t end = std::min(n, box);
    // From 8 the step is 8, over the version at 12; after that it is 4. A box of 28 bytes has
    // brands compared at 8, 16, 20 and 24.
    for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4)  // major brand, version, compatible brands
        for (const char* b : brands)
            if (std::memcmp(d + at, b, 4) == 0) return true;
    return false;
}

bool heif_brand(const std::uint8_t* d, std::size_t n) {
    return iso_brand(d, n, {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs", "mif1", "msf1"});
}
// AVIF and HEIF share decode_heif, so which of the two matches first decides only the name an
// error gives.
bool avif_brand(const std::uint8_t* d, std::size_t n) { return iso_brand(d, n, {"avif", "avis"}); }

// The first bytes each format starts with.
const std::array<picture_format, 10> formats{{
    {"BMP", [](const std::uint8_t* d, std::size_t n) { return starts_with(d, n, "BM"); }, decode_bmp},
    {"PNG", [](const std::uint8_t* d, std::size_t n) { return starts_with(d, n, "\x89PNG\r\n\x1a\n"); }, decode_png},
    {"JPEG", [](const std::uint8_t* d, std::size_t n) { return starts_with(d, n, "\xFF\xD8\xFF"); }, decode_jpeg},
    {"GIF",
     [](const std::uint8_t* d, std::size_t n) { return starts_with(d, n, "GIF87a") || starts_with(d, n, "GIF89a"); },
     decode_gif},
    // Classic TIFF (42) and BigTIFF (43), both byte orders.
    {"TIFF",
     [](const std::uint8_t* d, std::size_t n) {
         // The 42 or 43 is a 16-bit number in the file's own byte order: 42 is stored as 42, 0
         // after "II" and as 0, 42 after "MM".
         return n >= 4 && ((d[0] == 'I' && d[1] == 'I' && (d[2] == 42 || d[2] == 43) && d[3] == 0) ||
                           (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && (d[3] == 42 || d[3] == 43)));
     },
     decode_tiff},
    {"WebP",
     [](const std::uint8_t* d, std::size_t n) { return starts_with(d, n, "RIFF") && starts_with(d, n, "WEBP", 8); },
     decode_webp},
    // AVIF before HEIF: an AVIF file names "mif1" among its brands too.
    {"AVIF", avif_brand, decode_heif},
    {"HEIF", heif_brand, decode_heif},
    {"PNM", [](const std::uint8_t* d, std::size_t n) { return netpbm(d, n, '1', '6'); }, decode_pnm},
    {"PAM", [](const std::uint8_t* d, std::size_t n) { return netpbm(d, n, '7', '7'); }, decode_pnm},
}};

// Written by hand for the error text: a format added to `formats` must be added here too.
constexpr const char* kinds_read = "BMP, PNG, JPEG, GIF, TIFF, WebP, HEIC/HEIF, AVIF, PNM and PAM";

// Kinds of files that are not read but are known by their first bytes, to be named when one comes.
struct known_kind {
    // With its article, as unknown_kind puts it straight after "it is ".
    const char* name;
    const char* magic;
    // Given explicitly, because some magics start with zero bytes, where strlen would give 0.
    std::size_t magic_size;
    std::size_t at;
};
// Searched only when find_format has found nothing, so an entry here cannot hide a format that is
// read. The first match wins, and a kind with several magics has an entry for each.
const known_kind unread_kinds[] = {
    {"a PFM picture (floating-point samples)", "PF\n", 3, 0},
    {"a PFM picture (floating-point samples)", "Pf\n", 3, 0},
    {"an ICO icon", "\0\0\1\0", 4, 0},
    {"a CUR cursor", "\0\0\2\0", 4, 0},
    {"an XPM picture", "/* XPM */", 9, 0},
    {"a Photoshop document", "8BPS", 4, 0},
    {"a JPEG 2000 picture", "\0\0\0\x0cjP  ", 8, 0},
    {"a JPEG XL picture", "\xFF\x0A", 2, 0},
    {"a JPEG XL picture", "\0\0\0\x0cJXL ", 8, 0},
    {"an OpenEXR picture", "\x76\x2F\x31\x01", 4, 0},
    {"a QOI picture", "qoif", 4, 0},
    {"a Radiance HDR picture", "#?RADIANCE", 10, 0},
    {"a Radiance HDR picture", "#?RGBE", 6, 0},
    {"a DDS texture", "DDS ", 4, 0},
    {"a PDF document", "%PDF", 4, 0},
    {"an SVG or XML document", "<?xml", 5, 0},
    {"an SVG document", "<svg", 4, 0},
    {"a JPEG XR picture", "II\xBC", 3, 0},
};

std::string unknown_kind(const std::uint8_t* head, std::size_t size) {
    std::string found = "its first bytes name no format that is read";
    const auto known = std::find_if(std::begin(unread_kinds), std::end(unread_kinds), [&](const known_kind& k) {
        return size >= k.at + k.magic_size && std::memcmp(head + k.at, k.magic, k.magic_size) == 0;
    });
    // The table goes first, then the general "ftyp" case. That one needs only 12 bytes (size,
    // "ftyp", brand), not iso_brand's 16, so even a file cut off after its major brand has it
    // named.
    if (known != std::end(unread_kinds))
        found = std::string("it is ") + known->name + ", a kind that is not read";
    else if (size >= 12 && starts_with(head, size, "ftyp", 4))
        found = "it is an ISO media file of a kind that is not read (brand \"" +
            std::string(reinterpret_cast<const char*>(head + 8), 4) + "\")";
    return "is not a picture that can be loaded: " + found + " (the kinds read: " + kinds_read + ")";
}

// The first entry whose sniff matches wins, so order in `formats` matters where two can match. The
// pointer is into that constant array and stays valid; null means no match.
const picture_format* find_format(const std::uint8_t* head, std::size_t size) {
    const auto found =
        std::find_if(formats.begin(), formats.end(), [&](const picture_format& f) { return f.sniff(head, size); });
    return found == formats.end() ? nullptr : &*found;
}

}  // namespace

// On false, `out` is an empty picture and `error` is set; on true, `error` is left as it was.
// Exceptions other than decode_error and std::bad_alloc pass through to the caller.
bool decode_picture(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error) {
    out = decoded_picture{};
    std::uint8_t head[64];
    // A short file fills only part of `head`; the count goes along to each check, so the bytes
    // never written are not looked at.
    const long long got = in.read_at(0, head, sizeof head);
    if (got < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    const picture_format* format = find_format(head, static_cast<std::size_t>(got));
    if (format == nullptr) {
        error = got == 0 ? "is not a picture that can be loaded: the file is empty"
                         : unknown_kind(head, static_cast<std::size_t>(got));
        return false;
    }
    try {
        out = format->decode(in, request);
        return true;
    } catch (const decode_error& e) {
        // "cannot be decoded: reason" names the kind the file is read as.
        const std::string what = e.what(), plain = "cannot be decoded: ";
        // rfind from position 0 tests for a prefix. "cannot be decoded: out of memory" from the
        // TIFF decoder becomes "cannot be decoded as TIFF: out of memory", while a size error ("is
        // 40000×20 pixels, ...") has no such prefix and stays as it is.
        error = what.rfind(plain, 0) == 0
            ? "cannot be decoded as " + std::string(format->name) + ": " + what.substr(plain.size())
            : what;
    } catch (const std::bad_alloc&) {
        error = "cannot be decoded as " + std::string(format->name) + ": out of memory";
    }
    out = decoded_picture{};
    return false;
}

// When open fails, && skips the decoding and its error stands. `file` must live until decoding
// ends, because bytes() refers into it.
bool load_picture(const std::string& path, const decode_request& request, decoded_picture& out, std::string& error) {
    picture_file file;
    return file.open(path, error) && decode_picture(file.bytes(), request, out, error);
}

// Gives the top-left corner of the picture as stored, its orientation not applied, cut to the
// picture where that is smaller than width × height.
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
    // With orientation 6 and a box of 640×400, needed_region asks for only 400 columns of a
    // 4000×3000 picture, fewer than the 640 wanted. The second try, with a box of 640×640, asks
    // for 640 columns and all rows.
    if (decoded.width < want_w || decoded.height < want_h) {
        // A turned picture's region lies elsewhere: a square box covers the stored corner for
        // every orientation.
        request.box_width = request.box_height = std::max(width, height);
        if (!decode_picture(file.bytes(), request, decoded, error)) return false;
    }
    // The wanted size is limited to what was decoded, so the copy below stays inside the decoded
    // rows.
    out.width = std::min(want_w, decoded.width);
    out.height = std::min(want_h, decoded.height);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height);
    // The two pictures have their own row lengths, as decoded rows may be wider than the corner.
    // The mask drops the alpha byte: 0xFF102030 becomes 0x102030.
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels[static_cast<std::size_t>(y) * out.width + x] =
                decoded.pixels[static_cast<std::size_t>(y) * decoded.width + x] & 0xFFFFFF;
    return true;
}

}  // namespace blockweave
