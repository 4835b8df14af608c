#pragma once

#include <stdint.h>

#include "driver/config_block.hpp"
#include "platform/text.hpp"

namespace veskor {

// The command line as words, in order; each word is a 0-terminated string. The DOS
// build splits its command tail into them, a host passes its process arguments.
struct Arguments {
  int count = 0;
  const char* const* words = nullptr;
};

// The choice that a one- or two-character word gives, before the bound of
// MaxConfigs - 1: digit arithmetic on the character codes, with no digit test.
int16_t ChoiceFromArgument(const char* word);
// The name probed for a file name argument: "IPX.COM" after a trailing path separator,
// ".COM" unless a "." stands fourth from the end.
void CompleteFileName(FileName& name);

// What the words ask for. Reading them touches no file and writes nothing: the driver
// is looked for afterwards, among the names they propose (NameCandidates).
struct CommandLine {
  // The words that count: all of them, or those before a "?" or "/?".
  Arguments words;
  // A "?" or "/?" ended them: the usage text is asked for.
  bool usageAsked = false;
  // The first usable choice word; a choice word that gives a negative number blocks
  // every later one and leaves no pick.
  Pick pick;
};

CommandLine ParseArguments(const Arguments& arguments);

// The driver file names that a command line proposes, in order: each word of three or
// more characters, completed with CompleteFileName.
class NameCandidates {
 public:
  explicit NameCandidates(const CommandLine& line) : words_(line.words) {}
  // The next name into name; false when there is none left.
  bool Next(FileName& name);

 private:
  Arguments words_;
  int next_ = 0;
};

// The name tried when no word names a file that opens.
inline constexpr const char* DefaultName = "IPX.COM";

}  // namespace veskor
