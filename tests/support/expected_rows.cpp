/*
 * Joins lists of rows and shapes them into either the fixed-height screen or the plain text of a
 * run without a terminal.
 */
#include "support/expected_rows.hpp"

#include "platform/services.hpp"

namespace veskor::testing {

Rows operator+(Rows a, const Rows& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Rows Concat(std::initializer_list<Rows> parts) {
  Rows all;
  for (const Rows& part : parts) all = all + part;
  return all;
}

Rows Screenful(const Rows& written) {
  Rows rows;
  // With 30 rows written, first is 5 and the last 25 stay; with 10 it is 0 and 15 blank rows
  // follow.
  const size_t first = written.size() > ScreenRows ? written.size() - ScreenRows : 0;
  rows.assign(written.begin() + static_cast<long>(first), written.end());
  while (rows.size() < ScreenRows) rows.push_back("");
  for (std::string& row : rows) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
  }
  return rows;
}

std::string AsWritten(Rows rows) {
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

}  // namespace veskor::testing
