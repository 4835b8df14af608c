#include "driver_check.hpp"

#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "app/program.hpp"
#include "console/config_screen.hpp"
#include "driver/config_block.hpp"
#include "driver/marker_search.hpp"
#include "support/keys.hpp"
#include "support/text_string.hpp"

namespace veskor::fuzzing {

namespace {

namespace keys = testing::keys;

using testing::AsString;

// Ends a check at the first broken expectation.
struct Broken {
  std::string what;
};

[[noreturn]] void Fail(const std::string& what) {
  throw Broken{what};
}

std::string Num(int64_t value) {
  return std::to_string(value);
}

// Nothing here breaks a run, so nothing may end the process from within the core.
class EndingProcess final : public Process {
 public:
  [[noreturn]] void Exit(uint8_t code) override {
    throw Broken{"the process was ended from within the run, with exit code " + Num(code)};
  }
};

// Fails the check if anything is put or placed off the 80x25 screen.
class CheckingDisplay final : public Display {
 public:
  void PutCell(ScreenPosition at, Cell) override { Check(at, "a cell"); }
  void PlaceCursor(ScreenPosition at) override { Check(at, "the cursor"); }
  void ShowCursor(bool) override {}
  void Beep() override {}
  void Flush() override {}

 private:
  static void Check(ScreenPosition at, const char* what) {
    if (!(at.row >= 1 && at.row <= ScreenRows && at.column >= 1 && at.column <= ScreenColumns))
      Fail(std::string(what) + " put off the screen at row " + Num(at.row) + ", column " +
           Num(at.column));
  }
};

// Plays a fixed list of keys; once it is used up, every further key is a lone Esc, so a
// selection loop always comes to an end.
class ScriptKeyboard final : public Keyboard {
 public:
  explicit ScriptKeyboard(std::vector<uint8_t> keys) : keys_(std::move(keys)) {}
  bool KeyWaiting() override { return next_ < keys_.size(); }
  int16_t NextKey() override { return next_ < keys_.size() ? keys_[next_++] : 27; }
  bool BreakPending() override { return false; }
  void AcknowledgeBreak() override {}

 private:
  std::vector<uint8_t> keys_;
  size_t next_ = 0;
};

struct CheckConsole {
  explicit CheckConsole(std::vector<uint8_t> keys = {}) : keyboard(std::move(keys)) {}
  CheckingDisplay display;
  ScriptKeyboard keyboard;
  EndingProcess process;
  Console console{display, keyboard, process};
};

// The driver file itself, served whole: the read hands out at most what was asked for.
class OneFile final : public FileServices {
 public:
  OneFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  FileHandle OpenReadWrite(const FileName&) override { return 5; }
  FileHandle OpenForSave(const FileName&) override {
    created = true;
    return 6;
  }
  uint16_t Read(FileHandle, ImageBytes& into, uint16_t count) override {
    const size_t n = size_ < count ? size_ : count;
    if (n > 0) memcpy(into.Data(), data_, n);
    read = n;
    return static_cast<uint16_t>(n);
  }
  uint16_t Write(FileHandle, const ImageBytes& from, uint16_t count) override {
    written.assign(from.Data(), from.Data() + count);
    ++writes;
    return count;
  }
  void Close(FileHandle) override {}

  bool created = false;
  int writes = 0;
  size_t read = 0;
  std::vector<uint8_t> written;

 private:
  const uint8_t* data_;
  size_t size_;
};

// What lies in the image beyond the loaded bytes: every marker the program looks for,
// so that anything read from there instead of from the file shows in the results.
constexpr char PoisonPattern[] = "NetWareDriverLAN WS  \x01\x10NetWare D-Link VeRsIoN=(v)";
constexpr size_t PoisonPatternLength = sizeof PoisonPattern - 1;

// The poison of every image offset, made once.
const uint8_t* PoisonBytes() {
  static uint8_t bytes[MaxDriverSize];
  static bool made = false;
  if (!made) {
    for (size_t i = 0; i < MaxDriverSize; ++i)
      bytes[i] = static_cast<uint8_t>(PoisonPattern[i % PoisonPatternLength]);
    made = true;
  }
  return bytes;
}

void Poison(ImageBytes& bytes, size_t from, size_t to) {
  if (to > from) memcpy(bytes.Data() + from, PoisonBytes() + from, to - from);
}

// The loaded bytes as the file gave them, then poison up to the capacity.
bool ImageIntact(const ImageBytes& bytes, const uint8_t* data, size_t loaded) {
  if (loaded > 0 && memcmp(bytes.Data(), data, loaded) != 0) return false;
  return memcmp(bytes.Data() + loaded, PoisonBytes() + loaded, MaxDriverSize - loaded) == 0;
}

std::string ScreenText(const Console& console) {
  std::string s;
  for (const auto& row : console.Model().cells) {
    for (const Cell& cell : row) s.push_back(static_cast<char>(cell.character));
    s.push_back('\n');
  }
  return s;
}

bool ScreenHas(const Console& console, const char* text) {
  return ScreenText(console).find(text) != std::string::npos;
}

// A plain model of what the search and the read must find, written from the driver's
// layout without regard to how the program does it.
class Model {
 public:
  Model(const uint8_t* data, size_t loaded) : data_(data), loaded_(loaded) {}

