// Runs one of the built programs in a folder and captures what it prints and how it ends.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct run_result {
    std::string out;       // standard output
    int status = -1;       // exit status, or -1 when ended by a signal
    int signal = 0;        // the signal that ended it, if any
    long max_rss_kb = -1;  // with run_options::measure_peak: the largest resident size it reached, in KiB
};

struct run_options {
    long file_size_limit = -1;      // RLIMIT_FSIZE in bytes, when >= 0
    long address_space_limit = -1;  // RLIMIT_AS in bytes, when >= 0
    long cpu_seconds_limit = -1;    // RLIMIT_CPU in seconds, when >= 0: SIGXCPU, then SIGKILL
    // Runs it under GNU time, which reports its peak resident size (a process forked from the
    // test itself would count the test's own memory, which it holds until it execs).
    bool measure_peak = false;
    // Runs the program without the power to ignore file permissions, so that a read-only
    // folder is read-only for it even when the tests run as root.
    bool obey_permissions = false;
    // Called in the parent with the child's pid, while the child runs (e.g. to send a signal).
    std::function<void(pid_t)> while_running;
    bool merge_stderr = false;             // capture standard error with standard output
    std::vector<std::string> environment;  // "NAME=value" entries added for the child
    std::vector<std::string> unset;        // names taken out of the child's environment
    std::string input_file = "/dev/null";  // standard input
    std::string error_file;                // standard error goes here when set
};

// BLOCKWEAVE_BIN_DIR is set by the build: the folder holding the programs and pdcfont.bmp.
inline std::string program_path(const std::string& name) { return std::string(BLOCKWEAVE_BIN_DIR) + "/" + name; }

// A copy of the built program `name` in `folder` (created if need be), where no glyph sheet lies
// beside it: as if installed without one. Its path.
inline std::string program_copy(const std::filesystem::path& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / name;
    std::filesystem::copy_file(program_path(name), copy, std::filesystem::copy_options::overwrite_existing);
    return copy.string();
}

// Runs `path` (searched for on PATH when it has no slash) with `args` in `dir`, standard input
// from /dev/null (or options.input_file).
inline run_result run_command(const std::string& path, const std::vector<std::string>& args,
                              const std::filesystem::path& dir, const run_options& options = {}) {
    if (options.measure_peak) {
        const std::filesystem::path report = dir / ".peak-resident-size";
        std::vector<std::string> timed = {"-f", "%M", "-o", report.string(), path};
        timed.insert(timed.end(), args.begin(), args.end());
        run_options plain = options;
        plain.measure_peak = false;
        run_result r = run_command("/usr/bin/time", timed, dir, plain);
        std::FILE* f = std::fopen(report.c_str(), "r");
        if (f != nullptr) {
            if (std::fscanf(f, "%ld", &r.max_rss_kb) != 1) r.max_rss_kb = -1;
            std::fclose(f);
        }
        std::filesystem::remove(report);
        return r;
    }
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(options.input_file.c_str(), O_RDONLY);
        dup2(in, 0);
        if (!options.error_file.empty()) {
            const int err = open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
        }
        dup2(pipe_fds[1], 1);
        if (options.merge_stderr) dup2(pipe_fds[1], 2);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (options.file_size_limit >= 0) {
            rlimit lim{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &lim);
        }
        if (options.address_space_limit >= 0) {
            rlimit lim{static_cast<rlim_t>(options.address_space_limit),
                       static_cast<rlim_t>(options.address_space_limit)};
            setrlimit(RLIMIT_AS, &lim);
        }
        if (options.cpu_seconds_limit >= 0) {
            rlimit lim{static_cast<rlim_t>(options.cpu_seconds_limit),
                       static_cast<rlim_t>(options.cpu_seconds_limit + 1)};
            setrlimit(RLIMIT_CPU, &lim);
        }
        if (options.obey_permissions && geteuid() == 0) {
            if (prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0) _exit(126);
            prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
            prctl(PR_CAPBSET_DROP, CAP_FOWNER, 0, 0, 0);  // a sticky folder's rule holds too
        }
        std::vector<char*> argv;
        std::string program = path;
        argv.push_back(program.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (const auto& e : options.environment) putenv(const_cast<char*>(e.c_str()));
        for (const auto& name : options.unset) unsetenv(name.c_str());
        execvp(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    if (options.while_running) options.while_running(pid);
    run_result r;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(pipe_fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        r.out.append(buf, static_cast<std::size_t>(n));
    }
    close(pipe_fds[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    return r;
}

inline run_result run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::filesystem::path& dir, const run_options& options = {}) {
    return run_command(program_path(program), args, dir, options);
}

// Runs one of the built programs with `dir` read-only for it (also when the tests run as root),
// then gives the folder's owner write permission back.
inline run_result run_program_in_read_only_folder(const std::string& program, const std::vector<std::string>& args,
                                                  const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    run_options unprivileged;
    unprivileged.obey_permissions = true;
    run_result r = run_program(program, args, dir, unprivileged);
    fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
    return r;
}
