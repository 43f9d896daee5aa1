/*
 * Hands finished bytes to their destination and reports how that went. deliver picks the route
 * from the path: standard output and streams go through write_all, other paths through
 * write_file_atomically. Failures come back with a reason in `error`, to which deliver adds what
 * was being written.
 */
#include "delivery.h"

#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace blockweave {

void hold_standard_descriptors() {
    // Goes upwards so that the lower descriptors are already filled when a closed one is found,
    // which makes open return exactly that number.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDONLY);  // takes the lowest: fd
}

bool is_stream(const std::string& path) {
    if (path == "-") return true;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode));
}

delivery write_all(int fd, const std::string& bytes, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EPIPE || errno == EBADF)) return delivery::broken;
        // A write that accepts nothing counts as an I/O error; retrying it could loop for ever.
        if (n <= 0) {
            error = std::strerror(n == 0 ? EIO : errno);
            return delivery::failed;
        }
        done += static_cast<std::size_t>(n);
    }
    return delivery::done;
}

delivery deliver(const std::string& path, const std::string& bytes, std::string& error) {
    if (path == "-") {
        const delivery d = write_all(STDOUT_FILENO, bytes, error);
        if (d == delivery::failed) error = "standard output: " + error;
        return d;
    }
    if (is_stream(path)) {
        // No O_CREAT or O_TRUNC: the target already exists. O_NOCTTY keeps a terminal from
        // becoming the controlling one.
        const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            error = "Cannot write " + path + ": " + std::strerror(errno);
            return delivery::failed;
        }
        delivery d = write_all(fd, bytes, error);
        // Closing can report a late write error, but an earlier failure or a gone reader keeps its
        // own result.
        if (close(fd) != 0 && d == delivery::done && errno != EINTR) {
            error = std::strerror(errno);
            d = delivery::failed;
        }
        if (d == delivery::failed) error = "Cannot write " + path + ": " + error;
        return d;
    }
    switch (write_file_atomically(path, bytes, error)) {
        case file_write::done: return delivery::done;
        case file_write::not_created: error = "Cannot create " + error; break;
        case file_write::not_written: error = "Cannot write " + error; break;
    }
    return delivery::failed;
}

}  // namespace blockweave
