// Where the exporter's output goes: standard output, a device or FIFO written into as it is, or
// a file replaced only when the new one is complete (atomic_file.h).
#pragma once

#include <string>

namespace blockweave {

enum class delivery {
    done,
    broken,  // the reader is gone (a closed pipe or a closed standard output): end quietly
    failed,  // `error` says why
};

// Makes sure descriptors 0, 1 and 2 are open, so that no file opened later takes one of them: a
// closed one is filled with /dev/null opened for reading only, so writes to it still fail (EBADF)
// as they would on the closed descriptor. Call before opening any file.
void hold_standard_descriptors();

// True when `path` ("-" aside) names an existing character or block device or a FIFO
// (following symbolic links): such an output is written into, never replaced.
bool is_stream(const std::string& path);

// Writes all of `bytes` to descriptor `fd`, retrying after interruptions and partial writes.
delivery write_all(int fd, const std::string& bytes, std::string& error);

// Writes `bytes` to `path`: standard output for "-", straight into a device or FIFO, otherwise
// through a temporary file renamed over `path`. Errors read "Cannot create PATH: reason" or
// "Cannot write PATH: reason" (for standard output "standard output: reason").
delivery deliver(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace blockweave
