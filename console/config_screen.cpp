#include "console/config_screen.hpp"

#include "console/banner.hpp"
#include "console/list_layout.hpp"
#include "platform/keys.hpp"

namespace veskor {

namespace {

using namespace list_layout;

// Code page 437 box-drawing characters of the frame.
constexpr uint8_t TopLeft = 201;      // ╔
constexpr uint8_t TopRight = 187;     // ╗
constexpr uint8_t BottomLeft = 200;   // ╚
constexpr uint8_t BottomRight = 188;  // ╝
constexpr uint8_t Double = 205;       // ═
constexpr uint8_t Vertical = 186;     // ║
constexpr uint8_t TeeDown = 209;      // ╤
constexpr uint8_t TeeUp = 207;        // ╧
constexpr uint8_t Single = 179;       // │

void WriteSpaces(Console& console, int count) {
  for (int i = 0; i < count; ++i) console.WriteChar(' ');
}

// A frame line across the frame's width, with the tee over the divider.
void WriteFrameLine(Console& console, uint8_t left, uint8_t tee, uint8_t right) {
  // Puts the corner in column FrameLeft, provided the cursor starts in column 1. These blanks
  // overwrite the left-hand panel's columns, so the frame has to be drawn before the panel's
  // texts.
  WriteSpaces(console, FrameLeft - 1);
  console.WriteChar(left);
  for (int i = FrameLeft + 1; i < DividerColumn; ++i) console.WriteChar(Double);
  console.WriteChar(tee);
  for (int i = DividerColumn + 1; i < FrameRight; ++i) console.WriteChar(Double);
  console.WriteChar(right);
  // Works as long as the corner lies before the last screen column: a character written there
  // wraps by itself, and this line end would then skip a row.
  console.EndLine();
}

// One list row from its opening mark to its closing one: the number, the divider and the
// description, in light red between brackets where marked.
void WriteRow(Console& console, const DriverConfig& config, int16_t position, bool marked) {
  const uint8_t colour = marked ? LightRed : LightGrey;
  console.WriteChar(marked ? '[' : ' ');
  console.SetForeground(colour);
  console.WriteNumber(position, NumberWidth);
  console.SetForeground(White);
  console.WriteChar(Single);
  console.SetForeground(colour);
  console.WriteText(config.descriptions[position]);
  console.SetForeground(White);
  console.WriteChar(marked ? ']' : ' ');
}

// Line ends from the start of row `from` until the cursor is on row `to`.
void EndLinesTo(Console& console, int from, int to) {
  // The cursor must already be on row `from`, which isn't checked. From 5 to 8 gives three line
  // ends; equal rows give none.
  for (int row = from; row < to; ++row) console.EndLine();
}

}  // namespace

void ShowConfigScreen(Console& console, const DriverConfig& config, uint16_t fileSize) {
  console.ClearScreen();
  console.WriteText(Title);
  console.WriteText(ProgramVersion);
  console.EndLine();
  console.WriteLine(Copyright);
  console.EndLine();

  console.WriteText("Novell Driver Version: ");
  console.WriteText(config.novellVersion);
  console.EndLine();
  console.WriteText("Card   Driver Version: ");
  console.WriteText(config.cardVersion);
  console.EndLine();
  console.EndLine();

  console.MoveCursor({.column = 1, .row = FrameTopRow});
  WriteFrameLine(console, TopLeft, TeeDown, TopRight);
  for (int16_t k = 0; k < config.count; ++k) {
    WriteSpaces(console, FrameLeft - 1);
    console.WriteChar(Vertical);
    WriteRow(console, config, k, k == config.currentChoice);
    console.WriteChar(Vertical);
    console.EndLine();
  }
  WriteFrameLine(console, BottomLeft, TeeUp, BottomRight);

  // The panel's texts go down from row to row by line ends alone: a line end erases
  // nothing, so the list rows beside them keep their frame.
  console.MoveCursor({.column = 1, .row = FileSizeRow});
  console.WriteText("File size: ");
  console.WriteNumber(fileSize, FileSizeWidth);
  console.WriteLine(" bytes");
  EndLinesTo(console, FileSizeRow + 1, PreviousChoiceRow);
  console.WriteText("Previous choice: ");
  console.WriteNumber(config.currentChoice, NumberWidth);
  console.EndLine();
  EndLinesTo(console, PreviousChoiceRow + 1, EscHintRow);
  console.WriteLine("Press [ESC] to");
  console.WriteLine("quit without saving.");
  EndLinesTo(console, EscHintRow + 2, EnterHintRow);
  console.WriteLine("Press [ENTER] to save");
  console.WriteLine("with the new setting.");

  console.MoveCursor({.column = HintColumn, .row = HintRow});
  console.WriteText("Use the arrow keys to change the hardware configuration.");
}

void DrawConfigRow(Console& console, const DriverConfig& config, int16_t position,
                   bool highlighted) {
  console.MoveCursor({.column = OpenMarkColumn, .row = EntryRow(position)});
  WriteRow(console, config, position, highlighted);
}

Selection SelectConfig(Console& console, const DriverConfig& config, Pick& pick) {
  // With no configuration listed there is nothing to highlight or pick: only Esc leaves.
  const bool listed = config.count > 0;
  // The highlight is the pick itself, from here until Enter.
  int16_t& highlight = pick.number;
  // With 4 configurations and a stored 9, the highlight becomes 9 here and the range test below
  // turns it into 0.
  if (!pick.Within(config.count)) highlight = config.currentChoice;
  // A stored number outside the list starts the highlight on the first row.
  if (highlight < 0 || highlight >= config.count) highlight = 0;
  // Set before any key is read, so it holds after Esc too; the returned Selection tells whether
  // the pick counts.
  pick.made = true;

  for (;;) {
    // Runs again for each key, but unchanged cells are not sent to the display. After a move it
    // also brings the cursor back from the old row to the highlighted one.
    if (listed) DrawConfigRow(console, config, highlight, true);
    uint8_t code = console.NextKey();
    if (code == KeyEscape) {
      // KeyEscape is also the first code of an arrow or paging key, whose scan code follows. Only
      // when nothing is waiting behind it is it Esc alone.
      if (!console.KeyWaiting()) {
        console.MoveCursor({.column = 1, .row = HintRow});
        console.InsertLine();
        console.MoveCursor({.column = 1, .row = SaveRow});
        return Selection::Left;
      }
      code = console.NextKey();
      int16_t position = highlight;
      switch (code) {
        case ScanHome:
        case ScanPageUp:
          position = 0;
          break;
        case ScanUp:
          if (highlight > 0) position = static_cast<int16_t>(highlight - 1);
          break;
        case ScanEnd:
        case ScanPageDown:
          // With 4 configurations this is 3. An empty list gives -1, which the test of `listed`
          // below keeps from being drawn or stored.
          position = static_cast<int16_t>(config.count - 1);
          break;
        case ScanDown:
          if (highlight < config.count - 1) position = static_cast<int16_t>(highlight + 1);
          break;
        default:
          break;
      }
      if (listed && position != highlight) {
        DrawConfigRow(console, config, position, true);
        DrawConfigRow(console, config, highlight, false);
        // Updated last, because the second redraw still needs the old position.
        highlight = position;
      }
    }
    // Enter is ignored on an empty list, where the highlight of 0 names no configuration.
    if (code == KeyEnter && listed) return Selection::Chosen;
  }
}

}  // namespace veskor
