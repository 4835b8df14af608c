// Writes the constants that veskor.html's script shares with the core, as JSON, from the
// core's own headers: the page build puts them into the page, and the script reads them
// from there. So the keys, the DOS codes, the size limit, the screen's size and the code
// page cannot drift apart from the C++ definitions; the compiler sees the same values.
//   page_constants OUTPUT.json
#include <stdio.h>

#include <string>

#include "cp437.hpp"
#include "driver/driver_image.hpp"
#include "platform/keys.hpp"
#include "platform/result_codes.hpp"
#include "platform/services.hpp"

namespace {

using namespace veskor;

// A JSON string of the glyphs, each non-ASCII one as \u escapes; < > & too, since the
// text stands inside the page's HTML.
std::string GlyphString() {
  std::string json = "\"";
  for (int code = 0; code < 256; ++code) {
    const auto* p = reinterpret_cast<const unsigned char*>(Cp437ToUtf8(static_cast<uint8_t>(code)));
    unsigned point = p[0];
    if (p[0] >= 0xE0) {
      point = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    } else if (p[0] >= 0xC0) {
      point = (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    }
    if (point >= 32 && point < 127 && point != '"' && point != '\\' && point != '<' &&
        point != '>' && point != '&') {
      json += static_cast<char>(point);
    } else {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\u%04x", point);
      json += escaped;
    }
  }
  return json + "\"";
}

struct Named {
  const char* name;
  int value;
};

std::string Object(std::initializer_list<Named> members) {
  std::string json = "{";
  for (const Named& member : members) {
    if (json.size() > 1) json += ", ";
    // Appended piece by piece: GCC 12 at -O2 warns (-Wrestrict, a false alarm) on
    // "\"" + std::string(...).
    json += '"';
    json += member.name;
    json += "\": ";
    json += std::to_string(member.value);
  }
  return json + "}";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: page_constants OUTPUT.json\n");
    return 2;
  }
  std::string json = "{\n";
  json += "  \"screen\": " + Object({{"rows", ScreenRows}, {"columns", ScreenColumns}}) + ",\n";
  json += "  \"keys\": " +
          Object({{"enter", KeyEnter},
                  {"escape", KeyEscape},
                  {"backspace", KeyBackspace},
                  {"break", Keyboard::BreakCode}}) +
          ",\n";
  // By the browser's names of the keys (KeyboardEvent.key).
  json += "  \"scanCodes\": " + Object({{"ArrowUp", ScanUp},     {"ArrowDown", ScanDown},
                                        {"ArrowLeft", ScanLeft}, {"ArrowRight", ScanRight},
                                        {"Home", ScanHome},      {"End", ScanEnd},
                                        {"PageUp", ScanPageUp},  {"PageDown", ScanPageDown},
                                        {"Insert", ScanInsert},  {"Delete", ScanDelete},
                                        {"F1", ScanF1},          {"F2", ScanF1 + 1},
                                        {"F3", ScanF1 + 2},      {"F4", ScanF1 + 3},
                                        {"F5", ScanF1 + 4},      {"F6", ScanF1 + 5},
                                        {"F7", ScanF1 + 6},      {"F8", ScanF1 + 7},
                                        {"F9", ScanF1 + 8},      {"F10", ScanF1 + 9},
                                        {"F11", ScanF11},        {"F12", ScanF12}}) +
          ",\n";
  json += "  \"dosCodes\": " +
          Object({{"fileNotFound", dos_code::FileNotFound},
                  {"accessDenied", dos_code::AccessDenied},
                  {"invalidHandle", dos_code::InvalidHandle},
                  {"changedSinceLoad", dos_code::ChangedSinceLoad},
                  {"unknownHostError", dos_code::UnknownHostError},
                  {"writeProtected", dos_code::WriteProtected},
                  {"sectorNotFound", dos_code::SectorNotFound}}) +
          ",\n";
  json += "  \"maxDriverSize\": " + std::to_string(MaxDriverSize) + ",\n";
  json += "  \"glyphs\": " + GlyphString() + "\n}\n";

  FILE* out = fopen(argv[1], "w");
  if (out == nullptr || fputs(json.c_str(), out) == EOF || fclose(out) != 0) {
    perror(argv[1]);
    return 1;
  }
  return 0;
}
