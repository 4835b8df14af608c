// Where the configuration screen puts its parts. Every position of the list, its frame,
// the left-hand panel, the hint and the save rows below is derived from these values.
// Screen positions count columns and rows from 1 at the top left, as the console does.
//
// Each value is a plain number on its own line, so that a build step can read it; the
// checks below hold the values together. The page asks the core which configuration a
// screen row shows (veskor_list_entry_at_row in main/web.cpp) instead of reading the
// layout back off the screen.
#pragma once

#include <stdint.h>

#include "driver/config_block.hpp"
#include "driver/driver_layout.hpp"
#include "platform/services.hpp"

namespace veskor::list_layout {

// The frame: its top line on FrameTopRow, one list row per configuration below it, then
// its bottom line. It spans FrameWidth columns from FrameLeft; the screen's last column
// stays blank.
inline constexpr uint8_t FrameLeft = 23;
inline constexpr uint8_t FrameWidth = 57;
inline constexpr uint8_t FrameTopRow = 7;
inline constexpr uint8_t FirstListRow = 8;  // configuration k on row FirstListRow + k
inline constexpr uint8_t MaxListRows = 16;

// The parts of a list row, left to right: the frame's side, the mark "[", the number,
// the divider (a tee in the frame's lines), the description, the mark "]", the side.
inline constexpr uint8_t OpenMarkColumn = 24;
inline constexpr uint8_t NumberColumn = 25;
inline constexpr uint8_t NumberWidth = 2;
inline constexpr uint8_t DividerColumn = 27;
inline constexpr uint8_t TextColumn = 28;
inline constexpr uint8_t TextWidth = 50;
inline constexpr uint8_t CloseMarkColumn = 78;
inline constexpr uint8_t FrameRight = 79;

// The left-hand panel's texts share rows with the list and end before the frame.
inline constexpr uint8_t PanelWidth = 22;
inline constexpr uint8_t FileSizeRow = 8;
inline constexpr uint8_t FileSizeWidth = 5;
inline constexpr uint8_t PreviousChoiceRow = 10;
inline constexpr uint8_t EscHintRow = 17;    // and the line below it
inline constexpr uint8_t EnterHintRow = 21;  // and the line below it

// The hint line at the bottom.
inline constexpr uint8_t HintColumn = 13;
inline constexpr uint8_t HintRow = 25;

// The rows the end of a run writes over the screen: the file's name, then the save's
// progress; leaving the list without saving ends the run with the cursor on SaveRow.
inline constexpr uint8_t FileRow = 23;
inline constexpr uint8_t SaveRow = 24;

static_assert(PanelWidth == FrameLeft - 1, "the panel ends just before the frame");
static_assert(OpenMarkColumn == FrameLeft + 1 && NumberColumn == OpenMarkColumn + 1);
static_assert(DividerColumn == NumberColumn + NumberWidth && TextColumn == DividerColumn + 1);
static_assert(CloseMarkColumn == TextColumn + TextWidth && FrameRight == CloseMarkColumn + 1);
static_assert(FrameRight == FrameLeft + FrameWidth - 1 && FrameRight < ScreenColumns);
static_assert(TextWidth == layout::DescriptionLength, "a description fills its column");
static_assert(MaxListRows == MaxConfigs && FirstListRow == FrameTopRow + 1);
static_assert(FirstListRow + MaxListRows < HintRow, "a full list's bottom line is above the hint");
static_assert(SaveRow == FileRow + 1 && HintRow == ScreenRows);

// The screen row of configuration k's list row.
constexpr uint8_t EntryRow(int16_t k) {
  return static_cast<uint8_t>(FirstListRow + k);
}

}  // namespace veskor::list_layout
