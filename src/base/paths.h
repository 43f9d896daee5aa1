// File names.
#pragma once

#include <string>

namespace blockweave {

// The last part of a path: "c.bmp" for "a/b/c.bmp".
std::string base_name(const std::string& path);

// The extension of a path's last part, in lower case with its dot (".bmp"); "" for none.
std::string file_extension(const std::string& path);

// True when a and b name the same file: the same file on disk when both exist, else the same path.
bool same_file(const std::string& a, const std::string& b);

}  // namespace blockweave
