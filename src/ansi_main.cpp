// blockweave-ansi: shows a record file's art in a terminal, or writes it as an ANSI art file.
//
//   blockweave-ansi [--ground black|mean] [-o FILE.ans] [RECORD]
//
// RECORD defaults to "ascii". Without -o the art goes to standard output as UTF-8 text with 24-bit
// colours; with -o it is written to FILE.ans (through a temporary file). --ground names the colour
// behind each glyph: black (as blockweave paints) or the cell's mean (as blockweave-mean paints).

#include "ansi.h"
#include "output_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace blockweave;

namespace {

int fail(const std::string& message) {
    std::printf("ERROR: %s\n", message.c_str());
    std::fflush(stdout);
    return 1;
}

int usage() {
    std::printf("Use: blockweave-ansi [--ground black|mean] [-o FILE.ans] [RECORD]\n");
    return 1;
}

// Reads a record file: only a regular file, and never more than a full record file's bytes.
bool read_record_file(const std::string& path, std::string& bytes, std::string& error) {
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
    } else if (static_cast<std::uintmax_t>(st.st_size) > record_file_limit) {
        error = path + ": " + std::to_string(st.st_size) + " bytes, more than " + std::to_string(grid_cells) +
                " records (" + std::to_string(record_file_limit) + " bytes)";
        ok = false;
    }
    if (ok) {
        // One byte more than the limit, to notice a file that grew since it was measured.
        bytes.assign(record_file_limit + 1, '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error = path + ": " + std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
        if (ok && done > record_file_limit) {
            error = path + ": more than " + std::to_string(grid_cells) + " records (" +
                    std::to_string(record_file_limit) + " bytes)";
            ok = false;
        }
    }
    close(fd);
    return ok;
}

std::string base_name(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_stdout(const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    guard_pending_files();
    std::string record_path, output_path;
    bool have_record = false, have_output = false, have_ground = false, options_done = false;
    ground_model ground = ground_model::black;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!options_done && arg == "--") {
            options_done = true;
        } else if (!options_done && arg == "--ground") {
            if (have_ground || i + 1 >= argc) return usage();
            const std::string value = argv[++i];
            if (value == "black")
                ground = ground_model::black;
            else if (value == "mean")
                ground = ground_model::mean;
            else
                return usage();
            have_ground = true;
        } else if (!options_done && arg == "-o") {
            if (have_output || i + 1 >= argc || argv[i + 1][0] == '\0') return usage();
            output_path = argv[++i];
            have_output = true;
        } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
            return usage();
        } else {
            if (have_record || arg.empty()) return usage();
            record_path = arg;
            have_record = true;
        }
    }
    if (!have_record) record_path = record_file_name;

    std::string bytes, error;
    if (!read_record_file(record_path, bytes, error)) return fail(error);
    std::vector<cell_result> cells;
    if (!decode_records(bytes, cells, error)) return fail(record_path + ": " + error);

    if (!have_output) {
        std::ostringstream text;
        write_terminal_text(text, cells, ground);
        if (!write_stdout(text.str())) return fail(std::string("standard output: ") + std::strerror(errno));
        return 0;
    }

    pending_file file;
    const std::string art = ans_file(cells, ground, base_name(record_path), local_date());
    if (!begin_file(file, output_path, error)) return fail("Cannot create " + error);
    if (!finish_file(file, art, error) || !commit_file(file, error)) {
        discard_file(file);
        return fail("Cannot write " + error);
    }
    return 0;
}
