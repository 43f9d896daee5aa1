#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace blockweave {

namespace {

// Temporary files still pending, for the signal handler: fixed storage, since a handler may
// only touch what is already in place.
constexpr int max_pending = 4;
char pending_names[max_pending][4096];
volatile std::sig_atomic_t pending_used[max_pending];

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_actions[3];
bool handlers_installed = false;

extern "C" void remove_pending_and_reraise(int sig) {
    for (int i = 0; i < max_pending; ++i) {
        if (pending_used[i]) unlink(pending_names[i]);
    }
    for (int i = 0; i < 3; ++i) {
        if (cleanup_signals[i] == sig) sigaction(sig, &previous_actions[i], nullptr);
    }
    raise(sig);
}

void install_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    // A write past the file size limit must fail with EFBIG, not kill the process.
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = remove_pending_and_reraise;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(cleanup_signals[i], &action, &previous_actions[i]);
}

void track(const std::string& name, bool on) {
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    for (int i = 0; i < max_pending; ++i) {
        if (on && !pending_used[i]) {
            std::strncpy(pending_names[i], name.c_str(), sizeof pending_names[i] - 1);
            pending_used[i] = 1;
            break;
        }
        if (!on && pending_used[i] && name == pending_names[i]) {
            pending_used[i] = 0;
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::string reason(const std::string& name) { return name + ": " + std::strerror(errno); }

}  // namespace

bool begin_file(pending_file& file, const std::string& final_name, std::string& error) {
    install_handlers();
    file.final_name = final_name;
    const auto slash = final_name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? final_name : final_name.substr(slash + 1);
    const auto dot = base.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    std::string name = folder + ".blockweave-XXXXXX" + extension;
    if (name.size() >= sizeof pending_names[0]) {
        errno = ENAMETOOLONG;
        error = reason(final_name);
        return false;
    }
    int fd = mkstemps(name.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        error = reason(final_name);
        return false;
    }
    // mkstemp makes the file private; give it the permissions a newly created file would have.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    file.temp_name = name;
    file.fd = fd;
    track(name, true);
    return true;
}

bool finish_file(pending_file& file, const std::string& bytes, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            error = reason(file.final_name);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const int synced = fsync(file.fd);
    const int saved_errno = errno;
    const int closed = close(file.fd);
    file.fd = -1;
    if (synced != 0 || closed != 0) {
        if (synced != 0) errno = saved_errno;
        error = reason(file.final_name);
        return false;
    }
    return true;
}

bool commit_file(pending_file& file, std::string& error) {
    if (file.fd >= 0) {
        const int closed = close(file.fd);
        file.fd = -1;
        if (closed != 0) {
            error = reason(file.final_name);
            return false;
        }
    }
    if (rename(file.temp_name.c_str(), file.final_name.c_str()) != 0) {
        error = reason(file.final_name);
        return false;
    }
    track(file.temp_name, false);
    file.temp_name.clear();
    return true;
}

void discard_file(pending_file& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    if (!file.temp_name.empty()) {
        unlink(file.temp_name.c_str());
        track(file.temp_name, false);
        file.temp_name.clear();
    }
}

}  // namespace blockweave
