/*
 * Builds a self-contained HTML page that shows the cells as text in an embedded font. font_page
 * writes the head, with the font from sheet_font passed through base64 and the title through
 * html_text, then walks the cells row by row and groups equal colours into spans.
 */
#include "font_page.h"

#include "pieces.h"

#include <algorithm>

namespace blockweave {

namespace {

constexpr const char* font_family = "blockweave glyphs";

}  // namespace

std::string base64(std::string_view bytes) {
    static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        // Missing bytes of the last group count as zero. The cast keeps a byte of 0x80 or more
        // from being sign-extended over the bytes already in `v`.
        for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
        // n bytes yield n + 1 digits and '=' fills the rest: the single byte 0x41 makes v =
        // 0x410000, whose top two groups are both 16, so the result is "QQ==".
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? digits[v >> (18 - 6 * k) & 0x3F] : '=';
    }
    return out;
}

std::string html_text(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string font_page(const std::vector<cell_result>& cells, ground_model ground, const glyph_bitmaps& glyphs,
                      const std::string& title, int columns) {
    std::string page;
    page += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n<title>" + html_text(title) + "</title>\n";
    page += "<style>\n@font-face{font-family:\"" + std::string(font_family) + "\";src:url(data:font/ttf;base64," +
        base64(sheet_font(glyphs, font_family)) + ") format(\"truetype\");font-display:block}\n";
    page += "html,body{margin:0;padding:0;background:#000}\n";
    page += "pre{margin:0;width:" + std::to_string(columns * cell_width) + "px;font:16px/16px \"" + std::string(font_family) +
        "\";font-kerning:none;font-variant-ligatures:none;font-synthesis:none;color:#fff}\n";
    page += "</style></head>\n<body><pre>";
    const auto width = static_cast<std::size_t>(columns);
    for (std::size_t start = 0; start < cells.size(); start += width) {
        if (start > 0) page += '\n';
        const std::size_t end = std::min(cells.size(), start + width);
        // The inner loop advances `i`. It takes at least one cell, since the first matches its own
        // colours, so the outer loop always moves on; stopping at `end` keeps a span within its
        // row.
        for (std::size_t i = start; i < end;) {
            const colour ink = cells[i].ink, back = ground_colour(cells[i], ground);
            page += "<span style=\"color:" + hex_colour(ink);
            if (ground != ground_model::black) page += ";background:" + hex_colour(back);
            page += "\">";
            for (; i < end && cells[i].ink == ink && ground_colour(cells[i], ground) == back; ++i)
                page += utf8(glyph_to_unicode(cells[i].code));
            page += "</span>";
        }
    }
    page += "</pre></body></html>\n";
    return page;
}

}  // namespace blockweave
