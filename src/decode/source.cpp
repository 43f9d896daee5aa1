/*
 * Serves a picture's bytes from a file descriptor or from memory through one positioned read.
 * picture_file checks and opens the path, or gathers standard input, and fills in the byte_source
 * that read_at works on. source_reader lays a 64 KiB window over that source, of which it keeps
 * only a reference, so the source must outlive it. A failed read is remembered in error_, and from
 * then on the reader asks the source for nothing more.
 */
#include "source.h"

#include "region.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace blockweave {

long long byte_source::read_at(std::uint64_t offset, void* into, std::size_t n) const {
    // Tested first, since size - offset below would wrap for an offset past the end. With size
    // 100, offset 90 and n 64, 10 bytes are read.
    if (offset >= size) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
    if (fd < 0) {
        std::copy_n(data + offset, n, static_cast<std::uint8_t*>(into));
        return static_cast<long long>(n);
    }
    std::size_t done = 0;
    // pread may deliver less than asked, so it is repeated until n is reached. It leaves the
    // descriptor's own position alone, so readers of one source do not disturb each other.
    while (done < n) {
        const ssize_t got =
            ::pread(fd, static_cast<std::uint8_t*>(into) + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // The file has become shorter than `size` says; the caller sees a short count.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<long long>(done);
}

namespace {

std::string too_large(long long size) {
    return "is too large (" + std::to_string(size) + " bytes or more; the limit is " +
        std::to_string(max_picture_file_size) + ")";
}

// Standard input, whole, within the size limit.
bool read_standard_input(std::vector<std::uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::size_t got = 0;
    for (;;) {
        // `got` counts the bytes read, bytes.size() the room. The room doubles from 65,536 to
        // 134,217,728 and is then capped at 135,266,305, one over the limit: filling that last
        // byte proves the input too large. Growing whenever it is full also keeps read from being
        // asked for 0 bytes, whose result would look like the end.
        if (got == bytes.size()) {
            if (bytes.size() > max_picture_file_size) {
                error = too_large(static_cast<long long>(bytes.size()));
                return false;
            }
            bytes.resize(
                std::min<std::size_t>(max_picture_file_size + 1, std::max<std::size_t>(65536, bytes.size() * 2)));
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

picture_file::~picture_file() {
    if (source_.fd >= 0) ::close(source_.fd);
}

bool picture_file::open(const std::string& path, std::string& error) {
    if (path == "-") {
        if (!read_standard_input(standard_input_, error)) return false;
        // An fd of -1 makes read_at copy from memory and keeps the destructor from closing
        // anything.
        source_ = {-1, standard_input_.data(), standard_input_.size()};
        return true;
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    // Stored before the checks, so that the destructor closes the descriptor when one of them
    // fails.
    source_.fd = fd;
    struct stat st {};
    // Asks about the open descriptor, not the path, so the checks hold for the very file that is
    // read.
    if (::fstat(fd, &st) != 0) {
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
        error = too_large(static_cast<long long>(st.st_size));
        return false;
    }
    source_.size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

namespace {
constexpr std::size_t reader_buffer_size = 65536;
}

source_reader::source_reader(const byte_source& in, std::uint64_t start)
    : in_(in), base_(start), buffer_(reader_buffer_size) {}

// Called only when the buffer is used up, as it discards what is there. base_ first takes in pos_,
// so position() stays the same.
bool source_reader::fill() {
    if (error_ != 0) return false;
    base_ += pos_;
    pos_ = end_ = 0;
    if (base_ >= in_.size) return false;
    const long long got = in_.read_at(base_, buffer_.data(), buffer_.size());
    if (got < 0) {
        // A failure must leave error_ nonzero, or it would pass for the end of the bytes.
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
                // One call is enough, since read_at falls short only at the end. With 100 bytes
                // buffered and 70,000 asked for, 100 are copied and 69,900 are read directly.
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

bool source_reader::read(void* into, std::size_t n) { return read_some(into, n) == n; }

int source_reader::byte() {
    if (pos_ == end_ && !fill()) return -1;
    return buffer_[pos_++];
}

bool source_reader::skip(std::uint64_t n) {
    const std::uint64_t target = position() + n;
    // The first test catches a sum that wraps past 64 bits. A failed skip leaves the position at
    // the end; skipping exactly to the end succeeds.
    if (target < position() || target > in_.size) {
        seek(in_.size);
        return false;
    }
    seek(target);
    return true;
}

void source_reader::seek(std::uint64_t position) {
    // Inside the window, backwards too, only pos_ moves and the buffered bytes are kept. Elsewhere
    // the buffer is dropped and nothing is read until the next request.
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

}  // namespace blockweave
