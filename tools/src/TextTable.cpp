/*
 * Lays out rows in two passes: the first finds each column's width and whether it is numeric, the
 * second pads and joins the cells. Rows may differ in length.
 */
#include "TextTable.h"

#include <algorithm>

namespace atlasmind::tools {

namespace {

bool isInteger(const std::string& s)
{
  std::size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
  if (i == s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

} // namespace

std::string table(const std::vector<std::vector<std::string>>& rows)
{
  std::vector<std::size_t> width;
  std::vector<bool> numeric;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      if (width.size() <= i) width.push_back(0), numeric.push_back(true);
      width[i] = std::max(width[i], rows[r][i].size());
      // Row 0 is the header and does not count, so "POP" over integers stays right-aligned; one
      // "-" below makes the column left-aligned.
      if (r > 0 && !isInteger(rows[r][i])) numeric[i] = false;
    }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string pad(width[i] - row[i].size(), ' ');
      // With a header alone, no cell has tested the flag, so it aligns left.
      if (numeric[i] && rows.size() > 1)
        line += "  " + pad + row[i];
      else
        line += "  " + row[i] + (i + 1 < row.size() ? pad : "");
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

} // namespace atlasmind::tools
