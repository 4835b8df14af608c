// What the terminal tests share: a driver in a scratch folder, the screens the in-memory
// console gives for the same run, and the checks that a run handed the terminal back.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "driver_builder.hpp"
#include "pty_session.hpp"
#include "support/files.hpp"

namespace veskor::testing {

struct DriverFolder {
  explicit DriverFolder(const tools::DriverLayout& layout);
  // The driver as a save of choice leaves it.
  std::vector<uint8_t> SavedWith(uint8_t choice) const { return driver.SavedWith(choice); }
  std::vector<uint8_t> OnDisk() const { return ReadBytes(folder / "IPX.COM"); }

  ScratchFolder folder;
  tools::BuiltDriver driver;
};

// The screen of the in-memory console for the same driver and arguments, after keys
// (PC codes) and at the next key read or the end of the run.
Screen MemoryScreen(const std::vector<uint8_t>& driver, const std::vector<int>& keys = {},
                    const std::vector<std::string>& arguments = {}, bool breakAtFirstKey = false);

// The screen one line further up, as a terminal shows it after scrolling.
Screen ScrolledUp(const Screen& screen);

// How a run draws the glyphs: as UTF-8, or (a locale that is not UTF-8) as ASCII with the
// frame in the VT100 line-drawing set.
enum class Glyphs { Utf8, Ascii };

// The screen row on the terminal's first row: a terminal with fewer than 25 rows shows the
// bottom ones.
int FirstShownRow(const PtySession& session);

// Differences between the terminal and the screen, in glyphs and colours, over the part
// of it that the terminal shows; colours are compared on the terminal's rows up to
// colourRows only. Empty when they agree.
std::string ScreenDifferences(const PtySession& session, const Screen& screen,
                              int colourRows = ScreenRows, Glyphs glyphs = Glyphs::Utf8);

// The configuration number whose list row carries the highlight's "[", or -1.
int Highlighted(const PtySession& session, int count);

// Raw mode as the program sets it: no echo, no line editing.
bool InRawMode(const PtySession& session);

// A run has ended: attributes reset, cursor shown, the modes as before, no alternate
// screen, nothing on standard output.
void ExpectHandedBack(PtySession& session);

// The wait status of a normal end with code.
bool EndedWith(const std::optional<int>& status, int code);

}  // namespace veskor::testing
