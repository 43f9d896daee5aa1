// Codec libraries that most runs never need (libtiff, libheif, lcms2) are opened by their shared
// object name when the first file that needs them comes, not linked: the program starts without
// them and the libraries they bring along.
//
// A module lists the library's functions it calls in an X-macro and declares, inside its own
// anonymous namespace, one pointer per function under the library's own name:
//
//   #define MY_FUNCTIONS(X) X(TIFFOpen) X(TIFFClose)
//   MY_FUNCTIONS(BLOCKWEAVE_LAZY_POINTER)
//   const std::string& problem() {
//       static const std::string p = open_lazy_library("libtiff.so.6", "the TIFF library",
//           [](void* library, std::string& missing) { MY_FUNCTIONS(BLOCKWEAVE_LAZY_LOOKUP) });
//       return p;
//   }
#pragma once

#include <dlfcn.h>

#include <string>

namespace blockweave {

#define BLOCKWEAVE_LAZY_POINTER(name) decltype(&::name) name = nullptr;
#define BLOCKWEAVE_LAZY_LOOKUP(name)                                \
    name = reinterpret_cast<decltype(name)>(dlsym(library, #name)); \
    if (name == nullptr && missing.empty()) missing = #name;

// Opens `soname` and looks its functions up (`lookup` sets `missing` to the first one absent).
// Returns "" when everything is there, else the reason, which names the library as `what`.
template <typename Lookup>
std::string open_lazy_library(const char* soname, const char* what, Lookup lookup) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        return std::string(what) + " cannot be loaded: " + (why != nullptr ? why : soname);
    }
    std::string missing;
    lookup(library, missing);
    return missing.empty() ? std::string() : std::string(what) + " " + soname + " has no " + missing;
}

}  // namespace blockweave
