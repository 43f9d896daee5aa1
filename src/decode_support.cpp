/*
 * Buffers forward reads over a byte source, digs the orientation out of EXIF data, and prepares a
 * picture's size and pixel storage. Reads take bytes from the buffer and refill it through fill()
 * when it runs dry. The current position is base_ + pos_, so each refill or seek must keep that
 * sum right. A read error stays in error_ and stops further reads, and end_reason() words it.
 * start_picture() comes before allocate_pixels(), which needs the region it works out.
 */
#include "decode_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace blockweave {

namespace {
constexpr std::size_t reader_buffer_size = 65536;
}

source_reader::source_reader(const byte_source& in, std::uint64_t start) : in_(in), base_(start) {}

// Folding pos_ into base_ first keeps position() unchanged even when nothing more can be read.
bool source_reader::fill() {
    if (error_ != 0) return false;
    base_ += pos_;
    pos_ = end_ = 0;
    if (base_ >= in_.size) return false;
    if (buffer_.empty()) buffer_.resize(reader_buffer_size);
    const long long got = in_.read_at(base_, buffer_.data(), buffer_.size());
    if (got < 0) {
        // Zero means no error in error_, so a failure that leaves errno at 0 is stored as EIO.
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    end_ = static_cast<std::size_t>(got);
    return end_ > 0;
}

std::size_t source_reader::read_some(void* into, std::size_t n) {
    auto* to = static_cast<std::uint8_t*>(into);
    std::size_t done = 0;
    while (done < n) {
        // Buffered bytes go out first: with 100 left and 70000 wanted, 100 are copied and the
        // other 69900 are read directly.
        if (pos_ == end_) {
            // Large reads go straight to the destination.
            if (n - done >= reader_buffer_size && error_ == 0) {
                base_ += pos_;
                pos_ = end_ = 0;
                const long long got = in_.read_at(base_, to + done, n - done);
                if (got < 0) {
                    error_ = errno != 0 ? errno : EIO;
                    break;
                }
                base_ += static_cast<std::uint64_t>(got);
                done += static_cast<std::size_t>(got);
                break;
            }
            if (!fill()) break;
        }
        const std::size_t k = std::min(n - done, end_ - pos_);
        std::memcpy(to + done, buffer_.data() + pos_, k);
        pos_ += k;
        done += k;
    }
    return done;
}

// A false result still consumes the bytes that were left.
bool source_reader::read(void* into, std::size_t n) { return read_some(into, n) == n; }

int source_reader::byte() {
    if (pos_ == end_ && !fill()) return -1;
    return buffer_[pos_++];
}

bool source_reader::skip(std::uint64_t n) {
    // The first comparison below catches a sum that wraps past 64 bits. Landing exactly on the end
    // succeeds.
    const std::uint64_t target = position() + n;
    if (target < position() || target > in_.size) {
        seek(in_.size);
        return false;
    }
    seek(target);
    return true;
}

void source_reader::seek(std::uint64_t position) {
    // A target inside the buffer keeps its bytes: with base_ 1000 and end_ 500, seeking to 1200
    // just sets pos_ to 200.
    if (position >= base_ && position <= base_ + end_) {
        pos_ = static_cast<std::size_t>(position - base_);
        return;
    }
    base_ = position;
    pos_ = end_ = 0;
}

std::string source_reader::end_reason() const {
    return error_ != 0 ? std::string("read error: ") + std::strerror(error_) : std::string("the file ends early");
}

int exif_orientation(const std::uint8_t* p, std::size_t n) {
    // Offsets in the block count from the TIFF header, so p must move past the prefix.
    if (n >= 6 && std::memcmp(p, "Exif\0\0", 6) == 0) p += 6, n -= 6;
    if (n < 8) return 1;
    const bool little = p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0;
    const bool big = p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42;
    if (!little && !big) return 1;
    auto u16 = [&](std::size_t at) {
        return little ? static_cast<std::uint32_t>(p[at] | p[at + 1] << 8) : static_cast<std::uint32_t>(p[at] << 8 | p[at + 1]);
    };
    auto u32 = [&](std::size_t at) {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    const std::uint64_t ifd = u32(4);
    if (ifd + 2 > n) return 1;
    const std::uint32_t count = u16(static_cast<std::size_t>(ifd));
    for (std::uint32_t i = 0; i < count; ++i) {
        // Entries are 12 bytes after a 2-byte count: with ifd 8, entry 2 starts at 34 and needs n
        // of at least 46.
        const std::uint64_t at = ifd + 2 + 12 * std::uint64_t{i};
        if (at + 12 > n) break;
        const auto e = static_cast<std::size_t>(at);
        if (u16(e) != 0x0112) continue;
        if (u16(e + 2) != 3 || u32(e + 4) < 1) return 1;  // SHORT, at least one value
        const std::uint32_t v = u16(e + 8);
        return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
    return 1;
}

bool start_picture(std::int64_t stored_width, std::int64_t stored_height, int orientation, const decode_request& request,
                   decoded_picture& out, stored_region& region, std::string& error) {
    // Clamping makes the casts to int fit, while the limit check gets the unclamped sizes.
    region = needed_region(request, static_cast<int>(std::clamp<std::int64_t>(stored_width, 0, max_picture_side + 1)),
                           static_cast<int>(std::clamp<std::int64_t>(stored_height, 0, max_picture_side + 1)), orientation);
    if (!within_limits(stored_width, stored_height, region.width, region.height, error)) return false;
    out.stored_width = static_cast<int>(stored_width);
    out.stored_height = static_cast<int>(stored_height);
    out.orientation = orientation;
    out.shrink = 1;
    return true;
}

bool allocate_pixels(decoded_picture& out, int width, int height, std::uint32_t fill, std::string& error) {
    out.width = width;
    out.height = height;
    try {
        // Both factors are widened first, since their product can exceed an int.
        out.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), fill);
    } catch (const std::bad_alloc&) {
        out.pixels.clear();
        error = "cannot be decoded: out of memory";
        return false;
    }
    return true;
}

}  // namespace blockweave
