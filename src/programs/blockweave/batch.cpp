#include "batch.h"

#include "decode.h"
#include "glyph_sheet.h"
#include "outputs.h"
#include "paths.h"
#include "placement.h"
#include "report.h"
#include "window.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace blockweave {

namespace {

// A name without its folder and its last extension ("photo" for "a/photo.jpg").
std::string stem(const std::string& path) {
    const std::string base = base_name(path);
    const auto dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

// Before anything is written: no two inputs give the same names and no output is an input; then
// the folder exists (it is made when missing). Each file is looked at once (a batch may hold
// thousands): an output is an input when both exist and are the same file; one that does not
// exist yet is none of the inputs that do.
bool check_batch(const settings& run, std::string& error) {
    std::map<std::string, std::string> taken;  // NAME → the input that has it
    for (const std::string& input : run.inputs) {
        const auto [at, fresh] = taken.emplace(stem(input), input);
        if (!fresh) {
            error = "The pictures " + at->second + " and " + input + " would both be written as " + stem(input) +
                    " in " + run.output_dir + ": rename one";
            return false;
        }
    }
    std::map<std::pair<dev_t, ino_t>, const std::string*> inputs;  // the file → its first name
    for (const std::string& input : run.inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) == 0) inputs.emplace(std::pair{st.st_dev, st.st_ino}, &input);
    }
    for (const std::string& input : run.inputs) {
        const batch_names names = names_for(run, input);
        for (const std::string* output : {&names.picture, &names.record, &names.page}) {
            struct stat st {};
            if (::stat(output->c_str(), &st) != 0) continue;
            if (const auto same = inputs.find({st.st_dev, st.st_ino}); same != inputs.end()) {
                error = "The output " + *output + " is the input picture " + *same->second + " itself";
                return false;
            }
        }
    }
    struct stat st {};
    if (::stat(run.output_dir.c_str(), &st) != 0) {
        if (::mkdir(run.output_dir.c_str(), 0777) != 0) {
            error = "Cannot create the folder " + run.output_dir + ": " + std::strerror(errno);
            return false;
        }
    } else if (!S_ISDIR(st.st_mode)) {
        error = run.output_dir + " is not a folder";
        return false;
    }
    return true;
}

// The progress line on standard error: pictures done, their rate, the time left.
class progress {
public:
    progress(std::size_t total, bool shown) : total_(total), shown_(shown), start_(std::chrono::steady_clock::now()) {}

    // One picture more; `failure` and `warning`, when not empty, are printed as lines of their own
    // (the failure on standard output, as a single run reports it, the warning on standard error).
    void done(const std::string& failure, const std::string& warning) {
        const std::lock_guard<std::mutex> held(mutex_);
        ++done_;
        if (!failure.empty() || !warning.empty()) clear();
        if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
        if (!failure.empty()) {
            report_error(failure);
            std::fflush(stdout);
        }
        draw();
    }
    void finish() {
        const std::lock_guard<std::mutex> held(mutex_);
        if (shown_) std::fputc('\n', stderr);
    }

private:
    void clear() {
        if (shown_) std::fputs("\r\x1b[K", stderr);
    }
    void draw() {
        if (!shown_) return;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double rate = seconds > 0 ? static_cast<double>(done_) / seconds : 0;
        const long left = rate > 0 ? std::lround(static_cast<double>(total_ - done_) / rate) : 0;
        const std::size_t width = 30, filled = total_ == 0 ? width : width * done_ / total_;
        std::fprintf(stderr, "\r[%s%s] %zu/%zu pictures, %.1f a second, %ld:%02ld left\x1b[K",
                     std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(), done_, total_, rate,
                     left / 60, left % 60);
        std::fflush(stderr);
    }

    std::mutex mutex_;
    std::size_t total_, done_ = 0;
    bool shown_;
    std::chrono::steady_clock::time_point start_;
};

// What one picture of the batch needs that all share.
struct shared_work {
    const settings& run;
    std::string program;
    sheet_glyphs glyphs;
};

// One picture's part of the batch: converted and encoded by a worker, then written by the writer.
struct converted_picture {
    std::string input;
    encoded_outputs bytes;
    std::string failure;  // what went wrong before the writing, or ""
    std::string warning;  // damage the decoder read past, or ""
};

// Converts one picture and encodes its three outputs.
void convert_one(const shared_work& work, converted_picture& out) {
    const settings& run = work.run;
    const std::string& input = out.input;
    decoded_picture decoded;
    std::string error;
    if (!load_picture(input, picture_request(run), decoded, error)) {
        out.failure = "Picture file (" + input + ") " + error;
        return;
    }
    if (!decoded.warning.empty())
        out.warning = work.program + ": warning: Picture file (" + input + ") " + decoded.warning;
    const picture placed = place_on_grid(run, decoded);
    decoded = {};
    const conversion result = convert_picture(placed, work.glyphs, run);
    if (!encode_saved_picture(run.format, result, run, input, work.glyphs, out.bytes.picture, error)) {
        out.failure = "Cannot save picture " + names_for(run, input).picture + ": " + error;
        return;
    }
    encode_record_and_page(result, run.ground, out.bytes);
}

