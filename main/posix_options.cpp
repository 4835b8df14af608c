#include "posix_options.hpp"

#include <string.h>

#include "console/banner.hpp"

namespace veskor {

namespace {

constexpr const char* HelpText =
    "Usage: veskor [path][filename[.COM]] [choice]\n"
    "       veskor --find [PATH]\n"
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
    "  veskor --find [PATH]  list the drivers under PATH (default: the current folder),\n"
    "                    one per line: path, configuration in use, its description and\n"
    "                    the card driver's version, separated by tabs; exit status 0 when\n"
    "                    one was found, 1 when none was, 2 when PATH cannot be searched\n"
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

bool WriteHostOption(HostOption option, FILE* out) {
  if (option == HostOption::Help) {
    fputs(HelpText, out);
  } else if (option == HostOption::Version) {
    fprintf(out, "veskor %s\n%s\n", ProgramVersion, Copyright);
    fputs("This is free software under the MIT licence; there is NO WARRANTY.\n", out);
  }
  return fflush(out) == 0 && ferror(out) == 0;
}

}  // namespace veskor
