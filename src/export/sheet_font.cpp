#include "sheet_font.h"

#include "cell.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

namespace blockweave {

namespace {

constexpr int glyph_advance = cell_width * font_units_per_pixel;  // 512
constexpr int font_glyphs = glyph_count + 1;                      // .notdef first

// Big-endian writer.
struct bytes_out {
    std::string data;
    void u8(int v) { data += static_cast<char>(v & 0xFF); }
    void u16(int v) { u8(v >> 8), u8(v); }
    void u32(std::uint32_t v) { u16(static_cast<int>(v >> 16)), u16(static_cast<int>(v & 0xFFFF)); }
    void tag(const char* t) { data.append(t, 4); }
    void pad4() {
        while (data.size() % 4) u8(0);
    }
};

std::uint32_t checksum(const std::string& table) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < table.size(); i += 4) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = word << 8 | (i + k < table.size() ? static_cast<std::uint8_t>(table[i + k]) : 0u);
        sum += word;
    }
    return sum;
}

struct bounds {
    int x_min = INT_MAX, y_min = INT_MAX, x_max = INT_MIN, y_max = INT_MIN;
    bool empty() const { return x_min > x_max; }
    void add(const font_rectangle& r) {
        x_min = std::min(x_min, r.x0), y_min = std::min(y_min, r.y0);
        x_max = std::max(x_max, r.x1), y_max = std::max(y_max, r.y1);
    }
};

// One simple glyph: its rectangles as contours of 4 on-curve points, coordinates as 16-bit
// deltas.
std::string glyph_data(const std::vector<font_rectangle>& rectangles, bounds& box) {
    bytes_out g;
    if (rectangles.empty()) return g.data;
    for (const auto& r : rectangles) box.add(r);
    g.u16(static_cast<int>(rectangles.size()));
    g.u16(box.x_min), g.u16(box.y_min), g.u16(box.x_max), g.u16(box.y_max);
    for (std::size_t c = 0; c < rectangles.size(); ++c) g.u16(static_cast<int>(c * 4 + 3));
    g.u16(0);                                                            // no instructions
    for (std::size_t p = 0; p < rectangles.size() * 4; ++p) g.u8(0x01);  // on curve, 16-bit x and y
    std::vector<std::pair<int, int>> points;
    for (const auto& r : rectangles) {
        // Clockwise with y up: up the left side, along the top, down the right side.
        points.insert(points.end(), {{r.x0, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}});
    }
    int last = 0;
    for (const auto& p : points) g.u16(p.first - last), last = p.first;
    last = 0;
    for (const auto& p : points) g.u16(p.second - last), last = p.second;
    g.pad4();
    return g.data;
}

std::string name_table(const std::string& family) {
    const std::pair<int, std::string> names[] = {{1, family},
                                                 {2, "Regular"},
                                                 {3, family + " Regular"},
                                                 {4, family + " Regular"},
                                                 {6, [&] {
                                                      std::string ps;
                                                      for (char c : family)
                                                          if (c > ' ' && c < 127 && c != '[' && c != ']' && c != '(' &&
                                                              c != ')' && c != '{' && c != '}' && c != '<' &&
                                                              c != '>' && c != '/' && c != '%')
                                                              ps += c;
                                                      return ps + "-Regular";
                                                  }()}};
    const int count = static_cast<int>(std::size(names));
    bytes_out t, strings;
    t.u16(0), t.u16(count), t.u16(6 + 12 * count);
    for (const auto& [id, text] : names) {
        bytes_out utf16;
        for (char c : text) utf16.u16(static_cast<unsigned char>(c));
        t.u16(3), t.u16(1), t.u16(0x409), t.u16(id);  // Windows, Unicode BMP, English (US)
        t.u16(static_cast<int>(utf16.data.size())), t.u16(static_cast<int>(strings.data.size()));
        strings.data += utf16.data;
    }
    return t.data + strings.data;
}

}  // namespace

std::vector<font_rectangle> glyph_rectangles(const glyph_bitmap& glyph) {
    // Runs of ink in each row, as [first, last + 1) columns.
    std::vector<std::vector<std::pair<int, int>>> runs(cell_height);
    for (int j = 0; j < cell_height; ++j)
        for (int i = 0; i < cell_width;) {
            if (!(glyph[j] & (0x80 >> i))) {
                ++i;
                continue;
            }
            const int start = i;
            while (i < cell_width && (glyph[j] & (0x80 >> i))) ++i;
            runs[j].push_back({start, i});
        }
    std::vector<font_rectangle> out;
    for (int j = 0; j < cell_height; ++j)
        for (const auto& run : runs[j]) {
            int below = j + 1;  // first row past the rectangle
            while (below < cell_height) {
                auto& next = runs[below];
                const auto same = std::find(next.begin(), next.end(), run);
                if (same == next.end()) break;
                next.erase(same);
                ++below;
            }
            out.push_back({run.first * font_units_per_pixel, font_ascender - below * font_units_per_pixel,
                           run.second * font_units_per_pixel, font_ascender - j * font_units_per_pixel});
        }
    return out;
}

