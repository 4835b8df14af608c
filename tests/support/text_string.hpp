// A fixed-capacity text as a std::string, byte for byte, for comparing and printing.
// Header-only and free of test frameworks, so the fuzz target can use it as well.
#pragma once

#include <stdint.h>

#include <string>

#include "platform/text.hpp"

namespace veskor::testing {

template <uint16_t Capacity>
std::string AsString(const Text<Capacity>& text) {
  std::string s;
  for (uint16_t i = 0; i < text.Length(); ++i) s.push_back(static_cast<char>(text.At(i)));
  return s;
}

}  // namespace veskor::testing
