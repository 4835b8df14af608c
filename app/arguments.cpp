#include "app/arguments.hpp"

namespace veskor {

namespace {

// "/" separates folders on a host and is taken by DOS as well, so it ends a path too.
bool IsPathSeparator(uint8_t c) {
  return c == '\\' || c == '/';
}

// One or two characters give a choice; three or more name a file.
bool NamesFile(const char* word) {
  return word[0] != '\0' && word[1] != '\0' && word[2] != '\0';
}

bool AsksForUsage(const char* word) {
  if (word[0] == '/') ++word;
  return word[0] == '?' && word[1] == '\0';
}

}  // namespace

int16_t ChoiceFromArgument(const char* word) {
  const int16_t first = static_cast<uint8_t>(word[0]);
  if (word[1] == '\0') return static_cast<int16_t>(first - 48);
  const int16_t second = static_cast<uint8_t>(word[1]);
  return static_cast<int16_t>((first - 48) * 10 + (second - 48));
}

void CompleteFileName(FileName& name) {
  if (IsPathSeparator(name.Last())) name.Append(DefaultName);
  const uint16_t length = name.Length();
  // The fourth character from the end is at 0-based index length - 4.
  if (length < 4 || name.At(static_cast<uint16_t>(length - 4)) != '.') name.Append(".COM");
}

CommandLine ParseArguments(const Arguments& arguments) {
  CommandLine line;
  line.words = arguments;
  // -1 while no choice word has been taken; any other negative number blocks later ones.
  int16_t choice = -1;
  for (int i = 0; i < arguments.count; ++i) {
    const char* word = arguments.words[i];
    if (word[0] == '\0' || NamesFile(word)) continue;
    if (AsksForUsage(word)) {
      line.words.count = i;
      line.usageAsked = true;
      break;
    }
    if (choice == -1) {
      choice = ChoiceFromArgument(word);
      if (choice > MaxConfigs - 1) choice = -1;
    }
  }
  if (choice >= 0) line.pick = Pick{.made = true, .number = choice};
  return line;
}

bool NameCandidates::Next(FileName& name) {
  while (next_ < words_.count) {
    const char* word = words_.words[next_++];
    if (!NamesFile(word)) continue;
    name.Assign(word);
    CompleteFileName(name);
    return true;
  }
  return false;
}

}  // namespace veskor
