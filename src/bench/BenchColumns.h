#pragma once
// How the bench table's columns share the width of its view, so that nothing needs scrolling
// sideways: a column without any text takes no width, every other column gets what its texts
// need, and one column (the state) takes what is left over. Where the view is too narrow for that,
// the columns that may be cut (a port path in the middle, a logger's name or a sentence at its end)
// give up width down to their least, in their order; only what is still too wide then needs
// scrolling.
#include <vector>

namespace zol::bench {

struct ColumnNeed {
  bool shown = true;   // false: no row has anything in it
  int natural = 0;     // the width its widest text (or its header) needs
  int least = 0;       // the width it may be cut to (natural where it may not be cut)
  int shrinkOrder = 0; // columns that may be cut give up width in ascending order (0 first)
};

// The widths of the columns (0 for those not shown) within available pixels; rest is the index of
// the column that takes what is left over.
std::vector<int> FitColumns(const std::vector<ColumnNeed>& needs, int available, int rest);

} // namespace zol::bench
