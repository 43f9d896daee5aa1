// A fresh folder for one test, removed afterwards, and small file helpers.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace fs = std::filesystem;

struct temp_dir {
    fs::path path;
    temp_dir() {
        std::random_device rd;
        // Two random draws keep the names of tests running side by side apart.
        path = fs::temp_directory_path() / ("blockweave-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~temp_dir() {
        // Errors go into ec, which nobody reads, so a failed cleanup does not throw out of the
        // destructor.
        std::error_code ec;
        // Deleting entries needs write and search permission on the folder itself, which a test
        // may have taken away.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    fs::path operator/(const std::string& name) const { return path / name; }
};

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string, just like an empty file.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Names in a folder that are not in `expected`.
inline std::vector<std::string> stray_files(const fs::path& dir, std::initializer_list<std::string> expected) {
    std::vector<std::string> out;
    // Looks at the top level only: a subfolder counts by its own name, and the order is
    // unspecified.
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) out.push_back(name);
    }
    return out;
}