namespace {

// The outlines (glyf, loca) and what the other tables say of them.
struct outline_tables {
    bytes_out glyf, loca;
    std::vector<bounds> boxes = std::vector<bounds>(font_glyphs);  // by glyph, .notdef first
    bounds all;                                                    // of every glyph
    int max_points = 0, max_contours = 0;
    int min_lsb = 0, min_rsb = 0, max_extent = 0;

    // A glyph without ink has no bounds: its left side bearing is 0.
    int lsb(int g) const { return boxes[g].empty() ? 0 : boxes[g].x_min; }
};

outline_tables outlines(const glyph_bitmaps& glyphs) {
    outline_tables o;
    o.loca.u32(0), o.loca.u32(0);  // .notdef: no outline; then where each glyph ends
    for (int k = 0; k < glyph_count; ++k) {
        const auto rectangles = glyph_rectangles(glyphs[k]);
        o.glyf.data += glyph_data(rectangles, o.boxes[k + 1]);
        o.loca.u32(static_cast<std::uint32_t>(o.glyf.data.size()));
        if (!o.boxes[k + 1].empty()) {
            o.all.add({o.boxes[k + 1].x_min, o.boxes[k + 1].y_min, o.boxes[k + 1].x_max, o.boxes[k + 1].y_max});
            o.max_contours = std::max(o.max_contours, static_cast<int>(rectangles.size()));
            o.max_points = std::max(o.max_points, static_cast<int>(rectangles.size()) * 4);
        }
    }
    if (o.all.empty()) o.all = bounds{0, 0, 0, 0};
    int min_lsb = INT_MAX, min_rsb = INT_MAX, max_extent = INT_MIN;
    for (int g = 0; g < font_glyphs; ++g) {
        if (o.boxes[g].empty()) continue;
        min_lsb = std::min(min_lsb, o.boxes[g].x_min);
        min_rsb = std::min(min_rsb, glyph_advance - o.boxes[g].x_max);
        max_extent = std::max(max_extent, o.boxes[g].x_max);
    }
    if (max_extent != INT_MIN) o.min_lsb = min_lsb, o.min_rsb = min_rsb, o.max_extent = max_extent;
    return o;
}

std::string head_table(const outline_tables& o) {
    bytes_out head;
    head.u32(0x00010000), head.u32(0x00010000);  // version, font revision
    head.u32(0);                                 // checkSumAdjustment, set last
    head.u32(0x5F0F3CF5);                        // magic
    head.u16(0x000B);                            // baseline at y = 0, left side bearing at x = 0, integer scaling
    head.u16(font_units_per_em);
    head.u32(0), head.u32(0), head.u32(0), head.u32(0);  // created, modified
    head.u16(o.all.x_min), head.u16(o.all.y_min), head.u16(o.all.x_max), head.u16(o.all.y_max);
    head.u16(0), head.u16(8), head.u16(2);  // style, smallest readable size, direction hint
    head.u16(1), head.u16(0);               // long loca offsets, glyph data format
    return head.data;
}

std::string hhea_table(const outline_tables& o) {
    bytes_out hhea;
    hhea.u32(0x00010000);
    hhea.u16(font_ascender), hhea.u16(font_descender), hhea.u16(0);  // ascender, descender, line gap
    hhea.u16(glyph_advance), hhea.u16(o.min_lsb), hhea.u16(o.min_rsb), hhea.u16(o.max_extent);
    hhea.u16(1), hhea.u16(0), hhea.u16(0);  // caret: vertical
    for (int i = 0; i < 4; ++i) hhea.u16(0);
    hhea.u16(0), hhea.u16(font_glyphs);  // metric data format, number of metrics
    return hhea.data;
}

std::string hmtx_table(const outline_tables& o) {
    bytes_out hmtx;
    for (int g = 0; g < font_glyphs; ++g) hmtx.u16(glyph_advance), hmtx.u16(o.lsb(g));
    return hmtx.data;
}

std::string maxp_table(const outline_tables& o) {
    bytes_out maxp;
    maxp.u32(0x00010000), maxp.u16(font_glyphs), maxp.u16(o.max_points), maxp.u16(o.max_contours);
    maxp.u16(0), maxp.u16(0), maxp.u16(2);  // composite points and contours, zones
    for (int i = 0; i < 8; ++i) maxp.u16(0);
    return maxp.data;
}

// Each glyph's Unicode character and glyph number, in the order of the characters.
std::vector<std::pair<int, int>> character_map() {
    std::vector<std::pair<int, int>> map;  // code point, glyph
    for (int k = 0; k < glyph_count; ++k) map.push_back({glyph_to_unicode(first_glyph + k), k + 1});
    std::sort(map.begin(), map.end());
    return map;
}

// cmap: one format 4 subtable for Windows Unicode (BMP), one segment per character.
std::string cmap_table(const std::vector<std::pair<int, int>>& map) {
    const int segments = static_cast<int>(map.size()) + 1;
    int search = 1, selector = 0;
    while (search * 2 <= segments) search *= 2, ++selector;
    bytes_out sub;
    sub.u16(4), sub.u16(16 + 8 * segments), sub.u16(0);  // format, length, language
    sub.u16(2 * segments), sub.u16(2 * search), sub.u16(selector), sub.u16(2 * segments - 2 * search);
    for (const auto& m : map) sub.u16(m.first);
    sub.u16(0xFFFF), sub.u16(0);  // last end code, reserved pad
    for (const auto& m : map) sub.u16(m.first);
    sub.u16(0xFFFF);
    for (const auto& m : map) sub.u16(m.second - m.first);  // delta, modulo 65536
    sub.u16(1);
    for (int s = 0; s < segments; ++s) sub.u16(0);  // no range offsets
    bytes_out cmap;
    cmap.u16(0), cmap.u16(1), cmap.u16(3), cmap.u16(1), cmap.u32(12);
    cmap.data += sub.data;
    return cmap.data;
}

std::string os2_table(const std::vector<std::pair<int, int>>& map) {
    bytes_out os2;
    os2.u16(4), os2.u16(glyph_advance), os2.u16(400), os2.u16(5), os2.u16(0);  // version, width, weight, fsType
    os2.u16(0), os2.u16(0), os2.u16(0), os2.u16(0);                            // subscript size and offset
    os2.u16(0), os2.u16(0), os2.u16(0), os2.u16(0);                            // superscript size and offset
    os2.u16(0), os2.u16(0), os2.u16(0);          // strikeout size and position, family class
    os2.u8(2), os2.u8(0), os2.u8(5), os2.u8(9);  // PANOSE: Latin text, book weight, monospaced
    for (int i = 0; i < 6; ++i) os2.u8(0);
    os2.u32(0), os2.u32(0), os2.u32(0), os2.u32(0);  // Unicode ranges
    os2.tag("NONE");
    os2.u16(0x00C0);  // regular, use the typographic metrics
    os2.u16(map.front().first), os2.u16(map.back().first);
    os2.u16(font_ascender), os2.u16(font_descender), os2.u16(0);    // typographic metrics
    os2.u16(font_ascender), os2.u16(-font_descender);               // Windows metrics
    os2.u32(0), os2.u32(0);                                         // code page ranges
    os2.u16(0), os2.u16(0), os2.u16(0), os2.u16(0x20), os2.u16(1);  // x height, cap height, chars
    return os2.data;
}

std::string post_table() {
    bytes_out post;
    post.u32(0x00030000), post.u32(0), post.u16(-2 * font_units_per_pixel), post.u16(font_units_per_pixel);
    post.u32(1);  // fixed pitch
    for (int i = 0; i < 4; ++i) post.u32(0);
    return post.data;
}

// The table directory and the tables (in tag order, each padded to 4 bytes), with head's
// checkSumAdjustment set.
std::string assemble(const std::vector<std::pair<const char*, std::string>>& tables) {
    const int count = static_cast<int>(tables.size());
    int table_search = 1, table_selector = 0;
    while (table_search * 2 <= count) table_search *= 2, ++table_selector;
    bytes_out font;
    font.u32(0x00010000), font.u16(count);
    font.u16(16 * table_search), font.u16(table_selector), font.u16(16 * count - 16 * table_search);
    std::size_t offset = 12 + 16 * static_cast<std::size_t>(count), head_offset = 0;
    for (const auto& [tag, data] : tables) {
        font.tag(tag), font.u32(checksum(data)), font.u32(static_cast<std::uint32_t>(offset));
        font.u32(static_cast<std::uint32_t>(data.size()));
        if (std::string(tag) == "head") head_offset = offset;
        offset += (data.size() + 3) / 4 * 4;
    }
    for (const auto& table : tables) {
        font.data += table.second;
        font.pad4();
    }
    const std::uint32_t adjustment = 0xB1B0AFBA - checksum(font.data);
    for (int i = 0; i < 4; ++i) font.data[head_offset + 8 + i] = static_cast<char>(adjustment >> (24 - 8 * i));
    return font.data;
}

}  // namespace

std::string sheet_font(const glyph_bitmaps& glyphs, const std::string& family) {
    const outline_tables o = outlines(glyphs);
    const auto map = character_map();
    return assemble({{"OS/2", os2_table(map)},
                     {"cmap", cmap_table(map)},
                     {"glyf", o.glyf.data},
                     {"head", head_table(o)},
                     {"hhea", hhea_table(o)},
                     {"hmtx", hmtx_table(o)},
                     {"loca", o.loca.data},
                     {"maxp", maxp_table(o)},
                     {"name", name_table(family)},
                     {"post", post_table()}});
}

}  // namespace blockweave
