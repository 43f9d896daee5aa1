#include "output_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace blockweave {

namespace {

// Temporary files not yet moved into place or removed. The mutex is held across each creation,
// rename and removal, so the signal watcher never misses a file or removes a renamed one.
std::mutex pending_mutex;
std::vector<std::string> pending;

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t cleanup_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : cleanup_signals) sigaddset(&set, sig);
    return set;
}

[[noreturn]] void watch_signals() {
    const sigset_t set = cleanup_set();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    pending_mutex.lock();  // kept: the process ends here
    for (const auto& name : pending) unlink(name.c_str());
    // End the way the signal would have ended the process.
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void track(const std::string& name, bool on) {
    if (on) {
        pending.push_back(name);
    } else {
        pending.erase(std::remove(pending.begin(), pending.end(), name), pending.end());
    }
}

std::string reason(const std::string& name) { return name + ": " + std::strerror(errno); }

}  // namespace

std::string file_extension(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

void guard_pending_files() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A write past the file size limit must fail with EFBIG, not kill the process.
        signal(SIGXFSZ, SIG_IGN);
        const sigset_t set = cleanup_set();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(watch_signals).detach();
    });
}

void discard_pending_files() {
    std::lock_guard<std::mutex> held(pending_mutex);
    for (const auto& name : pending) unlink(name.c_str());
    pending.clear();
}

bool begin_file(pending_file& file, const std::string& final_name, std::string& error) {
    file.final_name = final_name;
    const auto slash = final_name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? final_name : final_name.substr(slash + 1);
    const auto dot = base.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    std::string name = folder + ".blockweave-XXXXXX" + extension;
    std::lock_guard<std::mutex> held(pending_mutex);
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

bool commit_file(pending_file& file, std::string& error) { return commit_files({&file}, error); }

namespace {

// Keeps the file now at `name` under a new name in the same folder (a hard link, so `name` itself
// is untouched). Returns the new name; "" when there is no file at `name`; sets `failed` when
// there is one that cannot be kept.
std::string keep_earlier(const std::string& name, bool& failed) {
    failed = false;
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) {
        failed = errno != ENOENT;
        return "";
    }
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        failed = true;
        return "";
    }
    const auto slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string kept = folder + ".blockweave-XXXXXX";
        const int fd = mkstemp(kept.data());
        if (fd < 0) break;
        close(fd);
        unlink(kept.c_str());
        if (link(name.c_str(), kept.c_str()) == 0) {
            track(kept, true);
            return kept;
        }
        if (errno != EEXIST) break;
    }
    failed = true;
    return "";
}

}  // namespace

bool commit_files(std::initializer_list<pending_file*> files, std::string& error) {
    for (pending_file* file : files) {
        if (file->fd >= 0) {
            const int closed = close(file->fd);
            file->fd = -1;
            if (closed != 0) {
                error = reason(file->final_name);
                for (pending_file* f : files) discard_file(*f);
                return false;
            }
        }
    }
    std::lock_guard<std::mutex> held(pending_mutex);
    struct moved {
        pending_file* file;
        std::string earlier;  // the earlier file, kept; "" when there was none
    };
    std::vector<moved> done;
    bool ok = true;
    for (pending_file* file : files) {
        bool failed = false;
        std::string earlier = keep_earlier(file->final_name, failed);
        if (failed || rename(file->temp_name.c_str(), file->final_name.c_str()) != 0) {
            error = reason(file->final_name);
            if (!earlier.empty()) {
                unlink(earlier.c_str());
                track(earlier, false);
            }
            ok = false;
            break;
        }
        track(file->temp_name, false);
        file->temp_name.clear();
        done.push_back({file, earlier});
    }
    // Put back what was replaced, or take the keeping names away.
    for (auto& m : done) {
        if (!ok) {
            if (m.earlier.empty())
                unlink(m.file->final_name.c_str());
            else
                rename(m.earlier.c_str(), m.file->final_name.c_str());
        } else if (!m.earlier.empty()) {
            unlink(m.earlier.c_str());
        }
        if (!m.earlier.empty()) track(m.earlier, false);
    }
    if (!ok)
        for (pending_file* file : files)
            if (!file->temp_name.empty()) {
                unlink(file->temp_name.c_str());
                track(file->temp_name, false);
                file->temp_name.clear();
            }
    return ok;
}

void discard_file(pending_file& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    if (!file.temp_name.empty()) {
        std::lock_guard<std::mutex> held(pending_mutex);
        unlink(file.temp_name.c_str());
        track(file.temp_name, false);
        file.temp_name.clear();
    }
}

}  // namespace blockweave
