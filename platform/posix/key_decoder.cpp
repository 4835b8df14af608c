#include "key_decoder.hpp"

namespace veskor {

namespace {

constexpr uint8_t Esc = 27;
constexpr uint8_t Enter = 13;
// A key sequence is short; anything longer without an end is not one a terminal sends.
constexpr size_t MaxSequence = 32;

DecodedKey Incomplete() {
  return DecodedKey{};
}

DecodedKey Plain(size_t length, uint8_t code) {
  DecodedKey key;
  key.kind = DecodedKey::Kind::Keys;
  key.length = static_cast<uint8_t>(length);
  key.count = 1;
  key.codes[0] = code;
  return key;
}

DecodedKey Extended(size_t length, uint8_t scanCode) {
  DecodedKey key = Plain(length, Esc);
  key.count = 2;
  key.codes[1] = scanCode;
  return key;
}

DecodedKey Ignored(size_t length) {
  DecodedKey key;
  key.kind = DecodedKey::Kind::Ignored;
  key.length = static_cast<uint8_t>(length);
  return key;
}

// An Esc whose followers form no sequence: the Esc alone, the rest read on their own.
DecodedKey LoneEsc() {
  return Plain(1, Esc);
}

DecodedKey KeyOrIgnored(size_t length, uint8_t scanCode) {
  return scanCode != 0 ? Extended(length, scanCode) : Ignored(length);
}

// The key of a sequence ending in a letter: CSI or SS3 with the xterm and Linux-console
// cursor keys, xterm's F1-F4, and rxvt's Shift (CSI) and Ctrl (SS3) arrows in lower case.
uint8_t LetterKey(uint8_t letter) {
  switch (letter) {
    case 'A':
    case 'a':
      return ScanUp;
    case 'B':
    case 'b':
      return ScanDown;
    case 'C':
    case 'c':
      return ScanRight;
    case 'D':
    case 'd':
      return ScanLeft;
    case 'H':
      return ScanHome;
    case 'F':
      return ScanEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<uint8_t>(ScanF1 + (letter - 'P'));
    default:
      return 0;
  }
}

// The key of "CSI n ~" (VT220, Linux console, rxvt; rxvt ends with ^, $ or @ instead of
// ~ under Ctrl, Shift or both). 23 and 24 are F11 and F12, which the PC BIOS drops; rxvt's
// Shift-F3 to Shift-F10 (25-34) are read as F3-F10, as every other modifier is ignored.
uint8_t NumberKey(unsigned number) {
  switch (number) {
    case 1:
    case 7:  // rxvt
      return ScanHome;
    case 2:
      return ScanInsert;
    case 3:
      return ScanDelete;
    case 4:
    case 8:  // rxvt
      return ScanEnd;
    case 5:
      return ScanPageUp;
    case 6:
      return ScanPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<uint8_t>(ScanF1 + (number - 11));
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<uint8_t>(ScanF1 + 5 + (number - 17));
    case 25:
    case 26:
      return static_cast<uint8_t>(ScanF1 + 2 + (number - 25));
    case 28:
    case 29:
      return static_cast<uint8_t>(ScanF1 + 4 + (number - 28));
    case 31:
    case 32:
    case 33:
    case 34:
      return static_cast<uint8_t>(ScanF1 + 6 + (number - 31));
    default:
      return 0;
  }
}

bool IsDigit(uint8_t b) {
  return b >= '0' && b <= '9';
}

// ESC [ ...: parameters (0x30-0x3F), intermediates (0x20-0x2F) and a final byte
// (0x40-0x7E). rxvt's "$" (Shift) counts as a final byte here.
DecodedKey DecodeCsi(const uint8_t* bytes, size_t size, bool final) {
  if (size < 3) return final ? LoneEsc() : Incomplete();
  // Linux console F1-F5: ESC [ [ A to ESC [ [ E.
  if (bytes[2] == '[') {
    if (size < 4) return final ? LoneEsc() : Incomplete();
    if (bytes[3] >= 'A' && bytes[3] <= 'E') return Extended(4, ScanF1 + (bytes[3] - 'A'));
    return LoneEsc();
  }
  size_t i = 2;
  bool intermediates = false;
  for (;; ++i) {
    if (i >= MaxSequence) return LoneEsc();
    if (i >= size) return final ? LoneEsc() : Incomplete();
    const uint8_t b = bytes[i];
    if (b == '$' && !intermediates) break;
    if (b >= 0x40 && b <= 0x7E) break;
    if (b >= 0x30 && b <= 0x3F && !intermediates) continue;
    if (b >= 0x20 && b <= 0x2F) {
      intermediates = true;
      continue;
    }
    return LoneEsc();
  }
  const size_t length = i + 1;
  const uint8_t last = bytes[i];
  // A private marker (<, =, >, ?) or intermediates: a report or a key of a protocol that
  // was never asked for.
  if (intermediates || (length > 3 && !IsDigit(bytes[2]) && bytes[2] != ';')) {
    return Ignored(length);
  }
  unsigned number = 0;
  bool hasNumber = false;
  for (size_t k = 2; k < i && IsDigit(bytes[k]); ++k) {
    if (number < 1000) number = number * 10 + (bytes[k] - '0');
    hasNumber = true;
  }
  // xterm's bracketed paste (ESC [ 200 ~ ... ESC [ 201 ~), when it was asked for.
  if (last == '~' && hasNumber && length == 6 && (number == 200 || number == 201)) {
    DecodedKey key = Ignored(length);
    key.kind = number == 200 ? DecodedKey::Kind::PasteStart : DecodedKey::Kind::PasteEnd;
    return key;
  }
  if (last == '~' || last == '^' || last == '$' || last == '@') {
    return KeyOrIgnored(length, hasNumber ? NumberKey(number) : 0);
  }
  // Parameters before a letter carry only modifiers ("1;5" in xterm, "5" in older ones).
  return KeyOrIgnored(length, LetterKey(last));
}

// ESC O ...: xterm's application cursor keys and F1-F4, with an optional modifier
// number before the letter in older xterms; ESC O M is the keypad's Enter.
DecodedKey DecodeSs3(const uint8_t* bytes, size_t size, bool final) {
  for (size_t i = 2;; ++i) {
    if (i >= MaxSequence) return LoneEsc();
    if (i >= size) return final ? LoneEsc() : Incomplete();
    const uint8_t b = bytes[i];
    if (IsDigit(b) || b == ';') continue;
    if (b < 0x40 || b > 0x7E) return LoneEsc();
    if (b == 'M') return Plain(i + 1, Enter);
    return KeyOrIgnored(i + 1, LetterKey(b));
  }
}

DecodedKey DecodeEscape(const uint8_t* bytes, size_t size, bool final, bool allowMeta) {
  if (size < 2) return final ? LoneEsc() : Incomplete();
  switch (bytes[1]) {
    case '[':
      return DecodeCsi(bytes, size, final);
    case 'O':
      return DecodeSs3(bytes, size, final);
    case Esc: {
      // rxvt sends Alt with a key as an Esc before the key's own sequence.
      if (!allowMeta) return LoneEsc();
      if (size < 3) return final ? LoneEsc() : Incomplete();
      if (bytes[2] != '[' && bytes[2] != 'O') return LoneEsc();
      const DecodedKey inner = DecodeEscape(bytes + 1, size - 1, final, false);
      if (inner.kind == DecodedKey::Kind::Incomplete) return inner;
      if (inner.kind == DecodedKey::Kind::Keys && inner.length == 1) return LoneEsc();
      DecodedKey key = inner;
      key.length = static_cast<uint8_t>(inner.length + 1);
      return key;
    }
    default:
      return LoneEsc();
  }
}

}  // namespace

DecodedKey DecodeKey(const uint8_t* bytes, size_t size, bool final) {
  if (size == 0) return Incomplete();
  const uint8_t first = bytes[0];
  if (first == Esc) return DecodeEscape(bytes, size, final, true);
  // Enter comes as CR in raw mode; a LF is Ctrl-J, or a line end of pasted text.
  if (first == '\r') return Plain(1, Enter);
  // Backspace comes as DEL from most terminals; the PC gives 8.
  if (first == 127) return Plain(1, 8);
  return Plain(1, first);
}

}  // namespace veskor
