/*
 * Takes path strings apart by their last slash and dot, and compares two paths by file identity
 * first, by spelling second.
 */
#include "paths.h"

#include <sys/stat.h>
#include <cctype>
#include <filesystem>

namespace blockweave {

// With no slash, npos + 1 wraps to 0 and the whole path is returned.
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string file_extension(const std::string& path) {
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot);
    for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Device and inode together identify a file, so links to one file compare equal.
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea), cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

}  // namespace blockweave
