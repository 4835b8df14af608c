#include "cp437.hpp"

namespace veskor {

namespace {

// Code page 437 a row of 16 codes at a time, so that an eye can check it against the PC's
// chart: the glyphs as UTF-8, the nearest ASCII character to each, and for the frame's
// box-drawing glyphs the VT100 line-drawing character (blank: none). Codes 0 and 255 (the
// PC's non-breaking blank) show as blanks, as on the PC screen.
struct Row {
  const char* utf8;
  const char* ascii;
  const char* lines;  // nullptr: no line-drawing glyph in the row
};

constexpr Row Rows[16] = {
    {" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼", " oo????*?o?????*", nullptr},             // 0x00
    {"►◄↕‼¶§▬↨↑↓→←∟↔▲▼", "><|!PS-|^v><L-^v", nullptr},             // 0x10
    {" !\"#$%&'()*+,-./", " !\"#$%&'()*+,-./", nullptr},           // 0x20
    {"0123456789:;<=>?", "0123456789:;<=>?", nullptr},             // 0x30
    {"@ABCDEFGHIJKLMNO", "@ABCDEFGHIJKLMNO", nullptr},             // 0x40
    {"PQRSTUVWXYZ[\\]^_", "PQRSTUVWXYZ[\\]^_", nullptr},           // 0x50
    {"`abcdefghijklmno", "`abcdefghijklmno", nullptr},             // 0x60
    {"pqrstuvwxyz{|}~⌂", "pqrstuvwxyz{|}~?", nullptr},             // 0x70
    {"ÇüéâäàåçêëèïîìÄÅ", "CueaaaaceeeiiiAA", nullptr},             // 0x80
    {"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ", "EaAooouuyOUcLYPf", nullptr},             // 0x90
    {"áíóúñÑªº¿⌐¬½¼¡«»", "aiounNao?--??i<>", nullptr},             // 0xA0
    {"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐", "###|++++++|+++++", "   xuuukkuxkjjjk"},  // 0xB0
    {"└┴┬├─┼╞╟╚╔╩╦╠═╬╧", "++++-++++++++=++", "mvwtqnttmlvwtqnv"},  // 0xC0
    {"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀", "+++++++++++#####", "vwwmmllnnjl     "},  // 0xD0
    {"αßΓπΣσµτΦΘΩδ∞φε∩", "aBGpSsutFOOd?fen", nullptr},             // 0xE0
    {"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ", "=+><||/~o..vn2# ", nullptr},             // 0xF0
};

// Each glyph as its own NUL-terminated UTF-8 string, split out of the rows at compile time.
struct Glyphs {
  char utf8[256][4] = {};
  bool wellFormed = true;  // every row holds 16 glyphs of 1 to 3 bytes and 16 of ASCII
};

constexpr Glyphs SplitRows() {
  Glyphs glyphs;
  for (int row = 0; row < 16; ++row) {
    const char* p = Rows[row].utf8;
    for (int k = 0; k < 16; ++k) {
      const auto lead = static_cast<unsigned char>(*p);
      const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      if (lead == 0 || length > 3) {
        glyphs.wellFormed = false;
        return glyphs;
      }
      for (int b = 0; b < length; ++b) glyphs.utf8[row * 16 + k][b] = *p++;
    }
    glyphs.wellFormed = glyphs.wellFormed && *p == '\0';
    for (int k = 0; k <= 16; ++k) {
      const char a = Rows[row].ascii[k];
      glyphs.wellFormed = glyphs.wellFormed && (k < 16 ? a >= 32 && a <= 126 : a == '\0');
      if (k == 16 || Rows[row].lines == nullptr) continue;
      const char line = Rows[row].lines[k];
      const int code = row * 16 + k;
      glyphs.wellFormed =
          glyphs.wellFormed && Rows[row].lines[16] == '\0' &&
          (line == ' ' || (code >= 179 && code <= 218 && line >= 'j' && line <= 'x'));
    }
  }
  return glyphs;
}

constexpr Glyphs GlyphTable = SplitRows();
static_assert(GlyphTable.wellFormed, "each row of the code page table holds 16 codes");

}  // namespace

const char* Cp437ToUtf8(uint8_t code) {
  return GlyphTable.utf8[code];
}

char Cp437ToAscii(uint8_t code) {
  return Rows[code >> 4].ascii[code & 15];
}

char Cp437ToLineDrawing(uint8_t code) {
  const char* lines = Rows[code >> 4].lines;
  if (lines == nullptr || lines[code & 15] == ' ') return 0;
  return lines[code & 15];
}

}  // namespace veskor
