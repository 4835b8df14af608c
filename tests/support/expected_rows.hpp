// Expected screens as rows of text, shared by the suites: the texts every run writes,
// written out here literally so that a change in the program's own texts shows.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

namespace veskor::testing {

using Rows = std::vector<std::string>;

// Row n of a screen's rows, counted from 1 as the screen counts its rows.
inline std::string& RowAt(Rows& rows, int n) {
  return rows.at(static_cast<size_t>(n - 1));
}
inline const std::string& RowAt(const Rows& rows, int n) {
  return rows.at(static_cast<size_t>(n - 1));
}

Rows operator+(Rows a, const Rows& b);
Rows Concat(std::initializer_list<Rows> parts);

// What the screen shows after a run wrote these rows from the top: the last 25 of them
// once earlier ones scrolled away, or all of them padded with blank rows; trailing
// blanks dropped, as TrimmedRows gives them.
Rows Screenful(const Rows& written);

// The text a run without a terminal writes to standard error for these rows: the rows
// up to the last one with text, each ended by a line feed.
std::string AsWritten(Rows rows);

// The banner's three rows and the usage block's eight (the rows after the line end that
// starts the block). Inline, so that they are ready before any test table built from
// them at start-up.
inline const Rows Banner = {
    "VESKOR     The Handy Dandy utility for configuring an IPX driver.     ver 1.2",
    "Copyright (C) 1991-2026 The VESKOR authors.",
    "",
};

inline const Rows Usage = {
    "Usage: VESKOR [path][filename[.COM]] [choice]",
    "",
    "Ex: VESKOR a:\\IPX 5",
    "",
    "Note: If you don't specify a filename then IPX.COM will be used.",
    "      If you don't specify a choice then you will be prompted for it.",
    "      The new IPX driver will be saved under the same name as when loaded.",
    "",
};

}  // namespace veskor::testing
