#!/usr/bin/python3
"""The font that a page of blockweave-ansi embeds, read by fontTools (Debian's python3-fonttools).

Usage: sheet_font_check.py PAGE EXPECTED

PAGE is the page; its font is the data URI "url(data:font/ttf;base64,...)". EXPECTED has a line
"family NAME", then a line a glyph: its Unicode code point (hexadecimal) and its 16 rows of ink
(decimal, the leftmost pixel in bit 7), as the converter reads the glyph sheet.

Prints a line for each problem found and exits with status 1, or prints "checked N glyphs" and
exits with status 0.
"""

import base64
import copy
import io
import logging
import re
import struct
import sys

from fontTools.pens.areaPen import AreaPen
from fontTools.pens.boundsPen import ControlBoundsPen
from fontTools.pens.pointInsidePen import PointInsidePen
from fontTools.ttLib import TTFont

UNITS_PER_EM = 1024
PIXEL = 64  # units: 16 pixels to the em
ASCENDER, DESCENDER = 768, -256
ADVANCE = 8 * PIXEL
TABLES = {"OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post"}

problems = []


class Warnings(logging.Handler):
    """fontTools' warnings, each a problem; but head's dates are 0 (1904) on purpose, so that the
    font is the same whenever it is made, which fontTools only notes."""

    def emit(self, record):
        text = record.getMessage()
        if "timestamp seems very low" not in text:
            problems.append("fontTools warns: " + text)


def check(ok, text):
    if not ok:
        problems.append(text)
    return ok


def read_expected(path):
    family, glyphs = None, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "family":
                family = line.strip()[len("family "):]
            else:
                glyphs[int(words[0], 16)] = [int(w) for w in words[1:]]
    return family, glyphs


def font_bytes(page_path):
    with open(page_path, encoding="utf-8") as f:
        page = f.read()
    found = re.search(r"url\(data:font/ttf;base64,([A-Za-z0-9+/=]*)\)", page)
    if not found:
        sys.exit("the page embeds no font")
    return base64.b64decode(found.group(1), validate=True)


def ink_box(rows):
    """The ink's bounds in font units (x_min, y_min, x_max, y_max), or None."""
    cells = [(i, j) for j, row in enumerate(rows) for i in range(8) if row & (0x80 >> i)]
    if not cells:
        return None
    return (min(i for i, _ in cells) * PIXEL, ASCENDER - (max(j for _, j in cells) + 1) * PIXEL,
            (max(i for i, _ in cells) + 1) * PIXEL, ASCENDER - min(j for _, j in cells) * PIXEL)


def drawn_rows(glyph_set, name):
    """The glyph drawn at one pixel per 64 units, a pixel ink when its centre is inside
    (non-zero winding), the top row at the ascender."""
    rows = []
    for j in range(16):
        row = 0
        for i in range(8):
            pen = PointInsidePen(glyph_set, (i * PIXEL + PIXEL / 2, ASCENDER - j * PIXEL - PIXEL / 2))
            glyph_set[name].draw(pen)
            if pen.getResult():
                row |= 0x80 >> i
        rows.append(row)
    return rows


def check_file(data, font):
    """The table directory and the whole-file checksum."""
    padded = data + b"\0" * (-len(data) % 4)
    total = sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF
    check(total == 0xB1B0AFBA, "the whole-file checksum is %08x, not b1b0afba" % total)
    tags = list(font.reader.keys())
    check(set(tags) == TABLES, "tables %s" % sorted(tags))
    for tag in tags:
        entry = font.reader.tables[tag]
        check(entry.offset % 4 == 0, "table %s at offset %d" % (tag, entry.offset))
        check(entry.offset + entry.length <= len(data), "table %s runs past the end of the file" % tag)


