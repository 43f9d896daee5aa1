#include "lines.h"
#include "window.h"

#include "atomic_file.h"
#include "bmp_encode.h"
#include "paths.h"
#include "png_encode.h"

#include <vector>

namespace blockweave {

namespace {

// A write-only PACKFILE that collects the bytes in memory, for the library's writers.
int sink_fclose(void*) { return 0; }
int sink_getc(void*) { return EOF; }
int sink_ungetc(int, void*) { return EOF; }
long sink_fread(void*, long, void*) { return 0; }
int sink_putc(int c, void* user) {
    static_cast<std::string*>(user)->push_back(static_cast<char>(c));
    return c;
}
long sink_fwrite(const void* p, long n, void* user) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(p), static_cast<std::size_t>(n));
    return n;
}
int sink_fseek(void*, int) { return -1; }
int sink_feof(void*) { return 0; }
int sink_ferror(void*) { return 0; }
PACKFILE_VTABLE sink_vtable = {sink_fclose, sink_getc, sink_ungetc, sink_fread, sink_putc,
                               sink_fwrite, sink_fseek, sink_feof,  sink_ferror};

// PCX and TGA: the library's own writers, into memory.
bool encode_with_library(const std::string& extension, BITMAP* art, std::string& bytes) {
    PACKFILE* f = pack_fopen_vtable(&sink_vtable, &bytes);
    if (f == nullptr) return false;
    PALETTE palette;
    get_palette(palette);
    const int result = extension == ".pcx" ? save_pcx_pf(f, art, palette) : save_tga_pf(f, art, palette);
    pack_fclose(f);
    return result == 0;
}

}  // namespace

bool picture_writer_exists(const std::string& extension) {
    return extension == ".bmp" || extension == ".png" || extension == ".pcx" || extension == ".tga";
}

bool art_display::save(const std::string& path, std::string& error) const {
    const std::string extension = file_extension(path);
    if (!picture_writer_exists(extension)) {
        error = path + ": no writer for this file type";
        return false;
    }
    std::string bytes;
    if (extension == ".bmp") {  // straight from the art's lines, a line at a time
        std::vector<std::uint32_t> scratch(static_cast<std::size_t>(art_->w));
        bytes = encode_bmp24(art_->w, art_->h, [&](int y) { return line_as_picture(art_, y, art_->w, scratch.data()); });
    } else if (extension == ".png") {
        if (!encode_png(pixels(), bytes, error)) {
            error = path + ": " + error;
            return false;
        }
    } else if (!encode_with_library(extension, art_, bytes)) {
        error = path + ": the library could not encode it";
        return false;
    }
    return write_file_atomically(path, bytes, error) == file_write::done;
}

}  // namespace blockweave
