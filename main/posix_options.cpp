/*
 * Sorts out the host's own words on the command line before the program sees them. The caller
 * looks for a help or version request first and, when there is one, prints it and ends the run.
 * Otherwise one pass over the words takes out the image options with their values and gathers what
 * is left, in order, for the search or the run. Nothing is copied but error texts: the results
 * point into the caller's words, which must outlive them.
 */
#include "posix_options.hpp"

#include <stdlib.h>
#include <string.h>

#include "console/banner.hpp"

namespace veskor {

namespace {

// Adjacent literals join into one string, so each line needs its own \n. It is printed with fputs,
// not as a format, so a percent sign can stand in it unescaped.
constexpr const char* HelpText =
    "Usage: veskor [path][filename[.COM]] [choice]\n"
    "       veskor --image IMAGE [--partition N] [path][filename[.COM]] [choice]\n"
    "       veskor --find [PATH]\n"
    "       veskor --image IMAGE [--partition N] --find\n"
    "\n"
    "Sets the hardware configuration (choice, 0 to 15) of a NetWare IPX workstation\n"
    "driver for MS-DOS, by default IPX.COM in the current folder, and writes it back.\n"
    "Without a choice that the driver has, its configurations come up on a list:\n"
    "  Up, Down, Home, End, PgUp, PgDn   move the highlight\n"
    "  Enter                             save the highlighted configuration\n"
    "  Esc                               leave without saving\n"
    "  Ctrl-C                            interrupt (exit status 255)\n"
    "\n"
    "A named file that does not open is reported, and IPX.COM in the current folder is\n"
    "used instead: with a choice given, that driver is reconfigured.\n"
    "\n"
    "  -i, --image IMAGE  work inside a disk image: a FAT12, FAT16 or FAT32 floppy or\n"
    "                     hard-disk image (raw, or a fixed VHD); names are DOS names\n"
    "                     from the volume's root folder, \\ or / between folders\n"
    "  --partition N      the volume in partition N of the image's MBR partition table\n"
    "                     (1-4 primary, 5 and up logical); by default the first FAT one\n"
    "  veskor -i c.img NET/ 3   sets choice 3 in C:\\NET\\IPX.COM inside c.img\n"
    "\n"
    "  veskor --find [PATH]  list the drivers under PATH (default: the current folder),\n"
    "                    one per line: path, configuration in use, its description and\n"
    "                    the card driver's version, separated by tabs; exit status 0 when\n"
    "                    one was found, 1 when none was, 2 when PATH cannot be searched\n"
    "  veskor -i c.img --find   the same for every folder of the image's volume, with the\n"
    "                    DOS path of each driver (NET\\IPX.COM)\n"
    "\n"
    "  veskor '?'        the usage text on the program's screen\n"
    "  veskor --help     this help (also -h)\n"
    "  veskor --version  the version\n"
    "\n"
    "The manual: man veskor\n";

}  // namespace

HostOption FindHostOption(int count, const char* const* words) {
  for (int k = 0; k < count; ++k) {
    if (strcmp(words[k], "--help") == 0 || strcmp(words[k], "-h") == 0) return HostOption::Help;
    if (strcmp(words[k], "--version") == 0) return HostOption::Version;
  }
  return HostOption::None;
}

bool TakeImageOptions(int count, const char* const* words, ImageOptions& options) {
  options = ImageOptions{};
  for (int k = 0; k < count; ++k) {
    const char* word = words[k];
    const char* value = nullptr;
    bool image = false;
    if (strcmp(word, "-i") == 0 || strcmp(word, "--image") == 0 ||
        strcmp(word, "--partition") == 0) {
      // True for "-i" (second character not a dash) and "--image" (third character i);
      // "--partition" has p there and gives false.
      image = word[1] != '-' || word[2] == 'i';
      if (k + 1 >= count) {
        options.error = std::string(word) + " needs " +
                        (image ? "the name of a disk image" : "a partition number");
        return false;
      }
      // The next word is the value whatever it looks like: "-i --find" names an image called
      // "--find".
      value = words[++k];
    } else if (strncmp(word, "--image=", 8) == 0) {
      image = true;
      value = word + 8;
    } else if (strncmp(word, "--partition=", 12) == 0) {
      value = word + 12;
    } else {
      // Unknown options land here too, without an error; judging them is left to whoever reads
      // rest.
      options.rest.push_back(word);
      continue;
    }
    if (image) {
      if (options.image != nullptr) {
        options.error = "only one disk image at a time";
        return false;
      }
      if (*value == '\0') {
        options.error = "--image needs the name of a disk image";
        return false;
      }
      options.image = value;
      continue;
    }
    char* end = nullptr;
    const long n = strtol(value, &end, 10);
    // strtol alone would skip leading blanks and accept a sign, so the first character must be a
    // digit, which also refuses an empty value. "3x" fails at *end, and an overflowing number
    // comes back as a huge n, above 255. A nonzero partition means the option was already given.
    if (*value < '0' || *value > '9' || *end != '\0' || n < 1 || n > 255 ||
        options.partition != 0) {
      options.error =
          std::string("--partition takes one partition number from 1 to 255, not '") + value + "'";
      return false;
    }
    options.partition = static_cast<uint8_t>(n);
  }
  // Checked only after the loop, so --partition may come before --image.
  if (options.partition != 0 && options.image == nullptr) {
    options.error = "--partition needs --image";
    return false;
  }
  return true;
}

bool WriteHostOption(HostOption option, FILE* out) {
  if (option == HostOption::Help) {
    fputs(HelpText, out);
  } else if (option == HostOption::Version) {
    fprintf(out, "veskor %s\n%s\n", ProgramVersion, Copyright);
    fputs("This is free software under the MIT licence; there is NO WARRANTY.\n", out);
  }
  // Buffered text may fail only when flushed, while ferror remembers a write that failed earlier;
  // both are needed.
  return fflush(out) == 0 && ferror(out) == 0;
}

}  // namespace veskor