def check_cmap_search(raw, glyph_of):
    """What a renderer that searches the segments needs of the format 4 subtable: the search
    fields, end codes in rising order and the last segment ending at 0xFFFF; and the lookup of
    every mapped character by a binary search over the end codes."""
    count, = struct.unpack(">H", raw[2:4])
    records = [struct.unpack(">HHI", raw[4 + 8 * k:12 + 8 * k]) for k in range(count)]
    offsets = [offset for platform, encoding, offset in records if (platform, encoding) == (3, 1)]
    if not check(len(offsets) == 1, "cmap has %d subtables for Windows Unicode" % len(offsets)):
        return
    sub = raw[offsets[0]:]
    form, length = struct.unpack(">HH", sub[:4])
    if not check(form == 4, "the Windows Unicode subtable has format %d" % form):
        return
    check(offsets[0] + length <= len(raw), "the format 4 subtable runs past the cmap table")
    seg_x2, search, selector, shift = struct.unpack(">4H", sub[6:14])
    segs = seg_x2 // 2
    power = 1
    while power * 2 <= segs:
        power *= 2
    check((search, selector, shift) == (2 * power, power.bit_length() - 1, seg_x2 - 2 * power),
          "cmap search fields %d %d %d for %d segments" % (search, selector, shift, segs))
    ends = struct.unpack(">%dH" % segs, sub[14:14 + seg_x2])
    starts = struct.unpack(">%dH" % segs, sub[16 + seg_x2:16 + 2 * seg_x2])
    deltas = struct.unpack(">%dH" % segs, sub[16 + 2 * seg_x2:16 + 3 * seg_x2])
    ranges = struct.unpack(">%dH" % segs, sub[16 + 3 * seg_x2:16 + 4 * seg_x2])
    # The subtable's length covers its header, its four arrays and, when a segment looks its
    # glyphs up there, the glyph array after them; with none, exactly the first.
    arrays_end = 16 + 4 * seg_x2
    if all(r == 0 for r in ranges):
        check(length == arrays_end, "the format 4 subtable says %d bytes, not %d" % (length, arrays_end))
    else:
        check(length >= arrays_end, "the format 4 subtable says %d bytes, fewer than its arrays' %d"
              % (length, arrays_end))
    check(all(a < b for a, b in zip(ends, ends[1:])), "cmap end codes are not in rising order")
    check(all(s <= e for s, e in zip(starts, ends)), "a cmap segment starts after its end")
    check(ends and ends[-1] == 0xFFFF, "the last cmap segment does not end at 0xFFFF")
    for code_point, glyph in glyph_of.items():
        low, high = 0, segs
        while low < high:  # the first segment whose end is at or past the character
            middle = (low + high) // 2
            if ends[middle] < code_point:
                low = middle + 1
            else:
                high = middle
        found = 0
        if low < segs and starts[low] <= code_point and ranges[low] == 0:
            found = (code_point + deltas[low]) & 0xFFFF
        check(found == glyph, "U+%04X found by searching the segments: glyph %d, not %d"
              % (code_point, found, glyph))


