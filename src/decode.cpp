/*
 * Turns a picture file's bytes into pixels by picking a decoder from the first bytes and running
 * it, and supplies the size arithmetic for what has to be decoded. decode_picture reads a short
 * head through read_at, hands it to find_decoder and calls the function it gets back with the same
 * source and request. The region, shrink and limit helpers keep no state and work from stored
 * sizes, turning them upright where the orientation matters. Failures come back as false with an
 * error text.
 */
#include "decode.h"

#include "decode_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

namespace blockweave {

// Clipping n to the bytes left makes a short count mean the end of the data and keeps the memory
// copy inside its buffer. A negative fd selects the memory branch.
long long byte_source::read_at(std::uint64_t offset, void* into, std::size_t n) const {
    if (offset >= size) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
    if (fd < 0) {
        std::copy_n(data + offset, n, static_cast<std::uint8_t*>(into));
        return static_cast<long long>(n);
    }
    std::size_t done = 0;
    while (done < n) {
        // pread takes its own offset, so calls may come in any order without disturbing a shared
        // file position. It may deliver fewer bytes than asked, hence the loop; an interrupted
        // call is repeated, and zero bytes means the file ends before its recorded size.
        const ssize_t got = ::pread(fd, static_cast<std::uint8_t*>(into) + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

namespace {

// Orientations 5 to 8 turn the picture a quarter: its upright width is its stored height.
bool turns_quarter(int orientation) { return orientation >= 5 && orientation <= 8; }

}  // namespace

// A 1000×500 picture in a 640×400 box is wider than the box: fitting gives 640×320, covering gives
// 800×400.
pixel_size scaled_size(const decode_request& request, int upright_width, int upright_height) {
    if (!request.whole || upright_width < 1 || upright_height < 1) return {upright_width, upright_height};
    const std::int64_t w = upright_width, h = upright_height, bw = request.box_width, bh = request.box_height;
    // Wider than the box (in proportion): fitting takes the box's width, covering its height.
    const bool wider = w * bh >= h * bw;
    // Adding half the divisor before dividing rounds to nearest in integers; the floor of 1 keeps
    // a very thin picture from vanishing.
    auto in_proportion = [](std::int64_t side, std::int64_t to, std::int64_t from) {
        return static_cast<int>(std::max<std::int64_t>(1, (2 * side * to + from) / (2 * from)));
    };
    if (wider != request.cover) return {static_cast<int>(bw), in_proportion(h, bw, w)};
    return {in_proportion(w, bh, h), static_cast<int>(bh)};
}

// Regions always start at the stored top-left corner, so when the needed part lies at the right or
// bottom, that whole side is included. With a 640×400 box, a 4000×3000 picture of orientation 6
// needs 400×3000.
stored_region needed_region(const decode_request& request, int w, int h, int orientation) {
    if (request.whole) return {w, h};
    const int bw = request.box_width, bh = request.box_height;
    switch (orientation) {
        case 1: return {std::min(bw, w), std::min(bh, h)};              // as stored
        case 2: return {w, std::min(bh, h)};                            // mirrored: the right of the top rows
        case 5: return {std::min(bh, w), std::min(bw, h)};              // transposed: the same corner
        case 8: return {w, std::min(bw, h)};                            // turned left: the right of the top rows
        case 6: return {std::min(bh, w), h};                            // turned right: the left of the bottom rows
        default: return {w, h};                                         // 3, 4, 7: the bottom rows
    }
}

int allowed_shrink(const decode_request& request, int w, int h, int orientation) {
    if (!request.whole || w < 1 || h < 1) return 1;
    const int uw = turns_quarter(orientation) ? h : w, uh = turns_quarter(orientation) ? w : h;
    const pixel_size target = scaled_size(request, uw, uh);
    // Each step tests d + 1 with sizes rounded up. Fitting 4000×3000 into 640×400 targets 533×400:
    // 1/7 gives 572×429, but 1/8 gives 500×375, so the result is 7. A picture that must be
    // enlarged stays at 1.
    int d = 1;
    while (d < 64 && (uw + d) / (d + 1) >= target.width && (uh + d) / (d + 1) >= target.height) ++d;
    return d;
}

bool within_limits(std::int64_t stored_width, std::int64_t stored_height, std::int64_t decoded_width,
                   std::int64_t decoded_height, std::string& error) {
    if (stored_width < 1 || stored_height < 1 || stored_width > max_picture_side || stored_height > max_picture_side) {
        error = "is " + std::to_string(stored_width) + "×" + std::to_string(stored_height) +
                " pixels, outside the limits (1 to " + std::to_string(max_picture_side) + " pixels a side)";
        return false;
    }
    // The product is taken in 64 bits; exactly 8192×4096 still passes.
    if (decoded_width * decoded_height > max_decoded_pixels) {
        error = "is " + std::to_string(stored_width) + "×" + std::to_string(stored_height) + " pixels; decoding " +
                std::to_string(decoded_width) + "×" + std::to_string(decoded_height) + " of it is over the limit of " +
                std::to_string(max_decoded_pixels) + " pixels";
        return false;
    }
    return true;
}

namespace {

// The length test comes first, so memcmp never reads past the head. strlen stops at a zero byte,
// which is why the TIFF signatures test theirs separately.
bool starts_with(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t at = 0) {
    const std::size_t n = std::strlen(magic);
    return size >= at + n && std::memcmp(data + at, magic, n) == 0;
}

}  // namespace

decode_function find_decoder(const std::uint8_t* d, std::size_t n, std::string& format) {
    struct entry {
        const char* name;
        decode_function decode;
    };
    auto named = [&](const entry& e) {
        format = e.name;
        return e.decode;
    };
    format.clear();
    if (starts_with(d, n, "BM")) return named({"BMP", decode_bmp});
    if (starts_with(d, n, "\x89PNG\r\n\x1a\n")) return named({"PNG", decode_png});
    if (starts_with(d, n, "\xFF\xD8\xFF")) return named({"JPEG", decode_jpeg});
    if (starts_with(d, n, "GIF87a") || starts_with(d, n, "GIF89a")) return named({"GIF", decode_gif});
    if (starts_with(d, n, "II*") && n >= 4 && d[3] == 0) return named({"TIFF", decode_tiff});
    if (starts_with(d, n, "MM") && n >= 4 && d[2] == 0 && d[3] == 42) return named({"TIFF", decode_tiff});
    if (starts_with(d, n, "RIFF") && starts_with(d, n, "WEBP", 8)) return named({"WebP", decode_webp});
    // Two characters alone would match ordinary text, so whitespace must follow the digit.
    if (n >= 3 && d[0] == 'P' && d[1] >= '1' && d[1] <= '7' &&
        (d[2] == '\n' || d[2] == ' ' || d[2] == '\r' || d[2] == '\t'))
        return named({d[1] == '7' ? "PAM" : "PNM", decode_pnm});
    return nullptr;
}

bool decode_picture(const byte_source& in, const decode_request& request, decoded_picture& out, std::string& error) {
    out = decoded_picture{};
    std::uint8_t head[16];
    const long long got = in.read_at(0, head, sizeof head);
    if (got < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    std::string format;
    const decode_function decode = find_decoder(head, static_cast<std::size_t>(got), format);
    if (decode == nullptr) {
        // An empty file reaches this point too, since no signature matches zero bytes.
        error = got == 0 ? "is not a picture that can be loaded: the file is empty"
                         : "is not a picture that can be loaded: its first bytes name no format that is read";
        return false;
    }
    bool ok = false;
    try {
        ok = decode(in, request, out, error);
    } catch (const std::bad_alloc&) {
        error = "cannot be decoded: out of memory";
        ok = false;
    }
    // Drops whatever a failed decoder had already filled in, so callers never see a partial
    // picture.
    if (!ok) out = decoded_picture{};
    return ok;
}

}  // namespace blockweave
