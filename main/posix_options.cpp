/*
 * Turns the argument words into one HostCommand, maps a run's end to an exit status, and prints
 * the help and version texts. ParseHostCommand makes one pass to learn whether --find is present,
 * then a second that sorts each word into an option, an option's value or a plain word. Its
 * helpers report a usage error through Refuse, so the first error found ends the reading. Checks
 * that depend on two options wait until every word is read, which leaves the options free to come
 * in either order. Nothing is copied from the argument words except into error texts, so they must
 * outlive the command.
 */
#include "posix_options.hpp"

#include <stdlib.h>
#include <string.h>

#include <utility>

#include "console/banner.hpp"

namespace veskor {

namespace {

// Written with fputs, so a percent sign here would need no doubling. The exit status table states
// the values of the Exit and Find constants by hand; a change to either must be made in both
// places.
constexpr const char* HelpText =
    "Usage: veskor [path][filename[.COM]] [choice]\n"
    "       veskor [-i IMAGE [--partition N]] [--] [path][filename[.COM]] [choice]\n"
    "       veskor --find [--null] [PATH]...\n"
    "       veskor -i IMAGE [--partition N] --find [--null]\n"
    "\n"
    "Sets the hardware configuration (choice, 0 to 15) of a NetWare IPX workstation\n"
    "driver for MS-DOS, by default IPX.COM in the current folder, and writes it back.\n"
    "Without a choice that the driver has, its configurations come up on a list:\n"
    "  Up, Down, Home, End, PgUp, PgDn   move the highlight\n"
    "  Enter                             save the highlighted configuration\n"
    "  Esc                               leave without saving\n"
    "  Ctrl-C                            interrupt (exit status 255)\n"
    "\n"
    "A named file that does not open is reported and the run ends without a change:\n"
    "IPX.COM in the current folder is used only when no file is named. An option\n"
    "that is not one of these is refused; after \"--\" every word is a file name or a\n"
    "choice.\n"
    "\n"
    "  -i, --image IMAGE  work inside a disk image: a FAT12, FAT16 or FAT32 floppy or\n"
    "                     hard-disk image (raw, VHD, qcow2, VDI, VMDK or VHDX); names\n"
    "                     are DOS names from the volume's root folder, \\ or / between\n"
    "                     folders\n"
    "  --partition N      the volume in partition N of the image's MBR partition\n"
    "                     table (1-4 primary, 5 and up logical); by default the first\n"
    "                     FAT one\n"
    "  veskor -i c.img NET/ 3   sets choice 3 in C:\\NET\\IPX.COM inside c.img\n"
    "\n"
    "  --find [PATH]...   list the drivers under each PATH (default: the current\n"
    "                     folder), one per line: path, configuration in use, its\n"
    "                     description and the card driver's version, tab-separated;\n"
    "                     control characters in a path are shown as ?; every path\n"
    "                     is one a run takes (./AB for AB), and a driver that no run\n"
    "                     can name (no three-letter extension, such as X for X.COM;\n"
    "                     a path of more than 255 characters) is told on standard\n"
    "                     error instead of listed\n"
    "  -i c.img --find    the same for every FAT partition of the image, each line\n"
    "                     led by its partition (the number --partition takes, or\n"
    "                     \"bare\" for a volume without a partition table) and with the\n"
    "                     DOS path of each driver (NET\\IPX.COM)\n"
    "  -0, --null         with --find: every field ends with a NUL byte instead of a\n"
    "                     tab or line end, and paths are written byte for byte\n"
    "\n"
    "  veskor '?'         the usage text on the program's screen\n"
    "  -h, --help         this help\n"
    "  --version          the version\n"
    "\n"
    "Exit status:\n"
    "  0  the driver was reconfigured (\"Saved!\"), or the usage was asked for\n"
    "  1  the run ended without reconfiguring: a refusal, an error, no driver file,\n"
    "     Esc, or a driver changed on disk since it was loaded\n"
    "  2  a usage error, or an image (or a file that is one) VESKOR cannot use here\n"
    "  3  the driver may be reconfigured: a failure after bytes may have gone out\n"
    "  255 after Ctrl-C; 128 plus the signal's number after SIGHUP, SIGQUIT, SIGTERM\n"
    "  --find: 0 some driver found, 1 none found, 2 the list is not whole: a path\n"
    "     or partition could not be searched, the list could not be written, or a\n"
    "     driver was left out since no run can name it\n"
    "\n"
    "The manual: man veskor\n";

// An option's value: the next word, or what follows "=" in the word itself.
struct ValueOption {
  const char* shortName;  // null when it has none
  const char* longName;
};
constexpr ValueOption ImageOption{"-i", "--image"};
constexpr ValueOption PartitionOption{nullptr, "--partition"};

// Whether word is the option, alone (its value in the next word) or as "--name=value";
// value is set in the second case.
bool Names(const char* word, const ValueOption& option, const char*& value) {
  // Cleared on every call, since the caller tries one option after another with the same variable
  // and reads null as "the value is in the next word".
  value = nullptr;
  if (option.shortName != nullptr && strcmp(word, option.shortName) == 0) return true;
  const size_t n = strlen(option.longName);
  if (strncmp(word, option.longName, n) != 0) return false;
  if (word[n] == '\0') return true;
  // Only a whole name matches: "--images" has an "s" where "--image" ends and is turned down,
  // while "--image=c.img" has "=" there and gives "c.img". "--image=" gives an empty value, not
  // null.
  if (word[n] != '=') return false;
  value = word + n + 1;
  return true;
}

// A word the program would take for one of its options: "--" and more, or "-" and a
// letter. "-" and a digit stays a choice, as the program's rules read it.
bool LooksLikeOption(const char* word) {
  // A lone "-" passes all three tests as no option, and so does "--", which the caller handles
  // itself.
  if (word[0] != '-') return false;
  if (word[1] == '-') return word[2] != '\0';
  return (word[1] >= 'a' && word[1] <= 'z') || (word[1] >= 'A' && word[1] <= 'Z');
}

// Always returns false, so a caller can set the error and leave in one statement. Fields filled
// before the error keep their values.
bool Refuse(HostCommand& command, std::string error) {
  command.error = std::move(error);
  return false;
}

// --partition's value: a number from 1 to 255, given once.
bool TakePartition(HostCommand& command, const char* value) {
  // Zero can stand for "not given" because the range check below never lets a zero through.
  if (command.partition != 0) return Refuse(command, "--partition was given twice");
  char* end = nullptr;
  const long n = strtol(value, &end, 10);
  // The test on the first character turns down what strtol would accept, a leading blank or sign,
  // and the empty value of "--partition=". The test on end turns down "3x". A number too large for
  // long comes back as LONG_MAX and fails the upper limit, so the cast below cannot lose bits.
  if (*value < '0' || *value > '9' || *end != '\0' || n < 1 || n > 255) {
    return Refuse(
        command,
        std::string("--partition takes one partition number from 1 to 255, not '") + value + "'");
  }
  command.partition = static_cast<uint8_t>(n);
  return true;
}

}  // namespace

bool ParseHostCommand(int count, const char* const* words, HostCommand& command) {
  command = HostCommand{};
  // "-0" is a choice word of the program, except beside --find, which takes no choice:
  // there it is --null.
  bool finding = false;
  // A pass of its own, because -0 may stand before --find, as in "-0 --find". It stops at "--",
  // after which "--find" is a path.
  for (int k = 0; k < count && strcmp(words[k], "--") != 0; ++k) {
    finding = finding || strcmp(words[k], "--find") == 0;
  }
  bool optionsEnded = false;
  for (int k = 0; k < count; ++k) {
    const char* word = words[k];
    const bool shortNull = finding && strcmp(word, "-0") == 0;
    // Once "--" has been met this test comes first, so a later "--help" or second "--" is kept as
    // a word. "-7" also lands here, and "-0" does unless --find was seen.
    if (optionsEnded || !(LooksLikeOption(word) || shortNull || strcmp(word, "--") == 0)) {
      command.words.push_back(word);
      continue;
    }
    if (strcmp(word, "--") == 0) {
      optionsEnded = true;
      continue;
    }
    if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
      // Returns before the checks at the end, so "--partition 2 --help" is answered although no
      // image is named. An error in an earlier word has already won: "--bogus --help" is refused.
      command.option = HostOption::Help;
      return true;
    }
    if (strcmp(word, "--version") == 0) {
      command.option = HostOption::Version;
      return true;
    }
    if (strcmp(word, "--find") == 0) {
      if (command.find) return Refuse(command, "--find was given twice");
      command.find = true;
      continue;
    }
    if (strcmp(word, "--null") == 0 || shortNull) {
      command.null = true;
      continue;
    }
    const char* value = nullptr;
    const bool image = Names(word, ImageOption, value);
    // Past this test the word is one of the two options with a value, so a false image means
    // --partition.
    if (!image && !Names(word, PartitionOption, value)) {
      return Refuse(command, std::string("unknown option '") + word + "'");
    }
    if (value == nullptr) {
      if (k + 1 >= count) {
        return Refuse(command, std::string(word) + " needs " +
                                   (image ? "the name of a disk image" : "a partition number"));
      }
      // Takes the next word whatever it looks like and steps over it, so "-i -x" names an image
      // "-x" and the loop never sees that word as an option.
      value = words[++k];
    }
    if (!image) {
      if (!TakePartition(command, value)) return false;
      continue;
    }
    if (command.image != nullptr) return Refuse(command, "only one disk image at a time");
    // Reached with an empty value by "--image=" or by an empty argument after -i.
    if (*value == '\0') return Refuse(command, "--image needs the name of a disk image");
    command.image = value;
  }
  // Checked only now, so that "--partition 2 -i c.img" is accepted as well as the reverse order.
  if (command.partition != 0 && command.image == nullptr) {
    return Refuse(command, "--partition needs --image");
  }
  if (command.null && !command.find) return Refuse(command, "--null goes with --find");
  return true;
}

// ExitUsage is never returned here, as it belongs to errors that are not a run's end.
int HostExitStatus(RunEnd end) {
  switch (end) {
    case RunEnd::Reconfigured:
    case RunEnd::UsageShown:
      return ExitReconfigured;
    case RunEnd::NotReconfigured:
    case RunEnd::NotADriver:
      return ExitNotReconfigured;
    case RunEnd::MayBeReconfigured:
      return ExitMayBeReconfigured;
  }
  // Reached only by a value outside the cases above; without it such a value would run off the end
  // of the function, which is undefined.
  return ExitNotReconfigured;
}

bool WriteHostOption(HostOption option, FILE* out) {
  if (option == HostOption::Help) {
    fputs(HelpText, out);
  } else if (option == HostOption::Version) {
    fprintf(out, "veskor %s\n%s\n", ProgramVersion, Copyright);
    fputs("This is free software under the MIT licence; there is NO WARRANTY.\n", out);
  }
  // Output may still sit in the stream's buffer, so a full disk may show only at the flush. ferror
  // adds failures from the earlier writes, whose own results are not looked at. With
  // HostOption::None nothing is written and only the stream's state is reported.
  return fflush(out) == 0 && ferror(out) == 0;
}

}  // namespace veskor
