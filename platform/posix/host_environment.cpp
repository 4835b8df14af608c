#include "host_environment.hpp"

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

namespace veskor {

namespace {

bool IsUtf8(const char* codeset) {
  return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

// The locale that the variables name, as setlocale picks it: LC_ALL, LC_CTYPE, LANG.
const char* NamedLocale() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "C";
}

}  // namespace

TextStyle TextStyleFromEnvironment() {
  TextStyle style;
  // Only the character set is wanted: the case-insensitive file lookup and the rest of the
  // run keep the "C" locale's rules.
  if (setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    style.utf8 = codeset != nullptr && IsUtf8(codeset);
    setlocale(LC_CTYPE, "C");
  } else {
    // A locale named but not installed here (common over ssh): its name still tells the
    // set that the user's terminal follows, as in "en_US.UTF-8".
    const char* dot = strchr(NamedLocale(), '.');
    char codeset[16] = {};
    if (dot != nullptr) {
      for (size_t k = 0; k + 1 < sizeof codeset && dot[1 + k] != '\0' && dot[1 + k] != '@'; ++k)
        codeset[k] = dot[1 + k];
    }
    style.utf8 = IsUtf8(codeset);
  }
  const char* noColour = getenv("NO_COLOR");
  style.colour = noColour == nullptr || noColour[0] == '\0';
  return style;
}

bool TerminalTypeUsable() {
  const char* term = getenv("TERM");
  return term != nullptr && term[0] != '\0' && strcmp(term, "dumb") != 0;
}

}  // namespace veskor
