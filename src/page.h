// The page "ascii.html": one borderless table, a row per grid row and a table cell per matched
// cell, each showing its glyph as a bold character in the ink mean's colour. Under the mean
// ground model each table cell also gets the cell mean as its background.
#pragma once

#include "cell.h"

#include <ostream>

namespace blockweave {

// Code page 437 code → Unicode code point for the codes 176..223; 0 for every other code.
int glyph_to_unicode(int code);

void write_page_head(std::ostream& out);
void begin_page_row(std::ostream& out);
void write_page_cell(std::ostream& out, const cell_result& result, ground_model ground);
void end_page_row(std::ostream& out);
void write_page_tail(std::ostream& out);

}  // namespace blockweave
