#include "shown_name.hpp"

namespace veskor {

std::string ShownName(const std::string& name, bool highBytesShown) {
  std::string shown = name;
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || (byte >= 0x80 && !highBytesShown)) c = '?';
  }
  return shown;
}

}  // namespace veskor
