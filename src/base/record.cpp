/*
 * Converts matched cells to 7-byte records and back, and loads them from disk. Reading a file runs
 * in two stages: its bytes are fetched under a size limit taken from the grid's width, then
 * decoded and checked record by record. Both stages report through the same error string, to which
 * the path is added exactly once.
 */
#include "record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace blockweave {

namespace {

std::array<std::uint8_t, record_size> encode_record(const cell_result& cell) {
    // Keeps only the low eight bits, so codes and colour components must already lie in 0..255.
    auto byte = [](int v) { return static_cast<std::uint8_t>(v); };
    return {byte(cell.code),
            byte(cell.mean_or_ground.r),
            byte(cell.mean_or_ground.g),
            byte(cell.mean_or_ground.b),
            byte(cell.ink.r),
            byte(cell.ink.g),
            byte(cell.ink.b)};
}

// Fails (returns false) when the glyph code lies outside 176..223.
bool decode_record(const std::uint8_t* b, cell_result& cell) {
    // Only the glyph code can be invalid, as each colour byte is a valid component whatever its
    // value.
    if (b[0] < first_glyph || b[0] > last_glyph) return false;
    cell.code = b[0];
    cell.mean_or_ground = {b[1], b[2], b[3]};
    cell.ink = {b[4], b[5], b[6]};
    return true;
}

}  // namespace

std::string encode_records(const std::vector<cell_result>& cells) {
    std::string bytes;
    bytes.reserve(cells.size() * record_size);
    for (const cell_result& cell : cells) {
        const auto record = encode_record(cell);
        bytes.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    return bytes;
}

bool decode_records(std::string_view bytes, std::vector<cell_result>& cells, std::string& problem, int columns) {
    cells.clear();
    if (bytes.size() % record_size != 0) {
        problem = std::to_string(bytes.size()) + " bytes is not a whole number of " + std::to_string(record_size) +
            "-byte records";
        return false;
    }
    const std::size_t count = bytes.size() / record_size;
    // With zero columns the limit is 0, so a record is refused here before the divisions by the
    // width below.
    if (count > record_limit(columns)) {
        problem = std::to_string(count) + " records, more than the " + std::to_string(record_limit(columns)) +
            " cells of the largest grid " + std::to_string(columns) + " columns wide";
        return false;
    }
    // Decoding goes into a separate vector, so that a bad record halfway leaves the caller's cells
    // empty rather than partly filled.
    std::vector<cell_result> decoded(count);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t i = 0; i < count; ++i) {
        if (!decode_record(data + i * record_size, decoded[i])) {
            // For example, record 85 in an 80-column grid is reported as byte 595, row 1, column
            // 5.
            problem = "byte " + std::to_string(i * record_size) + " (the cell at row " +
                std::to_string(i / columns) + ", column " + std::to_string(i % columns) +
                ") holds glyph code " + std::to_string(data[i * record_size]) + ", outside " +
                std::to_string(first_glyph) + ".." + std::to_string(last_glyph);
            return false;
        }
    }
    cells = std::move(decoded);
    return true;
}

namespace {

// The file's bytes, at most `limit` of them.
bool read_record_bytes(const std::string& path, std::size_t limit, std::string& bytes, std::string& error) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the type check
    // below then turns it away.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        error = path + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        ok = false;
    } else if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        error = path + ": " + std::to_string(st.st_size) + " bytes, more than " + std::to_string(limit / record_size) +
            " records (" + std::to_string(limit) + " bytes)";
        ok = false;
    }
    if (ok) {
        // One byte more than the limit, to notice a file that grew since it was measured.
        bytes.assign(limit + 1, '\0');
        std::size_t done = 0;
        // A read may return fewer bytes than asked for, so the loop goes on until end of file or a
        // full buffer.
        while (done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            // A signal that interrupts the read is no failure; the same read is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = path + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        // Cuts the buffer to what was really read, which also covers a file that shrank after
        // fstat.
        bytes.resize(done);
        if (ok && done > limit) {
            error = path + ": more than " + std::to_string(limit / record_size) + " records (" +
                std::to_string(limit) + " bytes)";
            ok = false;
        }
    }
    close(fd);
    return ok;
}

}  // namespace

bool read_record_file(const std::string& path, std::vector<cell_result>& cells, std::string& error, int columns) {
    std::string bytes;
    // At 80 columns the limit is 80,000 records, 560,000 bytes. If this step fails, the cells keep
    // their earlier contents, since only decoding clears them.
    if (!read_record_bytes(path, record_limit(columns) * record_size, bytes, error)) return false;
    if (decode_records(bytes, cells, error, columns)) return true;
    error = path + ": " + error;
    return false;
}

}  // namespace blockweave
