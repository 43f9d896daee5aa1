// The rows of 8-bit RGB and RGBA PNG pictures without interlacing (photos, nearly always), read
// past libpng once it has read every chunk before the pixels: libpng undoes the row filters one
// byte at a time, which for a wide photo cost more than inflating the rows. From the first IDAT
// on, the chunks are read here, their CRCs checked, the data inflated by ISA-L and the rows
// unfiltered (the Paeth filter a pixel at a time in SIMD). The zlib stream's own Adler-32 is not
// computed: the chunk CRCs already guard every byte, and the top rows alone never reach the
// stream's end. Deflate cannot be skipped through, so every column of the needed rows is
// inflated; only the needed columns are unfiltered.
#include "png_rows.h"

#include "byte_order.h"
#include "support.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace blockweave {
namespace {

int paeth(int a, int b, int c) {
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

#if defined(__SSE2__)
// Paeth for 3- or 4-byte pixels: each pixel's bytes side by side in 16-bit lanes. The fourth
// lane of a 3-byte pixel keeps the next pixel's byte as it was. A pixel's bytes are loaded before
// the one before it is stored: a load that overlaps an earlier store only in part waits for it.
void unpaeth_sse2(std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, int bpp) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep =
        bpp == 3 ? _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1) : _mm_set_epi16(0, 0, 0, 0, -1, -1, -1, -1);
    auto load = [&](const std::uint8_t* p) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    };
    auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const std::size_t step = static_cast<std::size_t>(bpp);
    __m128i a = zero, c = zero, x = load(row);
    for (std::size_t i = 0; i < bytes; i += step) {
        const __m128i b = _mm_and_si128(load(prior + i), keep), x_next = load(row + i + step);
        const __m128i b_c = _mm_sub_epi16(b, c), a_c = _mm_sub_epi16(a, c);
        const __m128i pa = absolute(b_c), pb = absolute(a_c), pc = absolute(_mm_add_epi16(b_c, a_c));
        const __m128i least = _mm_min_epi16(_mm_min_epi16(pa, pb), pc);
        const __m128i take_a = _mm_cmpeq_epi16(pa, least);
        const __m128i take_b = _mm_andnot_si128(take_a, _mm_cmpeq_epi16(pb, least));
        const __m128i take_c = _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi16(-1));
        const __m128i nearest =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(take_a, a), _mm_and_si128(take_b, b)), _mm_and_si128(take_c, c));
        const __m128i sum = _mm_and_si128(_mm_add_epi16(x, nearest), _mm_set1_epi16(0xFF));
        const std::int32_t out = _mm_cvtsi128_si32(_mm_packus_epi16(sum, zero));
        std::memcpy(row + i, &out, 4);
        a = _mm_and_si128(sum, keep);
        c = b;
        x = x_next;
    }
}
#endif

}  // namespace

bool unfilter_png_row(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes, int bpp) {
    const std::size_t step = static_cast<std::size_t>(bpp);
    switch (filter) {
        case 0: return true;
        case 1:
            for (std::size_t i = step; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - step]);
            return true;
        case 2:
            for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < bytes; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + ((i >= step ? row[i - step] : 0) + prior[i]) / 2);
            return true;
        case 4:
#if defined(__SSE2__)
            if (bpp == 3 || bpp == 4) {
                unpaeth_sse2(row, prior, bytes, bpp);
                return true;
            }
#endif
            for (std::size_t i = 0; i < bytes; ++i)
                row[i] = static_cast<std::uint8_t>(
                    row[i] + (i >= step ? paeth(row[i - step], prior[i], prior[i - step]) : prior[i]));
            return true;
        default: return false;
    }
}

namespace {

// The compressed bytes of the IDAT chunks, in order, each chunk's CRC checked at its end.
class idat_stream {
public:
    idat_stream(source_reader& reader, std::uint32_t first_length) : reader_(reader) { start_chunk(first_length); }

    // The next compressed bytes; false when the chunks after the last IDAT come.
    bool next(const std::uint8_t*& data, std::size_t& size) {
        if (cut_) return false;
        while (left_ == 0) {
            std::uint8_t tail[12];
            if (!reader_.read(tail, 4)) refuse(reader_.end_reason());
            if (be32(tail) != crc_) refuse("IDAT: CRC error");
            // A file cut right after its last IDAT chunk still has every pixel, CRC-checked.
            if (!reader_.read(tail, 8)) {
                if (reader_.read_error() != 0) refuse(reader_.end_reason());
                return false;
            }
            if (std::memcmp(tail + 4, "IDAT", 4) != 0) return false;
            const std::uint32_t length = be32(tail);
            if (length > 0x7FFFFFFF) refuse("PNG unsigned integer out of range");
            start_chunk(length);
        }
        size = std::min<std::size_t>(left_, buffer_.size());
        const std::size_t got = reader_.read_some(buffer_.data(), size);
        if (got < size) {
            // A file cut inside a chunk: what is there goes on (its CRC cannot be checked, as
            // libpng cannot check it either); the rows need it or end early.
            if (reader_.read_error() != 0) refuse(reader_.end_reason());
            if (got == 0) return false;
            left_ = 0;
            cut_ = true;
            data = buffer_.data();
            size = got;
            return true;
        }
        crc_ = static_cast<std::uint32_t>(crc32(crc_, buffer_.data(), static_cast<uInt>(size)));
        left_ -= static_cast<std::uint32_t>(size);
        data = buffer_.data();
        return true;
    }

