// The terminal's key decoder against every key form that common terminals send.
#include "key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veskor {
namespace {

constexpr int kEsc = 27;

// Decodes input as the terminal does when all of it has arrived at once: a sequence the
// decoder cannot settle yet is settled as after the Esc time-out.
std::vector<int> DecodeAll(const std::string& input) {
  std::vector<int> codes;
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  size_t at = 0;
  while (at < input.size()) {
    DecodedKey key = DecodeKey(bytes + at, input.size() - at, false);
    if (key.kind == DecodedKey::Kind::kIncomplete)
      key = DecodeKey(bytes + at, input.size() - at, true);
    EXPECT_NE(key.kind, DecodedKey::Kind::kIncomplete) << "settled input left incomplete";
    EXPECT_GT(key.length, 0) << "no progress";
    if (key.length == 0) break;
    for (int i = 0; i < key.count; ++i) codes.push_back(key.codes[i]);
    at += key.length;
  }
  return codes;
}

struct Form {
  const char* bytes;
  std::vector<int> codes;  // empty: swallowed
};

std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == 27) {
      out += "ESC ";
    } else if (c < 32 || c > 126) {
      out += "\\x" + std::to_string(c) + " ";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// One key each, sent as a whole sequence: xterm normal and application cursor mode,
// xterm modifiers, VT220, rxvt (modifier finals, lower-case arrows, Alt as a leading Esc),
// the Linux console.
const std::vector<Form> kKeySequences = {
    // Up 72
    {"\x1b[A", {kEsc, 72}},
    {"\x1bOA", {kEsc, 72}},
    {"\x1b[1;2A", {kEsc, 72}},
    {"\x1b[1;5A", {kEsc, 72}},
    {"\x1b[1;8A", {kEsc, 72}},
    {"\x1bO5A", {kEsc, 72}},
    {"\x1b[a", {kEsc, 72}},
    {"\x1bOa", {kEsc, 72}},
    {"\x1b\x1b[A", {kEsc, 72}},
    {"\x1b\x1bOA", {kEsc, 72}},
    // Down 80, Right 77, Left 75
    {"\x1b[B", {kEsc, 80}},
    {"\x1bOB", {kEsc, 80}},
    {"\x1b[1;3B", {kEsc, 80}},
    {"\x1b[b", {kEsc, 80}},
    {"\x1bOb", {kEsc, 80}},
    {"\x1b[C", {kEsc, 77}},
    {"\x1bOC", {kEsc, 77}},
    {"\x1b[1;5C", {kEsc, 77}},
    {"\x1b[c", {kEsc, 77}},
    {"\x1bOc", {kEsc, 77}},
    {"\x1b[D", {kEsc, 75}},
    {"\x1bOD", {kEsc, 75}},
    {"\x1b[1;6D", {kEsc, 75}},
    {"\x1b[d", {kEsc, 75}},
    {"\x1bOd", {kEsc, 75}},
    // Home 71, End 79
    {"\x1b[H", {kEsc, 71}},
    {"\x1bOH", {kEsc, 71}},
    {"\x1b[1~", {kEsc, 71}},
    {"\x1b[7~", {kEsc, 71}},
    {"\x1b[1;5H", {kEsc, 71}},
    {"\x1b[1;5~", {kEsc, 71}},
    {"\x1b[7^", {kEsc, 71}},
    {"\x1b[7$", {kEsc, 71}},
    {"\x1b[7@", {kEsc, 71}},
    {"\x1b[F", {kEsc, 79}},
    {"\x1bOF", {kEsc, 79}},
    {"\x1b[4~", {kEsc, 79}},
    {"\x1b[8~", {kEsc, 79}},
    {"\x1b[1;2F", {kEsc, 79}},
    {"\x1b[4;2~", {kEsc, 79}},
    {"\x1b[8^", {kEsc, 79}},
    // PgUp 73, PgDn 81, Insert 82, Delete 83
    {"\x1b[5~", {kEsc, 73}},
    {"\x1b[5;5~", {kEsc, 73}},
    {"\x1b[5^", {kEsc, 73}},
    {"\x1b[5$", {kEsc, 73}},
    {"\x1b[6~", {kEsc, 81}},
    {"\x1b[6;2~", {kEsc, 81}},
    {"\x1b[6@", {kEsc, 81}},
    {"\x1b[2~", {kEsc, 82}},
    {"\x1b[2;5~", {kEsc, 82}},
    {"\x1b[2$", {kEsc, 82}},
    {"\x1b[3~", {kEsc, 83}},
    {"\x1b[3;2~", {kEsc, 83}},
    {"\x1b[3^", {kEsc, 83}},
    // F1-F10 59-68
    {"\x1bOP", {kEsc, 59}},
    {"\x1b[11~", {kEsc, 59}},
    {"\x1b[[A", {kEsc, 59}},
    {"\x1b[1;2P", {kEsc, 59}},
    {"\x1bO2P", {kEsc, 59}},
    {"\x1bOQ", {kEsc, 60}},
    {"\x1b[12~", {kEsc, 60}},
    {"\x1b[[B", {kEsc, 60}},
    {"\x1bOR", {kEsc, 61}},
    {"\x1b[13~", {kEsc, 61}},
    {"\x1b[[C", {kEsc, 61}},
    {"\x1b[25~", {kEsc, 61}},
    {"\x1bOS", {kEsc, 62}},
    {"\x1b[14~", {kEsc, 62}},
    {"\x1b[[D", {kEsc, 62}},
    {"\x1b[1;5S", {kEsc, 62}},
    {"\x1b[15~", {kEsc, 63}},
    {"\x1b[[E", {kEsc, 63}},
    {"\x1b[15;2~", {kEsc, 63}},
    {"\x1b[28~", {kEsc, 63}},
    {"\x1b[17~", {kEsc, 64}},
    {"\x1b[18~", {kEsc, 65}},
    {"\x1b[31~", {kEsc, 65}},
    {"\x1b[19~", {kEsc, 66}},
    {"\x1b[20~", {kEsc, 67}},
    {"\x1b[21~", {kEsc, 68}},
    {"\x1b[21;5~", {kEsc, 68}},
    {"\x1b[34~", {kEsc, 68}},
    // The keypad's Enter in application mode
    {"\x1bOM", {13}},
    // Keys the PC has no code for, reports nobody asked for: swallowed whole
    {"\x1b[23~", {}},
    {"\x1b[24~", {}},
    {"\x1b[99~", {}},
    {"\x1b[Z", {}},
    {"\x1b[I", {}},
    {"\x1b[O", {}},
    {"\x1b[E", {}},
    {"\x1b[G", {}},
    {"\x1b[<0;10;5M", {}},
    {"\x1b[?1;2c", {}},
    {"\x1b[200~", {}},
    {"\x1b[27;5;13~", {}},
    {"\x1b[1 q", {}},
    {"\x1bOE", {}},
    {"\x1bOx", {}},
};

TEST(KeyDecoder, EveryKeyFormGivesItsPcCode) {
  for (const Form& form : kKeySequences) {
    EXPECT_EQ(DecodeAll(form.bytes), form.codes) << Printable(form.bytes);
  }
}

TEST(KeyDecoder, AKeySequenceIsDecodedWholeAndNeverFromPartOfIt) {
  // A sequence split over several reads must wait for its end, not be taken as an Esc.
  for (const Form& form : kKeySequences) {
    const std::string s = form.bytes;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    for (size_t n = 1; n < s.size(); ++n) {
      EXPECT_EQ(DecodeKey(bytes, n, false).kind, DecodedKey::Kind::kIncomplete)
          << Printable(s) << " cut after " << n;
    }
    const DecodedKey whole = DecodeKey(bytes, s.size(), false);
    EXPECT_NE(whole.kind, DecodedKey::Kind::kIncomplete) << Printable(s);
    EXPECT_EQ(whole.length, s.size()) << Printable(s);
  }
}

TEST(KeyDecoder, EscFollowedByWhatFormsNoSequenceReadsAsEscAndThenItsCodes) {
  const std::vector<Form> inputs = {
      {"\x1b", {kEsc}},        // Esc alone, after the time-out
      {"\x1bH", {kEsc, 'H'}},  // as on DOS: Esc then H is read as Up
      {"\x1bP", {kEsc, 'P'}},
      {"\x1b\r", {kEsc, 13}},
      {"\x1b\n", {kEsc, 13}},
      {"\x1bx", {kEsc, 'x'}},
      {"\x1b\x1b", {kEsc, kEsc}},
      {"\x1b\x1bx", {kEsc, kEsc, 'x'}},
      {"\x1b[", {kEsc, '['}},
      {"\x1bO", {kEsc, 'O'}},
      {"\x1b[[", {kEsc, '[', '['}},
      {"\x1b[[x", {kEsc, '[', '[', 'x'}},
      {"\x1b[1;5", {kEsc, '[', '1', ';', '5'}},
      {"\x1b[\r", {kEsc, '[', 13}},
      {"\x1bO\x1b[B", {kEsc, 'O', kEsc, 80}},
  };
  for (const Form& input : inputs) {
    EXPECT_EQ(DecodeAll(input.bytes), input.codes) << Printable(input.bytes);
  }
}

TEST(KeyDecoder, OrdinaryBytesAndSeveralKeysAtOnce) {
  const std::vector<Form> inputs = {
      {"\r", {13}},
      {"\n", {13}},
      {"a1 ", {'a', '1', ' '}},
      {"\x7f", {8}},  // Backspace as DEL, the PC's 8
      {"\x08\t", {8, 9}},
      {"\x1b[A\x1b[B\r", {kEsc, 72, kEsc, 80, 13}},
      {"\x1b[23~\x1b[A", {kEsc, 72}},  // an unknown key swallowed, no more
      {"\x1bOP\x1bOA", {kEsc, 59, kEsc, 72}},
  };
  for (const Form& input : inputs) {
    EXPECT_EQ(DecodeAll(input.bytes), input.codes) << Printable(input.bytes);
  }
}

TEST(KeyDecoder, OverlongOrBrokenSequencesEndWithoutHangingOrSwallowingKeys) {
  // A CSI that never ends is no key sequence: its bytes come through as keys.
  const std::string endless = "\x1b[" + std::string(40, '1');
  const auto* bytes = reinterpret_cast<const uint8_t*>(endless.data());
  const DecodedKey key = DecodeKey(bytes, endless.size(), false);
  EXPECT_EQ(key.kind, DecodedKey::Kind::kKeys);
  EXPECT_EQ(key.length, 1);
  EXPECT_EQ(key.codes[0], kEsc);
  EXPECT_EQ(DecodeKey(bytes, 0, true).kind, DecodedKey::Kind::kIncomplete);
  EXPECT_EQ(DecodeKey(bytes, 0, true).length, 0);
}

}  // namespace
}  // namespace veskor