  uint8_t At(int64_t position) const {
    return position >= 1 && position <= static_cast<int64_t>(loaded_) ? data_[position - 1] : 0;
  }
  bool Matches(int64_t position, const char* marker) const {
    const int64_t length = static_cast<int64_t>(strlen(marker));
    if (position < 1 || position + length - 1 > static_cast<int64_t>(loaded_)) return false;
    return memcmp(data_ + position - 1, marker, static_cast<size_t>(length)) == 0;
  }
  int64_t First(int64_t from, const char* marker) const {
    for (int64_t p = from; p <= static_cast<int64_t>(loaded_); ++p) {
      if (At(p) == static_cast<uint8_t>(marker[0]) && Matches(p, marker)) return p;
    }
    return 0;
  }
  // The text from position up to the first 0 byte or the end of the loaded bytes; end
  // receives the position after it.
  std::string Terminated(int64_t position, size_t bound, int64_t& end) const {
    std::string s;
    while (position <= static_cast<int64_t>(loaded_) && At(position) != 0) {
      if (s.size() < bound) s.push_back(static_cast<char>(At(position)));
      ++position;
    }
    end = position;
    return s;
  }

 private:
  const uint8_t* data_;
  size_t loaded_;
};

// Keys for the selection loop, one for each of the last six bytes of the file, then
// Enter; once they are used up the keyboard gives Esc.
std::vector<uint8_t> KeysFrom(const uint8_t* data, size_t loaded) {
  static const uint8_t ScanCodes[] = {keys::Up,  keys::Down, keys::Home,
                                      keys::End, keys::PgUp, keys::PgDn};
  std::vector<uint8_t> keys;
  for (size_t i = loaded > 6 ? loaded - 6 : 0; i < loaded; ++i) {
    const uint8_t b = data[i];
    const uint8_t kind = b % 10;
    if (kind < 6) {
      keys.insert(keys.end(), {keys::Esc, ScanCodes[kind]});
    } else if (kind == 6) {
      keys.insert(keys.end(), {keys::Esc, b});  // any other extended key
    } else if (kind == 7) {
      keys.push_back(b == keys::Esc || b == keys::Enter ? 'x' : b);  // an ordinary key
    } else if (kind == 8) {
      keys.push_back(keys::Enter);
    }
  }
  keys.push_back(keys::Enter);
  return keys;
}

void CheckSearchAndRead(const uint8_t* data, size_t loaded, DriverImage& image) {
  const Model model(data, loaded);
  const int64_t sigRef = model.First(1, "NetWareDriverLAN WS  ");
  int64_t cardRef = 0;
  int64_t cardLength = 7;
  if (sigRef != 0) {
    cardRef = model.First(sigRef + 21, "D-Link ");
    if (cardRef == 0) {
      cardRef = model.First(sigRef + 21, "NetWare ");
      cardLength = 8;
    }
  }

  const Markers markers = FindMarkers(image);
  const int64_t sig = markers.signaturePos;
  const int64_t card = markers.cardPos;
  if (sigRef == 0 || cardRef == 0) {
    if (markers.Found())
      Fail("a driver without both markers was accepted at " + Num(sig) + "/" + Num(card));
    return;
  }
  if (!markers.Found()) Fail("a driver with both markers was refused");
  if (!(sig == sigRef && card == cardRef))
    Fail("markers at " + Num(sig) + "/" + Num(card) + ", expected " + Num(sigRef) + "/" +
         Num(cardRef));
  if (!(sig >= 1 && sig + 20 <= static_cast<int64_t>(loaded))) Fail("signature outside the bytes");
  if (!(card >= sig + 21 && card + cardLength - 1 <= static_cast<int64_t>(loaded)))
    Fail("card marker outside the bytes after the signature");

  // The configuration read, against the model.
  static DriverConfig config;
  config = DriverConfig{};
  ReadDriverConfig(image, markers.signaturePos, markers.cardPos, config);
  if (!(config.currentChoice == model.At(sig + 54)))
    Fail("current choice " + Num(config.currentChoice));
  const int storedCount = model.At(sig + 55);
  const int count = storedCount > MaxConfigs ? MaxConfigs : storedCount;
  if (config.count != count) Fail("count " + Num(config.count) + ", stored " + Num(storedCount));

  std::string novell;
  for (int64_t p = 1; p + 17 <= static_cast<int64_t>(loaded); ++p) {
    if (!model.Matches(p, "VeRsIoN=")) continue;
    for (int64_t at = p + 8; at <= static_cast<int64_t>(loaded) && novell.size() < 40; ++at) {
      novell.push_back(static_cast<char>(model.At(at)));
      if (model.At(at) == ')') break;
    }
    break;
  }
  if (!(config.novellVersion.Length() <= 40)) Fail("Novell version text over its bound");
  if (!(AsString(config.novellVersion) == novell)) Fail("Novell version text differs");

  int64_t end = 0;
  const std::string cardText = model.Terminated(card, 80, end);
  if (!(config.cardVersion.Length() <= 80)) Fail("card version text over its bound");
  if (!(AsString(config.cardVersion) == cardText)) Fail("card version text differs");
  int64_t scan = end + 30;
  for (int k = 0; k < MaxConfigs; ++k) {
    const std::string got = AsString(config.descriptions[k]);
    if (k >= count) {
      if (!got.empty()) Fail("description " + Num(k) + " filled beyond the count");
      continue;
    }
    std::string want = model.Terminated(scan, 50, end);
    if (want.empty()) want = "Driver Configurable by Jumpers Utility";
    want.resize(50, ' ');
    if (got != want) Fail("description " + Num(k) + " differs");
    scan = end + 29;
  }

  // The configuration screen keeps its frame: no text runs into it or past it. Codes 7,
  // 8, 10 and 13 in a description act on the cursor as the console defines them, so a
  // list holding them is only drawn, not measured.
  bool plainList = true;
  for (int k = 0; k < count; ++k) {
    for (uint16_t i = 0; i < 50; ++i) {
      const uint8_t c = config.descriptions[k].At(i);
      if (c == 7 || c == 8 || c == 10 || c == 13) plainList = false;
    }
  }
  CheckConsole screen(KeysFrom(data, loaded));
  ShowConfigScreen(screen.console, config, image.size);
  const auto frameIntact = [&](const char* when) {
    if (!plainList) return;
    const Screen& shown = screen.console.Model();
    const auto glyph = [&](int column, int row) {
      return shown.At({.column = static_cast<uint8_t>(column), .row = static_cast<uint8_t>(row)})
          .character;
    };
    const std::string at = std::string(" ") + when;
    if (!(glyph(23, 7) == 201 && glyph(79, 7) == 187)) Fail("frame top" + at);
    for (int k = 0; k < count; ++k) {
      if (!(glyph(23, 8 + k) == 186 && glyph(79, 8 + k) == 186))
        Fail("frame broken on the row of configuration " + Num(k) + at);
    }
    if (!(glyph(23, 8 + count) == 200 && glyph(79, 8 + count) == 188)) Fail("frame bottom" + at);
  };
  frameIntact("when drawn");
  if (plainList) {
    const Screen& shown = screen.console.Model();
    for (int k = 0; k < count; ++k) {
      const ScreenPosition mark{.column = 24, .row = static_cast<uint8_t>(8 + k)};
      if (!((shown.At(mark).character == '[') == (k == config.currentChoice)))
        Fail("stored configuration marked wrongly on row " + Num(k));
    }
  }

  // Every possible choice, and some that are not, stored at the found signature: only
  // the choice byte may change, only within the loaded bytes, and only to the choice.
  const int64_t choicePos = sig + 54;
  const bool inside = choicePos <= static_cast<int64_t>(loaded);
  const uint8_t before = image.At(static_cast<int32_t>(choicePos));
  static const int16_t Outside[] = {-32768, -256, -2, -1, 256, 257, 1000, 32767};
  const auto store = [&](int16_t choice) {
    const bool valid = choice >= 0 && choice <= 255;
    const bool stored = StoreChoice(image, markers.signaturePos, choice);
    if (!(stored == (valid && inside))) Fail("store of " + Num(choice) + " gave " + Num(stored));
    if (image.size != loaded) Fail("a store changed the size");
    if (stored) {
      if (!(image.bytes.Get(static_cast<uint16_t>(choicePos - 1)) == choice))
        Fail("the choice byte does not hold " + Num(choice));
      image.Put(static_cast<int32_t>(choicePos), before);
    }
  };
  for (int16_t choice : Outside) store(choice);
  for (int16_t choice = 0; choice <= 255; ++choice) store(choice);
  // Stores at signature positions the search can never give must stay inside as well.
  static const int64_t Signatures[] = {0, 1, 61385, 61386, 65535};
  for (int64_t at : Signatures) {
    const int64_t pos = at + 54;
    const uint8_t was = image.At(static_cast<int32_t>(pos));
    const bool stored = StoreChoice(image, static_cast<uint16_t>(at), 0x5A);
    if (!(stored == (pos >= 1 && pos <= static_cast<int64_t>(loaded))))
      Fail("store at signature " + Num(at) + " gave " + Num(stored));
    if (stored) image.Put(static_cast<int32_t>(pos), was);
  }

  // The selection loop on that list, driven by the last bytes of the file.
  // A first byte below 128 is a pick the loop starts from, within the list or not.
  Pick pick;
  if (data[0] < 128) pick = Pick{.made = true, .number = data[0]};
  const bool picked = SelectConfig(screen.console, config, pick) == Selection::Chosen;
  if (picked) {
    if (!(pick.made && pick.number < count)) Fail("picked " + Num(pick.number));
  }
  frameIntact("after the selection");
}

void CheckWholeRun(const uint8_t* data, size_t size) {
  static RunObjects run;
  static bool poisoned = false;
  if (!poisoned) {
    Poison(run.image.bytes, 0, MaxDriverSize);
    poisoned = true;
  }
  const Model model(data, size < MaxDriverSize ? size : MaxDriverSize);
  const int argumentChoice = static_cast<int>(size % 17);  // 16 asks for the list
  const std::string choiceWord = Num(argumentChoice);
  const char* words[] = {"IPX.COM", choiceWord.c_str()};
  std::vector<uint8_t> keys;
  if (size > 0) keys = {keys::Esc, data[size - 1] & 1 ? keys::Down : keys::End, keys::Enter};

  CheckConsole io(std::move(keys));
  OneFile file(data, size);
  const RunEnd end = RunProgram(io.console, file, Arguments{2, words}, run);
  Poison(run.image.bytes, 0, file.read);

  const bool saved = file.writes > 0;
  if (saved != (end == RunEnd::Reconfigured)) Fail("the run's end does not match its save");
  if (size >= MaxDriverSize) {
    if (file.created || saved) Fail("a driver too large was written");
    if (!ScreenHas(io.console, "ERROR: This IPX is too large for VESKOR 1.2!!!"))
      Fail("the too-large line is missing");
    return;
  }
  const int64_t sig = model.First(1, "NetWareDriverLAN WS  ");
  const bool accepted =
      sig != 0 && (model.First(sig + 21, "D-Link ") != 0 || model.First(sig + 21, "NetWare ") != 0);
  if (!accepted) {
    if (file.created || saved) Fail("a refused driver was written");
    if (!ScreenHas(io.console, "This IPX isn't for one of these cards!!!"))
      Fail("the refusal lines are missing");
    return;
  }
  const int storedCount = model.At(sig + 55);
  const int count = storedCount > MaxConfigs ? MaxConfigs : storedCount;
  const bool inside = sig + 54 <= static_cast<int64_t>(size);
  if (count <= 1 || !inside) {
    if (file.created || saved) Fail("a driver that cannot be changed was written");
    return;
  }
  if (argumentChoice < count) {
    if (!saved) Fail("a valid choice on the command line was not saved");
    if (!(run.pick.number == argumentChoice)) Fail("saved choice " + Num(run.pick.number));
  }
  if (!saved) return;
  if (file.writes != 1) Fail("the driver was written " + Num(file.writes) + " times");
  if (!(run.pick.made && run.pick.number < count))
    Fail("saved choice " + Num(run.pick.number) + " of " + Num(count));
  if (file.written.size() != size)
    Fail("saved " + Num(file.written.size()) + " of " + Num(size) + " bytes");
  for (size_t i = 0; i < size; ++i) {
    const bool choiceByte = static_cast<int64_t>(i) == sig + 53;
    const uint8_t want = choiceByte ? static_cast<uint8_t>(run.pick.number) : data[i];
    if (file.written[i] != want)
      Fail("saved byte at offset " + Num(static_cast<int64_t>(i)) + " differs");
  }
  if (!ScreenHas(io.console, "Saving IPX...Saved!")) Fail("\"Saved!\" is missing");
}

}  // namespace

std::string CheckDriverFile(const uint8_t* data, size_t size) {
  // The image of the separate steps: after every input it holds poison throughout.
  static DriverImage image;
  static bool clean = false;
  if (!clean) Poison(image.bytes, 0, MaxDriverSize);
  clean = false;
  const size_t loaded = size < MaxDriverSize ? size : MaxDriverSize;
  if (loaded > 0) memcpy(image.bytes.Data(), data, loaded);
  image.size = static_cast<uint16_t>(loaded);
  try {
    CheckSearchAndRead(data, loaded, image);
    if (!ImageIntact(image.bytes, data, loaded)) Fail("the image changed beyond the stores");
    Poison(image.bytes, 0, loaded);
    clean = true;
    CheckWholeRun(data, size);
  } catch (const Broken& broken) {
    // An input that broke a check may have left anything behind: the next one starts
    // from a freshly poisoned image.
    return broken.what;
  }
  return {};
}

}  // namespace veskor::fuzzing
