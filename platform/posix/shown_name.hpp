// A host path, or a name read from a disk image, as a line on a terminal may carry it.
#pragma once

#include <string>

namespace veskor {

// name with every control byte (below 32, and 127) as '?', and, unless highBytesShown,
// every byte from 128 up as well: where the locale is not UTF-8 a terminal may take one of
// them for a control (0x9b is a CSI of its own). A name is never written to a terminal as it
// stands, or one holding ESC could rewrite the screen and a line end forge another line.
std::string ShownName(const std::string& name, bool highBytesShown);

}  // namespace veskor
