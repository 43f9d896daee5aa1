/*
 * Decodes pictures from memory into packed RGB pixels and encodes such pixels as PNG, through
 * GraphicsMagick's Magick++. Decoding first recognises the format from the leading bytes, then
 * reads just the dimensions and checks them against the limits, and after that decodes the pixels.
 * Both directions call start_magick before they touch the library, and both turn its exceptions
 * into an error text and a false result.
 */
#include "magick_picture.h"

#include "bmp_check.h"

#include <Magick++.h>
#include <magick/api.h>

#include <cstring>
#include <mutex>

namespace blockweave {

namespace {

// The limits belong to the whole process, so they are set once, even when several threads arrive
// together; the others wait until it is done.
void start_magick() {
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        // The same bounds as for BMP files, enforced by the library itself as well: width,
        // height and pixel count; memory for the pixel cache and no spilling to disk.
        MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, max_bmp_side);
        MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, max_bmp_side);
        MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, max_bmp_pixels);
        MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, std::int64_t{512} << 20);  // bytes
        MagickLib::SetMagickResourceLimit(MagickLib::MapResource, std::int64_t{512} << 20);
        MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, 0);
        MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, 1);
    });
}

// The size test comes first, so short data is simply no match. `magic` ends at its first zero
// byte, so signatures containing one need their own test.
bool starts_with(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t at = 0) {
    const std::size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

}  // namespace

// The name returned is also what magick_decode gives the library as the format to use; an empty
// one means the data is refused.
std::string sniff_format(const std::uint8_t* d, std::size_t n) {
    if (starts_with(d, n, "BM")) return "BMP";
    if (starts_with(d, n, "\x89PNG\r\n\x1a\n")) return "PNG";
    if (starts_with(d, n, "\xFF\xD8\xFF")) return "JPEG";
    if (starts_with(d, n, "GIF87a") || starts_with(d, n, "GIF89a")) return "GIF";
    if (starts_with(d, n, "II*") || starts_with(d, n, "MM")) {
        // 42 is a 16-bit number in the file's own byte order: 42, 0 after "II" and 0, 42 after
        // "MM". The length test is needed because the prefixes prove fewer than four bytes.
        if (n >= 4 && ((d[0] == 'I' && d[2] == 42 && d[3] == 0) || (d[0] == 'M' && d[2] == 0 && d[3] == 42))) return "TIFF";
    }
    // RIFF also holds other kinds of data, such as WAV sound; the kind stands at byte 8, after a
    // 4-byte length.
    if (starts_with(d, n, "RIFF") && starts_with(d, n, "WEBP", 8)) return "WEBP";
    if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7' && (d[2] == '\n' || d[2] == ' ' || d[2] == '\r' || d[2] == '\t'))
        return d[1] == '7' ? "PAM" : "PNM";
    return "";
}

// Keeps at most keep_width × keep_height pixels from the top left corner. The error texts start
// with a verb, so the caller supplies the subject.
bool magick_decode(const std::uint8_t* data, std::size_t size, int keep_width, int keep_height, picture& out,
                   std::string& error) {
    const std::string format = sniff_format(data, size);
    if (format.empty()) {
        error = "is not a picture format that can be read";
        return false;
    }
    start_magick();
    try {
        const Magick::Blob blob(data, size);
        Magick::Image image;
        image.quiet(true);
        image.magick(format);
        // Reads the dimensions without decoding the pixels, so an oversized picture is refused
        // before that cost.
        image.ping(blob);
        const long long w = image.columns(), h = image.rows();
        if (w < 1 || h < 1 || w > max_bmp_side || h > max_bmp_side || w * h > max_bmp_pixels) {
            error = "is " + std::to_string(w) + "×" + std::to_string(h) + " pixels, outside the limits";
            return false;
        }
        Magick::Image full;
        full.quiet(true);
        full.magick(format);
        full.read(blob);
        // The limits were checked on the pinged size, so the decoded picture must agree with it.
        if (static_cast<long long>(full.columns()) != w || static_cast<long long>(full.rows()) != h) {
            error = "changed its size while being read";
            return false;
        }
        const int kw = std::min<long long>(keep_width, w), kh = std::min<long long>(keep_height, h);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kw) * kh * 3);
        full.write(0, 0, kw, kh, "RGB", Magick::CharPixel, rgb.data());
        out.width = kw;
        out.height = kh;
        out.pixels.resize(static_cast<std::size_t>(kw) * kh);
        // Packs each pixel as 0xRRGGBB: 255, 128, 0 becomes 0xFF8000.
        for (std::size_t n = 0; n < out.pixels.size(); ++n)
            out.pixels[n] = static_cast<std::uint32_t>(rgb[n * 3]) << 16 | rgb[n * 3 + 1] << 8 | rgb[n * 3 + 2];
        return true;
    } catch (const Magick::Exception& e) {
        error = std::string("cannot be decoded: ") + e.what();
        return false;
    } catch (const std::exception& e) {
        error = std::string("cannot be decoded: ") + e.what();
        return false;
    }
}

// `p.pixels` must hold width × height entries, because the image is built from that many RGB
// triples.
bool magick_encode_png(const picture& p, std::string& out, std::string& error) {
    start_magick();
    try {
        std::vector<std::uint8_t> rgb(p.pixels.size() * 3);
        for (std::size_t n = 0; n < p.pixels.size(); ++n) {
            rgb[n * 3] = static_cast<std::uint8_t>(p.pixels[n] >> 16);
            rgb[n * 3 + 1] = static_cast<std::uint8_t>(p.pixels[n] >> 8);
            rgb[n * 3 + 2] = static_cast<std::uint8_t>(p.pixels[n]);
        }
        Magick::Image image(p.width, p.height, "RGB", Magick::CharPixel, rgb.data());
        image.quiet(true);
        image.depth(8);
        // PNG24 asks for plain 8-bit RGB, where "PNG" would let the encoder choose a palette or
        // grey form.
        image.magick("PNG24");
        Magick::Blob blob;
        image.write(&blob);
        // The blob frees its bytes when it goes out of scope, so they are copied, by length since
        // PNG data contains zeros.
        out.assign(static_cast<const char*>(blob.data()), blob.length());
        return true;
    } catch (const std::exception& e) {
        error = std::string("cannot be encoded as PNG: ") + e.what();
        return false;
    }
}

}  // namespace blockweave
