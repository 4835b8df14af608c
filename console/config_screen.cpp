#include "console/config_screen.hpp"

#include "console/banner.hpp"
#include "platform/keys.hpp"

namespace veskor {

namespace {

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

// A frame line from column 23 to 79, with the tee over the number column's edge.
void WriteFrameLine(Console& console, uint8_t left, uint8_t tee, uint8_t right) {
  for (int i = 0; i < 22; ++i) console.WriteChar(' ');
  console.WriteChar(left);
  for (int i = 0; i < 3; ++i) console.WriteChar(Double);
  console.WriteChar(tee);
  for (int i = 0; i < 51; ++i) console.WriteChar(Double);
  console.WriteChar(right);
  console.EndLine();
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

  console.MoveCursor(1, 7);
  WriteFrameLine(console, TopLeft, TeeDown, TopRight);
  for (int16_t k = 0; k < config.count; ++k) {
    const bool stored = k == config.currentChoice;
    const uint8_t colour = stored ? LightRed : LightGrey;
    for (int i = 0; i < 22; ++i) console.WriteChar(' ');
    console.WriteChar(Vertical);
    console.WriteChar(stored ? '[' : ' ');
    console.SetForeground(colour);
    console.WriteNumber(k, 2);
    console.SetForeground(White);
    console.WriteChar(Single);
    console.SetForeground(colour);
    console.WriteText(config.descriptions[k]);
    console.SetForeground(White);
    console.WriteChar(stored ? ']' : ' ');
    console.WriteChar(Vertical);
    console.EndLine();
  }
  WriteFrameLine(console, BottomLeft, TeeUp, BottomRight);

  console.MoveCursor(1, 8);
  console.WriteText("File size: ");
  console.WriteNumber(fileSize, 5);
  console.WriteLine(" bytes");
  console.EndLine();
  console.WriteText("Previous choice: ");
  console.WriteNumber(config.currentChoice, 2);
  console.EndLine();
  for (int i = 0; i < 6; ++i) console.EndLine();
  console.WriteLine("Press [ESC] to");
  console.WriteLine("quit without saving.");
  console.EndLine();
  console.EndLine();
  console.WriteLine("Press [ENTER] to save");
  console.WriteLine("with the new setting.");

  console.MoveCursor(13, 25);
  console.WriteText("Use the arrow keys to change the hardware configuration.");
}

void DrawConfigRow(Console& console, const DriverConfig& config, int16_t position,
                   bool highlighted) {
  const uint8_t colour = highlighted ? LightRed : LightGrey;
  console.MoveCursor(24, static_cast<uint8_t>(position + 8));
  console.WriteChar(highlighted ? '[' : ' ');
  console.SetForeground(colour);
  console.WriteNumber(position, 2);
  console.SetForeground(White);
  console.WriteChar(Single);
  console.SetForeground(colour);
  console.WriteText(config.descriptions[position]);
  console.SetForeground(White);
  console.WriteChar(highlighted ? ']' : ' ');
}

Selection SelectConfig(Console& console, DriverConfig& config) {
  // With no configuration listed there is nothing to highlight or pick: only Esc leaves.
  const bool listed = config.count > 0;
  if (config.choice < 0 || config.choice >= config.count) config.choice = config.currentChoice;
  // A stored number outside the list starts the highlight on the first row.
  if (config.choice < 0 || config.choice >= config.count) config.choice = 0;

  for (;;) {
    if (listed) DrawConfigRow(console, config, config.choice, true);
    uint8_t code = console.NextKey();
    if (code == KeyEscape) {
      if (!console.KeyWaiting()) {
        console.MoveCursor(1, 25);
        console.InsertLine();
        console.MoveCursor(1, 24);
        return Selection::Left;
      }
      code = console.NextKey();
      int16_t position = config.choice;
      switch (code) {
        case ScanHome:
        case ScanPageUp:
          position = 0;
          break;
        case ScanUp:
          if (config.choice > 0) position = static_cast<int16_t>(config.choice - 1);
          break;
        case ScanEnd:
        case ScanPageDown:
          position = static_cast<int16_t>(config.count - 1);
          break;
        case ScanDown:
          if (config.choice < config.count - 1) position = static_cast<int16_t>(config.choice + 1);
          break;
        default:
          break;
      }
      if (listed && position != config.choice) {
        DrawConfigRow(console, config, position, true);
        DrawConfigRow(console, config, config.choice, false);
        config.choice = position;
      }
    }
    if (code == KeyEnter && listed) return Selection::Chosen;
  }
}

}  // namespace veskor