def main():
    logging.getLogger("fontTools").addHandler(Warnings(logging.WARNING))
    logging.getLogger("fontTools").propagate = False
    family, expected = read_expected(sys.argv[2])
    data = font_bytes(sys.argv[1])
    try:
        font = TTFont(io.BytesIO(data), checkChecksums=2)  # a table's wrong checksum raises
        for tag in sorted(font.reader.keys()):
            font[tag]  # every table parsed
        font["glyf"].ensureDecompiled()
    except Exception as e:  # fontTools' own words for what it cannot read
        print("fontTools cannot read the font: %s: %s" % (type(e).__name__, e))
        return 1
    check_file(data, font)

    order = font.getGlyphOrder()
    glyph_set = font.getGlyphSet()
    glyf, hmtx = font["glyf"], font["hmtx"]
    check(len(order) == len(expected) + 1, "%d glyphs for %d characters" % (len(order), len(expected)))
    check(order[0] == ".notdef" and glyf[order[0]].numberOfContours == 0, "glyph 0 is not an empty .notdef")

    head = font["head"]
    check(head.unitsPerEm == UNITS_PER_EM, "units per em %d" % head.unitsPerEm)
    check(head.magicNumber == 0x5F0F3CF5, "head's magic number")
    hhea = font["hhea"]
    check((hhea.ascent, hhea.descent, hhea.lineGap) == (ASCENDER, DESCENDER, 0),
          "hhea's ascender, descender, line gap: %d %d %d" % (hhea.ascent, hhea.descent, hhea.lineGap))
    check(hhea.numberOfHMetrics == len(order), "hhea's number of metrics %d" % hhea.numberOfHMetrics)
    check(font["maxp"].numGlyphs == len(order), "maxp's number of glyphs %d" % font["maxp"].numGlyphs)
    check(font["post"].isFixedPitch != 0, "post does not say fixed pitch")
    check(font["name"].getDebugName(1) == family, "family %r" % font["name"].getDebugName(1))

    # Every glyph: its advance and side bearing, its bounds as stored and as fontTools finds them
    # from the outline, and its outline drawn.
    union = None
    for name in order:
        advance, lsb = hmtx[name]
        glyph = glyf[name]
        check(advance == ADVANCE, "%s: advance %d" % (name, advance))
        pen = ControlBoundsPen(glyph_set)
        glyph_set[name].draw(pen)
        if pen.bounds is None:
            check(glyph.numberOfContours == 0, "%s: contours without bounds" % name)
            check(lsb == 0, "%s: left side bearing %d without ink" % (name, lsb))
            continue
        stored = (glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax)
        check(stored == tuple(pen.bounds), "%s: bounds %s stored, %s drawn" % (name, stored, tuple(pen.bounds)))
        check(lsb == glyph.xMin, "%s: left side bearing %d, x min %d" % (name, lsb, glyph.xMin))
        box = tuple(pen.bounds)
        union = box if union is None else (min(union[0], box[0]), min(union[1], box[1]),
                                           max(union[2], box[2]), max(union[3], box[3]))
    union = union or (0, 0, 0, 0)
    check((head.xMin, head.yMin, head.xMax, head.yMax) == union,
          "head's bounds %s, the glyphs' %s" % ((head.xMin, head.yMin, head.xMax, head.yMax), union))

    # What fontTools computes from the outlines and metrics, against what the tables say.
    for tag, fields, recalc in (
            ("maxp", ("maxPoints", "maxContours", "maxCompositePoints", "maxCompositeContours",
                      "maxComponentElements", "maxComponentDepth"), lambda t: t.recalc(font)),
            ("hhea", ("advanceWidthMax", "minLeftSideBearing", "minRightSideBearing", "xMaxExtent"),
             lambda t: t.recalc(font))):
        table = copy.copy(font[tag])
        recalc(table)
        for field in fields:
            check(getattr(table, field) == getattr(font[tag], field),
                  "%s.%s is %s, the glyphs give %s" % (tag, field, getattr(font[tag], field), getattr(table, field)))
    os2 = font["OS/2"]
    check(os2.xAvgCharWidth == ADVANCE, "OS/2 average width %d" % os2.xAvgCharWidth)
    check((os2.usFirstCharIndex, os2.usLastCharIndex) == (min(expected), max(expected)),
          "OS/2 first and last characters %04X %04X" % (os2.usFirstCharIndex, os2.usLastCharIndex))

    # The characters: the Windows Unicode subtable maps exactly the glyphs' code points, each to the
    # glyph that draws its ink.
    subtable = font["cmap"].getcmap(3, 1)
    if check(subtable is not None, "cmap has no subtable for Windows Unicode"):
        check(set(subtable.cmap) == set(expected), "cmap maps %s" % sorted("%04X" % c for c in subtable.cmap))
        check(len(set(subtable.cmap.values())) == len(subtable.cmap), "cmap maps two characters to one glyph")
        for code_point, rows in sorted(expected.items()):
            name = subtable.cmap.get(code_point)
            if not check(name is not None, "U+%04X is not mapped" % code_point):
                continue
            drawn = drawn_rows(glyph_set, name)
            check(drawn == rows, "U+%04X: glyph %s draws %s, not %s" % (code_point, name, drawn, rows))
            area = AreaPen(glyph_set)
            glyph_set[name].draw(area)
            ink = sum(bin(r).count("1") for r in rows) * PIXEL * PIXEL
            check(area.value == -ink, "U+%04X: the outline's area is %s, the ink's %d (clockwise, no overlaps)"
                  % (code_point, area.value, ink))
            box = ink_box(rows)
            if box is not None:
                glyph = glyf[name]
                check((glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax) == box,
                      "U+%04X: bounds %s, the ink's %s" % (code_point, (glyph.xMin, glyph.yMin, glyph.xMax,
                                                                       glyph.yMax), box))
        check_cmap_search(font.reader["cmap"],
                          {c: font.getGlyphID(n) for c, n in subtable.cmap.items()})

    for p in problems:
        print(p)
    if problems:
        return 1
    print("checked %d glyphs" % len(expected))
    return 0


if __name__ == "__main__":
    sys.exit(main())
