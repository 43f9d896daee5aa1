// Output files that replace their earlier version only when complete.
//
// Each output is first written to a new temporary file in the same folder (created exclusively)
// and moved over its final name only once it has been written and closed without error. Until
// then an existing file of that name stays exactly as it was; a symbolic link under the final
// name is replaced, not written through.
#pragma once

#include <initializer_list>
#include <string>

namespace blockweave {

// The extension of a file name's last part, in lower case with its dot (".bmp"); "" for none.
std::string file_extension(const std::string& path);

struct pending_file {
    std::string final_name;
    std::string temp_name;
    int fd = -1;
};

// Called first in main, before any other thread exists: from then on SIGINT, SIGTERM and SIGHUP
// go to a watcher thread that removes the pending temporary files and then ends the process by
// the same signal. SIGXFSZ is ignored, so a write past the file size limit fails with EFBIG.
void guard_pending_files();

// Removes every temporary file not yet moved into place (for a run that must end at once).
void discard_pending_files();

// Creates the temporary file for `final_name`. The temporary name keeps the final name's
// extension (the picture writer chooses its format by it). On failure returns false and sets
// `error` to a readable reason.
bool begin_file(pending_file& file, const std::string& final_name, std::string& error);

// Writes all of `bytes` to the temporary file, flushes it to disk and closes it.
bool finish_file(pending_file& file, const std::string& bytes, std::string& error);

// Closes the temporary file (if still open) and moves it to its final name; when that fails the
// temporary file is removed and the final name keeps what it had.
bool commit_file(pending_file& file, std::string& error);

// Moves several finished files to their final names together: either all of them are replaced,
// or (when one rename fails) every name keeps the file it had before and no temporary file is
// left. A signal that arrives meanwhile waits until the files are all in place or all put back.
bool commit_files(std::initializer_list<pending_file*> files, std::string& error);

// Removes the temporary file; the final name is left untouched. Safe to call more than once.
void discard_file(pending_file& file);

}  // namespace blockweave
