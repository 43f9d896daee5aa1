#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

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
    while (sigwait(&set, &sig) != 0) {}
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

// Called with pending_mutex held.
void track(const std::string& name, bool on) {
    if (on) {
        pending.push_back(name);
    } else {
        pending.erase(std::remove(pending.begin(), pending.end(), name), pending.end());
    }
}

std::string reason(const std::string& name) { return name + ": " + std::strerror(errno); }

// Keeps the file now at `name` under a new name in the same folder (a hard link, so `name` itself
// is untouched). Returns the new name; "" when there is no file at `name`; sets `failed` when
// there is one that cannot be kept. Called with pending_mutex held.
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

bool pending_file::begin(const std::string& final_name, std::string& error) {
    discard();
    final_name_ = final_name;
    const auto slash = final_name.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : final_name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? final_name : final_name.substr(slash + 1);
    const auto dot = base.rfind('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    // Everything that may allocate happens before the file exists, so that it is always tracked.
    temp_name_ = folder + ".blockweave-XXXXXX" + extension;
    std::lock_guard<std::mutex> held(pending_mutex);
    pending.reserve(pending.size() + 1);
    const int fd = mkstemps(temp_name_.data(), static_cast<int>(extension.size()));
    if (fd < 0) {
        temp_name_.clear();
        error = reason(final_name);
        return false;
    }
    // mkstemp makes the file private; give it the permissions a newly created file would have.
    // The mask is read once: reading it means setting it, which threads must not do by turns.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    fchmod(fd, 0666 & ~mask);
    fd_ = fd;
    track(temp_name_, true);
    return true;
}

bool pending_file::finish(std::string_view bytes, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            error = reason(final_name_);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    const int synced = fsync(fd_);
    const int saved_errno = errno;
    const int closed = close(fd_);
    fd_ = -1;
    if (synced != 0 || closed != 0) {
        if (synced != 0) errno = saved_errno;
        error = reason(final_name_);
        return false;
    }
    return true;
}

void pending_file::discard() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    if (!temp_name_.empty()) {
        std::lock_guard<std::mutex> held(pending_mutex);
        unlink(temp_name_.c_str());
        track(temp_name_, false);
        temp_name_.clear();
    }
}

bool commit_together(std::initializer_list<pending_file*> files, std::string& error, const pending_file** failed_file) {
    for (pending_file* file : files) {
        if (file->fd_ >= 0) {
            const int closed = close(file->fd_);
            file->fd_ = -1;
            if (closed != 0) {
                error = reason(file->final_name_);
                if (failed_file != nullptr) *failed_file = file;
                for (pending_file* f : files) f->discard();
                return false;
            }
        }
    }
    std::lock_guard<std::mutex> held(pending_mutex);
    // First every earlier file is kept under a second name (this may allocate, and nothing has
    // moved yet); then the new files are moved into place, which allocates nothing.
    std::vector<std::string> earlier(files.size());  // "" where there was none
    pending.reserve(pending.size() + files.size());
    auto forget_earlier = [&] {
        for (const std::string& kept : earlier)
            if (!kept.empty()) {
                unlink(kept.c_str());
                track(kept, false);
            }
    };
    auto discard_all = [&] {
        for (pending_file* file : files)
            if (!file->temp_name_.empty()) {
                unlink(file->temp_name_.c_str());
                track(file->temp_name_, false);
                file->temp_name_.clear();
            }
    };
    std::size_t k = 0;
    try {
        for (pending_file* file : files) {
            bool failed = false;
            earlier[k] = keep_earlier(file->final_name_, failed);
            if (failed) {
                error = reason(file->final_name_);
                if (failed_file != nullptr) *failed_file = file;
                forget_earlier();
                discard_all();
                return false;
            }
            ++k;
        }
    } catch (...) {
        forget_earlier();
        discard_all();
        throw;
    }
    std::size_t moved = 0;
    for (pending_file* file : files) {
        if (rename(file->temp_name_.c_str(), file->final_name_.c_str()) != 0) {
            error = reason(file->final_name_);
            if (failed_file != nullptr) *failed_file = file;
            break;
        }
        track(file->temp_name_, false);
        file->temp_name_.clear();
        ++moved;
    }
    const bool ok = moved == files.size();
    // Put back what was replaced, or take the keeping names away.
    k = 0;
    for (pending_file* file : files) {
        if (!ok && k < moved) {
            if (earlier[k].empty())
                unlink(file->final_name_.c_str());
            else
                rename(earlier[k].c_str(), file->final_name_.c_str());
        } else if (!earlier[k].empty()) {
            unlink(earlier[k].c_str());
        }
        if (!earlier[k].empty()) track(earlier[k], false);
        ++k;
    }
    if (!ok) discard_all();
    return ok;
}

file_write write_file_atomically(const std::string& path, std::string_view bytes, std::string& error) {
    pending_file file;
    if (!file.begin(path, error)) return file_write::not_created;
    if (!file.finish(bytes, error) || !commit_together({&file}, error)) return file_write::not_written;
    return file_write::done;
}

}  // namespace blockweave
