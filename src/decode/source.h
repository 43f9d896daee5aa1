// The bytes of a picture file.
//
// A path is opened only when it is a regular file (a FIFO is never waited on, a directory is
// refused) of at most max_picture_file_size bytes, and is read where needed, never whole; "-"
// is standard input, read into memory within the same limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace blockweave {

// A regular file read where needed (fd ≥ 0), or bytes in memory.
struct byte_source {
    int fd = -1;
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;

    // Reads up to n bytes at `offset` into `into`; returns the count read (less than n only at the
    // end of the bytes), or -1 with errno set.
    long long read_at(std::uint64_t offset, void* into, std::size_t n) const;
};

// A picture file opened for decoding; closed when it goes.
class picture_file {
public:
    picture_file() = default;
    picture_file(const picture_file&) = delete;
    picture_file& operator=(const picture_file&) = delete;
    ~picture_file();

    // Opens `path`, or reads standard input for "-". On failure `error` reads after the file's
    // name ("is a directory, not a picture file").
    bool open(const std::string& path, std::string& error);
    const byte_source& bytes() const { return source_; }

private:
    std::vector<std::uint8_t> standard_input_;
    byte_source source_;
};

// Reads a byte_source forward from a position, through a buffer of its own (allocated when it is
// made, so that reading never allocates); never reads more than one buffer past what is asked for.
class source_reader {
public:
    explicit source_reader(const byte_source& in, std::uint64_t start = 0);

    // Exactly n bytes, or false (at the end of the bytes, or on a read error).
    bool read(void* into, std::size_t n);
    // Up to n bytes; fewer only at the end of the bytes or on a read error.
    std::size_t read_some(void* into, std::size_t n);
    // The next byte, or -1.
    int byte();
    // Skips n bytes; false when that passes the end of the bytes.
    bool skip(std::uint64_t n);
    // Moves to an absolute position.
    void seek(std::uint64_t position);
    std::uint64_t position() const { return base_ + pos_; }
    std::uint64_t size() const { return in_.size; }
    // An errno value from a failed read, or 0.
    int read_error() const { return error_; }
    // "the file ends early" or "read error: " and the read error's text.
    std::string end_reason() const;

private:
    bool fill();

    const byte_source& in_;
    std::uint64_t base_;             // the position of buffer_[0]
    std::size_t pos_ = 0, end_ = 0;  // read position and end of valid bytes in buffer_
    int error_ = 0;
    std::vector<std::uint8_t> buffer_;
};

}  // namespace blockweave
