// blockweave-ansi: shows a record file's art in a terminal, or writes it as an ANSI art file or
// as a page that looks exactly like the converter's saved picture.
//
//   blockweave-ansi [--ground black|mean|best] [--colors truecolor|256|16] [--font FILE]
//                   [-o FILE.ans|FILE.html] [RECORD]
//
// The command line is read once into export_settings (ansi_options.h), which the run follows.

#include "ansi.h"
#include "ansi_options.h"
#include "ansi_output.h"
#include "ansi_sheet.h"
#include "art_page.h"
#include "output_file.h"
#include "sheet_location.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace blockweave;

namespace {

// One "ERROR: " line on standard output; on standard error when standard output cannot take it.
int fail(const std::string& message) {
    const std::string line = "ERROR: " + message + "\n";
    std::string ignored;
    if (write_all(STDOUT_FILENO, line, ignored) != delivery::done) write_all(STDERR_FILENO, line, ignored);
    return 1;
}

// Text for standard output; a write error is reported on standard error, a reader that is gone
// ends the run quietly. Either way the status is 1.
int print(const std::string& text) {
    std::string error;
    switch (write_all(STDOUT_FILENO, text, error)) {
        case delivery::done: return 0;
        case delivery::broken: return 1;
        case delivery::failed: break;
    }
    write_all(STDERR_FILENO, "ERROR: standard output: " + error + "\n", error);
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

// The glyph sheet's ink, from the first of the places looked at that exists.
bool find_sheet_glyphs(const std::string& font_option, glyph_bitmaps& glyphs, std::string& error) {
    const std::string path = find_glyph_sheet(font_option);
    if (path.empty()) {
        std::string places;
        for (const auto& place : glyph_sheet_places(font_option)) places += (places.empty() ? "" : ", ") + place;
        error = "Font file (" + (font_option.empty() ? std::string(glyph_sheet_name) : font_option) +
                ") not found! Looked at: " + places;
        return false;
    }
    std::string reason;
    if (!load_sheet_glyphs(path, glyphs, reason)) {
        error = "Font file (" + path + ") cannot be loaded: " + reason;
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    guard_pending_files();
    std::signal(SIGPIPE, SIG_IGN);  // a reader that is gone shows as EPIPE
    hold_standard_descriptors();

    const export_command_line line = parse_command_line(argc, argv);
    switch (line.what) {
        case export_command::help: return print(export_help_text());
        case export_command::version: return print("blockweave-ansi " BLOCKWEAVE_VERSION "\n");
        case export_command::usage_error: {
            std::string ignored;
            write_all(STDERR_FILENO, "blockweave-ansi: " + line.problem + "\n", ignored);
            print(export_usage_line());
            return 1;
        }
        case export_command::run: break;
    }
    export_settings settings = line.settings;
    std::string error;
    if (!settle_output(settings, !settings.output.empty() && is_stream(settings.output), std::getenv("COLORTERM"),
                       error))
        return fail(error);

    std::string bytes;
    if (!read_record_file(settings.record, bytes, error)) return fail(error);
    std::vector<cell_result> cells;
    if (!decode_records(bytes, cells, error)) return fail(settings.record + ": " + error);

    std::string out;
    switch (settings.kind) {
        case output_kind::terminal: {
            std::ostringstream text;
            write_terminal_text(text, cells, settings.ground, settings.depth);
            return print(text.str());
        }
        case output_kind::ans:
            out = ans_file(cells, settings.ground, base_name(settings.record), local_date(), settings.depth);
            break;
        case output_kind::page: {
            glyph_bitmaps glyphs{};
            if (!find_sheet_glyphs(settings.font, glyphs, error)) return fail(error);
            std::ostringstream page;
            write_art_page(page, reduce_cells(cells, settings.depth), settings.ground, glyphs,
                           base_name(settings.record));
            out = page.str();
            break;
        }
    }
    switch (deliver(settings.output, out, error)) {
        case delivery::done: return 0;
        case delivery::broken: return 1;
        case delivery::failed: break;
    }
    if (settings.output == "-") {
        write_all(STDERR_FILENO, "ERROR: " + error + "\n", error);
        return 1;
    }
    return fail(error);
}