// Writes one converted picture's three outputs together; "" or what went wrong.
std::string write_one(const settings& run, const converted_picture& done) {
    const batch_names names = names_for(run, done.input);
    pending_file record, page;
    std::string error;
    if (!record.begin(names.record, error) || !page.begin(names.page, error)) return "Cannot create " + error;
    return write_outputs(done.bytes, record, page, names.picture);
}

// Asks the system to read `path` into memory in the background: a picture taken up by a worker
// soon after is then read without waiting for the disk. Nothing is said if it cannot be opened:
// its conversion will say why.
void read_ahead(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    close(fd);
}

// Converted pictures on their way from the workers to the writer. A picture's files are flushed
// to disk before they are moved into place, and a flush waits for the disk: one writer thread
// does the waiting while the workers go on converting. At most `room` pictures wait, so that a
// slow disk holds the workers back rather than filling memory.
class writing_queue {
public:
    explicit writing_queue(std::size_t room) : room_(room) {}

    void put(converted_picture&& p) {
        std::unique_lock<std::mutex> held(mutex_);
        has_room_.wait(held, [&] { return waiting_.size() < room_; });
        waiting_.push_back(std::move(p));
        has_work_.notify_one();
    }
    // The next picture; false once every worker is done and nothing waits.
    bool take(converted_picture& p) {
        std::unique_lock<std::mutex> held(mutex_);
        has_work_.wait(held, [&] { return !waiting_.empty() || workers_done_; });
        if (waiting_.empty()) return false;
        p = std::move(waiting_.front());
        waiting_.pop_front();
        has_room_.notify_one();
        return true;
    }
    void workers_done() {
        const std::lock_guard<std::mutex> held(mutex_);
        workers_done_ = true;
        has_work_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable has_room_, has_work_;
    std::deque<converted_picture> waiting_;
    std::size_t room_;
    bool workers_done_ = false;
};

}  // namespace

batch_names names_for(const settings& run, const std::string& input) {
    const std::string folder = run.output_dir.back() == '/' ? run.output_dir : run.output_dir + "/";
    const std::string name = folder + stem(input);
    return {name + run.format, name + ".ascii", name + ".html"};
}

int convert_many(const settings& run, const std::string& program) {
    std::string error;
    if (!check_batch(run, error)) return report_error(error);
    picture sheet;
    if (const sheet_status loaded = load_glyph_sheet(run.font, sheet, error); loaded != sheet_status::loaded)
        return report_sheet_failure(program, run.font, loaded, error);
    // PCX is the library's own writer: the library without a display, once for all.
    if (run.format == ".pcx" && !start_library(false)) return report_error("Cannot initalize Allegro.");
    const shared_work work{run, program, glyphs_of(sheet)};

    // One job a processor this process may run on (taskset and containers may allow fewer than
    // the machine has).
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
        ? static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)))
        : std::max(1u, std::thread::hardware_concurrency());
    const std::size_t jobs = std::min<std::size_t>(run.jobs > 0 ? static_cast<std::size_t>(run.jobs) : cores, run.inputs.size());
    progress shown(run.inputs.size(), !run.quiet && isatty(STDERR_FILENO));
    writing_queue queue(2 * jobs);
    std::atomic<std::size_t> next{0};
    bool failed = false;  // the writer's
    for (std::size_t i = 0; i < jobs; ++i) read_ahead(run.inputs[i]);
    auto worker = [&] {
        for (std::size_t i; (i = next++) < run.inputs.size();) {
            // The picture each worker takes up next, while this one converts.
            if (i + jobs < run.inputs.size()) read_ahead(run.inputs[i + jobs]);
            converted_picture p;
            p.input = run.inputs[i];
            try {
                convert_one(work, p);
            } catch (const std::bad_alloc&) {
                p.bytes = {};
                p.failure = "Picture file (" + p.input + ") cannot be converted: out of memory";
            }
            queue.put(std::move(p));
        }
    };
    std::thread writer([&] {
        for (converted_picture p; queue.take(p);) {
            std::string failure = p.failure;
            if (failure.empty()) {
                try {
                    failure = write_one(run, p);
                } catch (const std::bad_alloc&) {
                    failure = "Picture file (" + p.input + ") cannot be written: out of memory";
                }
            }
            failed = failed || !failure.empty();
            shown.done(failure, p.warning);
        }
    });
    std::vector<std::thread> workers;
    for (std::size_t k = 1; k < jobs; ++k) workers.emplace_back(worker);
    worker();
    for (auto& t : workers) t.join();
    queue.workers_done();
    writer.join();
    shown.finish();
    return failed ? 1 : 0;
}

}  // namespace blockweave
