/*
 * Builds an ordered list of candidate paths for the glyph sheet; the search returns the first that
 * exists, and the message text joins the same list, so both agree on where was looked.
 */
#include "sheet_location.h"

#include "grid.h"

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <vector>

#ifndef BLOCKWEAVE_SHEET_DIR_FROM_BIN
// Relative to the program's folder; a build can define its own value. For a program in /usr/bin
// the default leads to /usr/bin/../share/blockweave.
#define BLOCKWEAVE_SHEET_DIR_FROM_BIN "../share/blockweave"
#endif

namespace blockweave {

namespace {

// The folder of the running program, from /proc/self/exe; "" when unknown.
std::string program_folder() {
    char path[PATH_MAX];
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    const std::string exe(path, static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

std::vector<std::string> glyph_sheet_places(const std::string& font_option) {
    if (!font_option.empty()) return {font_option};
    std::vector<std::string> places{glyph_sheet_name};
    const std::string folder = program_folder();
    // When the folder is unknown, only the working directory is tried.
    if (!folder.empty()) {
        places.push_back(folder + "/" + glyph_sheet_name);  // beside the program, as in its build folder
        places.push_back(folder + "/" + BLOCKWEAVE_SHEET_DIR_FROM_BIN + "/" + glyph_sheet_name);
    }
    return places;
}

}  // namespace

std::string find_glyph_sheet(const std::string& font_option) {
    for (const auto& place : glyph_sheet_places(font_option)) {
        struct stat st {};
        // Tests existence alone, so a folder of that name would also end the search.
        if (::stat(place.c_str(), &st) == 0) return place;
    }
    return "";
}

std::string glyph_sheet_places_text(const std::string& font_option) {
    std::string places;
    for (const auto& place : glyph_sheet_places(font_option)) places += (places.empty() ? "" : ", ") + place;
    return places;
}

}  // namespace blockweave
