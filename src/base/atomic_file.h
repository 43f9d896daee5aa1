// Output files that replace their earlier version only when complete.
//
// Each output is first written to a new temporary file in the same folder (created exclusively,
// named ".blockweave-XXXXXX" with the final name's extension) and moved over its final name only
// once it has been written, flushed to disk and closed without error. Until then an existing file
// of that name stays exactly as it was; a symbolic link under the final name is replaced, not
// written through. A pending file that is never committed removes its temporary file when it goes,
// and so does an interrupted run (guard_pending_files).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace blockweave {

// Called first in main, before any other thread exists: from then on SIGINT, SIGTERM and SIGHUP
// go to a watcher thread that removes the pending temporary files and then ends the process by
// the same signal. SIGXFSZ is ignored, so a write past the file size limit fails with EFBIG.
void guard_pending_files();

class pending_file {
public:
    pending_file() = default;
    pending_file(const pending_file&) = delete;
    pending_file& operator=(const pending_file&) = delete;
    ~pending_file() { discard(); }

    // Creates the temporary file for `final_name`. On failure returns false with `error` set to
    // "NAME: reason".
    bool begin(const std::string& final_name, std::string& error);
    // Writes all of `bytes` to the temporary file, flushes it to disk and closes it.
    bool finish(std::string_view bytes, std::string& error);
    // Removes the temporary file; the final name is left untouched. Safe to call more than once.
    void discard();

private:
    friend bool commit_together(std::initializer_list<pending_file*> files, std::string& error,
                                const pending_file** failed_file);

    std::string final_name_;
    std::string temp_name_;
    int fd_ = -1;
};

// Moves finished files to their final names together: either all of them are replaced, or (when
// one cannot be moved into place) every name keeps the file it had before and no temporary file
// is left. A signal that arrives meanwhile waits until the files are all in place or all put back.
// On failure `error` is "NAME: reason" and `failed_file`, when given, points to the file named.
bool commit_together(std::initializer_list<pending_file*> files, std::string& error,
                     const pending_file** failed_file = nullptr);

// A whole file written through a pending file. `error` is "NAME: reason"; the result says which
// step failed.
enum class file_write { done, not_created, not_written };
file_write write_file_atomically(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace blockweave
