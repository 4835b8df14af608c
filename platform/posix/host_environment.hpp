// What the host's environment says about showing the screen: the locale's character set,
// NO_COLOR, and whether TERM names a terminal that can show it at all.
#pragma once

namespace veskor {

struct TextStyle {
  // The locale's character set is UTF-8: glyphs as UTF-8. Otherwise ASCII only, with the
  // frame in the terminal's VT100 line-drawing set.
  bool utf8 = true;
  // False under a non-empty NO_COLOR: no colours, the highlight marked by brackets and bold.
  bool colour = true;
};

// From LC_ALL, LC_CTYPE and LANG (through setlocale and nl_langinfo) and from NO_COLOR.
// The process's locale is "C" again afterwards, so that nothing else changes with it.
TextStyle TextStyleFromEnvironment();

// TERM is set, not empty and not "dumb": a terminal that can take the screen.
bool TerminalTypeUsable();

}  // namespace veskor
