// The table page ("ascii.html"): one borderless table, a row per grid row and a table cell per
// matched cell, each showing its glyph as a bold character in the ink colour. Under the mean and
// best ground models each table cell also gets the cell's second colour as its background.
//
//   <HTML><HEAD><TITLE>BLOCKWEAVE</TITLE>
//   <META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=x-cp866" >
//   </HEAD><BODY>
//   <table border="0" cellpadding="0" cellspacing="0">
//   <tr>                                          for each row, the last one possibly partial
//     <td style="COLOR: #rrggbb;"><b>&#N;</b></td>                        black ground, a cell
//     <td style="COLOR: #000000;"><b></b></td>                            ... whose ink is black
//     <td style="BACKGROUND-COLOR: #rrggbb; COLOR: #rrggbb;"><b>&#N;</b></td>   other grounds
//   </tr>
//   </TABLE>
//   </BODY></HTML>
//
// N is the glyph's Unicode code point in decimal; every line ends with "\n". The colours carry
// their number sign: without it a browser (which reads this page, having no doctype, in quirks
// mode) drops colours such as 160e08 that read as a number with an exponent.
#pragma once

#include "cell.h"
#include "grid.h"

#include <string>
#include <vector>

namespace blockweave {

// The whole page for `cells`, in reading order, `columns` to a row.
std::string table_page(const std::vector<cell_result>& cells, ground_model ground, int columns = grid_columns);

}  // namespace blockweave
