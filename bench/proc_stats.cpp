// Runs commands as whole processes, interleaved, and prints each one's median CPU time (user +
// system) and largest peak resident size over the runs.
//
//   proc_stats RUNS NAME -- COMMAND... [--- NAME -- COMMAND...]...
//
// One line per command: NAME, median CPU ms, min and max CPU ms, peak resident MiB, and the
// exit status of its last run. Standard output and error of the commands are discarded; each
// runs in the current folder.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct command {
    std::string name;
    std::vector<char*> argv;
    std::vector<double> cpu_ms;
    long peak_kib = 0;
    int status = 0;
};

void run_once(command& c) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0), dup2(null, 1), dup2(null, 2);
        execvp(c.argv[0], c.argv.data());
        _exit(127);
    }
    int st = 0;
    rusage use{};
    while (wait4(pid, &st, 0, &use) < 0) {}
    c.cpu_ms.push_back((use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
                       (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3);
    c.peak_kib = std::max(c.peak_kib, use.ru_maxrss);
    c.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: proc_stats RUNS NAME -- COMMAND... [--- NAME -- COMMAND...]...\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    std::vector<command> commands;
    for (int i = 2; i < argc;) {
        command c;
        c.name = argv[i++];
        if (i >= argc || std::strcmp(argv[i], "--") != 0) {
            std::fprintf(stderr, "proc_stats: expected -- after %s\n", c.name.c_str());
            return 2;
        }
        for (++i; i < argc && std::strcmp(argv[i], "---") != 0; ++i) c.argv.push_back(argv[i]);
        if (i < argc) ++i;
        c.argv.push_back(nullptr);
        commands.push_back(std::move(c));
    }
    for (int r = 0; r < runs; ++r)
        for (auto& c : commands) run_once(c);
    for (auto& c : commands) {
        std::sort(c.cpu_ms.begin(), c.cpu_ms.end());
        std::printf("%s\t%.1f\t%.1f\t%.1f\t%.1f\t%d\n", c.name.c_str(), c.cpu_ms[c.cpu_ms.size() / 2], c.cpu_ms.front(),
                    c.cpu_ms.back(), c.peak_kib / 1024.0, c.status);
    }
    return 0;
}