    // Whether the file ended inside a chunk.
    bool cut() const { return cut_; }

private:
    void start_chunk(std::uint32_t length) {
        left_ = length;
        crc_ = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4));
    }

    source_reader& reader_;
    std::uint32_t left_ = 0, crc_ = 0;
    bool cut_ = false;  // the file ended inside a chunk
    std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(1 << 16);
};

// The zlib stream of the IDAT chunks, inflated by ISA-L (about three times zlib's speed on
// photos). Its two-byte header is checked here as zlib checks it; the deflate data after it
// goes to ISA-L raw, so no Adler-32 is computed.
class idat_inflater {
public:
    explicit idat_inflater(idat_stream& chunks) : chunks_(chunks), state_(std::make_unique<inflate_state>()) {
        isal_inflate_init(state_.get());
        state_->crc_flag = ISAL_DEFLATE;
    }

    // Fills `size` bytes at `to`.
    void fill(std::uint8_t* to, std::size_t size) {
        inflate_state& s = *state_;
        s.next_out = to;
        s.avail_out = static_cast<std::uint32_t>(size);
        while (s.avail_out > 0) {
            if (s.block_state == ISAL_BLOCK_FINISH) refuse("Not enough image data");
            // ISA-L holds back the last few input bytes until more come or none are left.
            if (s.avail_in == 0 && !input_ended_) input_ended_ = !next_input();
            const std::uint32_t in_before = s.avail_in, out_before = s.avail_out;
            const int status = isal_inflate(&s);
            if (status < 0) refuse(std::string("IDAT: ") + reason(status));
            if (s.avail_in == in_before && s.avail_out == out_before && s.block_state != ISAL_BLOCK_FINISH)
                refuse(!input_ended_ ? "IDAT: damaged compressed data"
                           : chunks_.cut() ? "the file ends early"
                                           : "Not enough image data");
        }
    }

private:
    // False when the IDAT chunks have ended.
    bool next_input() {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        do {
            if (!chunks_.next(data, size)) return false;
            while (header_bytes_ < 2 && size > 0) {
                header_[header_bytes_++] = *data++;
                --size;
                if (header_bytes_ == 2) check_header();
            }
        } while (size == 0);
        state_->next_in = const_cast<std::uint8_t*>(data);
        state_->avail_in = static_cast<std::uint32_t>(size);
        return true;
    }

    void check_header() const {
        if ((header_[0] * 256u + header_[1]) % 31 != 0) refuse("IDAT: incorrect header check");
        if ((header_[0] & 0x0F) != 8) refuse("IDAT: unknown compression method");
        if ((header_[0] >> 4) > 7) refuse("IDAT: invalid window size");
        if ((header_[1] & 0x20) != 0) refuse("IDAT: a preset dictionary is not allowed");
    }

    static const char* reason(int status) {
        switch (status) {
            case ISAL_INVALID_BLOCK: return "invalid block";
            case ISAL_INVALID_SYMBOL: return "invalid code";
            case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
            default: return "damaged compressed data";
        }
    }

    idat_stream& chunks_;
    std::unique_ptr<inflate_state> state_;
    std::uint8_t header_[2] = {};
    int header_bytes_ = 0;
    bool input_ended_ = false;
};

}  // namespace

void read_png_rows(const byte_source& in, source_reader& reader, std::uint32_t w, int channels, decoded_picture& out) {
    std::uint8_t head[8];
    if (in.read_at(reader.position() - 8, head, 8) != 8 || std::memcmp(head + 4, "IDAT", 4) != 0)
        refuse("the image data cannot be found");
    idat_stream chunks(reader, be32(head));
    idat_inflater inflater(chunks);

    const std::size_t bytes = std::size_t{w} * channels, needed = static_cast<std::size_t>(out.width) * channels;
    std::vector<std::uint8_t> rows(2 * (bytes + 1 + 8), 0);  // this row and the one above, with room after
    std::uint8_t* row = rows.data();
    std::uint8_t* prior = rows.data() + bytes + 1 + 8;
    for (int y = 0; y < out.height; ++y) {
        inflater.fill(row, bytes + 1);
        // The filter type byte comes first; the pixels follow it. A byte's filter looks only at
        // bytes to its left and above, so the needed columns are unfiltered alone.
        if (!unfilter_png_row(row[0], row + 1, prior + 1, needed, channels)) refuse("bad adaptive filter value");
        std::uint32_t* to = out.pixels.data() + static_cast<std::size_t>(y) * out.width;
        const std::uint8_t* p = row + 1;
        if (channels == 4)
            for (int x = 0; x < out.width; ++x, p += 4) to[x] = argb(p[3], p[0], p[1], p[2]);
        else
            for (int x = 0; x < out.width; ++x, p += 3) to[x] = argb(0xFF, p[0], p[1], p[2]);
        std::swap(row, prior);
    }
}

}  // namespace blockweave
