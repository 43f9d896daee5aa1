// GIF files: the first frame only, placed on the logical screen (transparent around it), its
// transparent colour as alpha, interlaced or not. Later frames are never read.
//
//   header          "GIF87a" or "GIF89a"; u16 screen width, u16 screen height, u8 flags
//                   (0x80: a global colour table of 2^((flags & 7) + 1) entries follows), u8
//                   background, u8 aspect.
//   blocks          0x21 extension: u8 label, then sub-blocks (u8 size, bytes; size 0 ends);
//                   label 0xF9 (graphic control): flags (0x01: transparent index given), u16
//                   delay, u8 transparent index. 0x2C image: u16 x, y, width, height, u8 flags
//                   (0x80 local colour table, 0x40 interlaced), the table, u8 minimum code size
//                   (2 to 8), LZW data in sub-blocks. 0x3B ends the file.
// A frame larger than the screen widens it. Pixels the data leaves out stay transparent.
#include "byte_order.h"
#include "decoders.h"
#include "support.h"

#include <algorithm>
#include <array>

namespace blockweave {
namespace {

// Reads the LZW data of one frame, a sub-block at a time.
class lzw_input {
public:
    explicit lzw_input(source_reader& r) : r_(r) {}
    // The next code of `width` bits, or -1 at the end of the data.
    int code(int width) {
        while (bits_ < width) {
            if (left_ == 0) {
                if (ended_) return -1;
                const int size = r_.byte();
                if (size <= 0) {
                    ended_ = true;
                    return -1;
                }
                left_ = size;
            }
            const int b = r_.byte();
            if (b < 0) {
                ended_ = true;
                return -1;
            }
            --left_;
            buffer_ |= static_cast<std::uint32_t>(b) << bits_;
            bits_ += 8;
        }
        const int c = static_cast<int>(buffer_ & ((1u << width) - 1));
        buffer_ >>= width;
        bits_ -= width;
        return c;
    }

private:
    source_reader& r_;
    std::uint32_t buffer_ = 0;
    int bits_ = 0, left_ = 0;
    bool ended_ = false;
};

using colour_table = std::array<std::uint32_t, 256>;

void read_colour_table(source_reader& r, colour_table& table, int entries) {
    std::uint8_t rgb[768];
    if (!r.read(rgb, static_cast<std::size_t>(entries) * 3)) refuse(r.end_reason());
    table.fill(argb(255, 0, 0, 0));
    for (int i = 0; i < entries; ++i) table[i] = argb(255, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

// The first frame's place and colours, read up to its LZW data.
struct gif_frame {
    std::int64_t screen_w = 0, screen_h = 0;  // the logical screen, widened to hold the frame
    std::int64_t x = 0, y = 0, width = 0, height = 0;
    bool interlaced = false;
    colour_table palette{};  // the transparent colour's alpha is 0
};

gif_frame read_first_frame(source_reader& r) {
    gif_frame frame;
    std::uint8_t head[13];
    if (!r.read(head, 13)) refuse(r.end_reason());
    frame.screen_w = le16(head + 6);
    frame.screen_h = le16(head + 8);
    colour_table global{};
    const bool has_global = (head[10] & 0x80) != 0;
    if (has_global) read_colour_table(r, global, 2 << (head[10] & 7));

    int transparent = -1;
    for (;;) {
        const int block = r.byte();
        if (block < 0) refuse("the file ends before its first frame");
        if (block == 0x3B) refuse("the file has no frame");
        if (block == 0x2C) break;
        if (block != 0x21) refuse("an unknown block " + std::to_string(block));
        const int label = r.byte();
        if (label < 0) refuse(r.end_reason());
        for (bool first = true;; first = false) {
            const int size = r.byte();
            if (size < 0) refuse(r.end_reason());
            if (size == 0) break;
            std::uint8_t data[255];
            if (!r.read(data, static_cast<std::size_t>(size))) refuse(r.end_reason());
            if (label == 0xF9 && first && size >= 4) transparent = (data[0] & 1) ? data[3] : -1;
        }
    }

    std::uint8_t desc[9];
    if (!r.read(desc, 9)) refuse(r.end_reason());
    frame.x = le16(desc), frame.y = le16(desc + 2), frame.width = le16(desc + 4), frame.height = le16(desc + 6);
    frame.interlaced = (desc[8] & 0x40) != 0;
    if (desc[8] & 0x80) {
        read_colour_table(r, frame.palette, 2 << (desc[8] & 7));
    } else if (has_global) {
        frame.palette = global;
    } else {
        // No colour table at all: a grey ramp, as is customary.
        for (int i = 0; i < 256; ++i) frame.palette[i] = argb(255, i, i, i);
    }
    if (transparent >= 0) frame.palette[transparent] &= 0x00FFFFFF;
    frame.screen_w = std::max(frame.screen_w, frame.x + frame.width);
    frame.screen_h = std::max(frame.screen_h, frame.y + frame.height);
    if (frame.width == 0 || frame.height == 0) refuse("the first frame has no pixels");
    return frame;
}

// Codes below the clear code are colour indices: at most 8 bits.
void check_code_size(int minimum) {
    if (minimum < 2 || minimum > 8) refuse("an LZW code size of " + std::to_string(minimum));
}

// Decodes the frame's LZW data into `out` (the region of the screen), up to the last needed pixel.
// What is decoded before the data ends or turns out corrupt stands, and out.warning says so.
void read_pixels(source_reader& r, const gif_frame& frame, decoded_picture& out) {
    // The frame's rows in the order they are stored, and the last one that lands in the region.
    const std::int64_t fx = frame.x, fy = frame.y, fw = frame.width, fh = frame.height;
    const std::int64_t rows_needed = std::clamp<std::int64_t>(out.height - fy, 0, fh);
    const std::int64_t columns = std::clamp<std::int64_t>(out.width - fx, 0, fw);
    if (rows_needed == 0 || columns == 0) return;
    std::int64_t remaining_rows = rows_needed;
    int pass = 0;
    std::int64_t row = 0, x = 0;
    static constexpr int pass_start[4] = {0, 4, 2, 1}, pass_step[4] = {8, 8, 4, 2};
    auto emit = [&](int index) -> bool {  // false once every needed pixel is out
        if (row < rows_needed && x < columns)
            out.pixels[static_cast<std::size_t>((fy + row) * out.width + fx + x)] =
                frame.palette[static_cast<std::size_t>(index)];
        if (++x < fw) return true;
        x = 0;
        if (row < rows_needed && --remaining_rows == 0) return false;
        if (!frame.interlaced) {
            ++row;
        } else {
            row += pass_step[pass];
            while (row >= fh && pass < 3) row = pass_start[++pass];
        }
        return row < fh;
    };

    const int minimum = r.byte();
    check_code_size(minimum);
    lzw_input codes(r);
    const int clear = 1 << minimum, end = clear + 1;
    std::array<std::uint16_t, 4096> prefix{};
    std::array<std::uint8_t, 4096> suffix{}, first_of{};
    std::array<std::uint8_t, 4097> stack{};
    int width = minimum + 1, next = end + 1, previous = -1;
    for (int i = 0; i < clear; ++i) suffix[i] = first_of[i] = static_cast<std::uint8_t>(i);
    for (;;) {
        const int code = codes.code(width);
        if (code < 0 || code == end) {
            out.warning = "the picture data ends early: the pixels it lacks are transparent";
            return;
        }
        if (code == clear) {
            width = minimum + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (previous < 0) {
            if (code >= clear) {  // corrupt data: stop here
                out.warning = "the picture data is damaged: the pixels after the damage are transparent";
                return;
            }
            previous = code;
            if (!emit(code)) return;
            continue;
        }
        int depth = 0, c = code;
        if (code >= next) {
            if (code > next) {
                out.warning = "the picture data is damaged: the pixels after the damage are transparent";
                return;
            }
            stack[depth++] = first_of[previous];
            c = previous;
        }
        while (c >= clear) {
            stack[depth++] = suffix[c];
            c = prefix[c];
        }
        stack[depth++] = static_cast<std::uint8_t>(c);
        if (next < 4096) {
            prefix[next] = static_cast<std::uint16_t>(previous);
            suffix[next] = static_cast<std::uint8_t>(c);
            first_of[next] = first_of[previous];
            ++next;
            if (next == (1 << width) && width < 12) ++width;
        }
        previous = code;
        while (depth > 0)
            if (!emit(stack[--depth])) return;
    }
}

}  // namespace

decoded_picture decode_gif(const byte_source& in, const decode_request& request) {
    source_reader r(in);
    const gif_frame frame = read_first_frame(r);
    // The code size before the screen is allocated: a file that fails there costs nothing.
    std::uint8_t minimum = 0;
    if (in.read_at(r.position(), &minimum, 1) == 1) check_code_size(minimum);
    decoded_picture out;
    const stored_region region = start_picture(frame.screen_w, frame.screen_h, 1, request, out);
    allocate_pixels(out, region.width, region.height, 0);
    read_pixels(r, frame, out);
    return out;
}

}  // namespace blockweave
