// The terminal's key decoder against every key form that common terminals send.
#include "key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/keys.hpp"
#include "support/table_test.hpp"

namespace veskor {
namespace {

using veskor::testing::keys::Esc;

// Decodes input as the terminal does when all of it has arrived at once: a sequence the
// decoder cannot settle yet is settled as after the Esc time-out.
std::vector<int> DecodeAll(const std::string& input) {
  std::vector<int> codes;
  const auto* bytes = reinterpret_cast<const uint8_t*>(input.data());
  size_t at = 0;
  while (at < input.size()) {
    DecodedKey key = DecodeKey(bytes + at, input.size() - at, false);
    if (key.kind == DecodedKey::Kind::Incomplete)
      key = DecodeKey(bytes + at, input.size() - at, true);
    EXPECT_NE(key.kind, DecodedKey::Kind::Incomplete) << "settled input left incomplete";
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
const std::vector<Form> KeySequences = {
    // Up 72
    {"\x1b[A", {Esc, 72}},
    {"\x1bOA", {Esc, 72}},
    {"\x1b[1;2A", {Esc, 72}},
    {"\x1b[1;5A", {Esc, 72}},
    {"\x1b[1;8A", {Esc, 72}},
    {"\x1bO5A", {Esc, 72}},
    {"\x1b[a", {Esc, 72}},
    {"\x1bOa", {Esc, 72}},
    {"\x1b\x1b[A", {Esc, 72}},
    {"\x1b\x1bOA", {Esc, 72}},
    // Down 80, Right 77, Left 75
    {"\x1b[B", {Esc, 80}},
    {"\x1bOB", {Esc, 80}},
    {"\x1b[1;3B", {Esc, 80}},
    {"\x1b[b", {Esc, 80}},
    {"\x1bOb", {Esc, 80}},
    {"\x1b[C", {Esc, 77}},
    {"\x1bOC", {Esc, 77}},
    {"\x1b[1;5C", {Esc, 77}},
    {"\x1b[c", {Esc, 77}},
    {"\x1bOc", {Esc, 77}},
    {"\x1b[D", {Esc, 75}},
    {"\x1bOD", {Esc, 75}},
    {"\x1b[1;6D", {Esc, 75}},
    {"\x1b[d", {Esc, 75}},
    {"\x1bOd", {Esc, 75}},
    // Home 71, End 79
    {"\x1b[H", {Esc, 71}},
    {"\x1bOH", {Esc, 71}},
    {"\x1b[1~", {Esc, 71}},
    {"\x1b[7~", {Esc, 71}},
    {"\x1b[1;5H", {Esc, 71}},
    {"\x1b[1;5~", {Esc, 71}},
    {"\x1b[7^", {Esc, 71}},
    {"\x1b[7$", {Esc, 71}},
    {"\x1b[7@", {Esc, 71}},
    {"\x1b[F", {Esc, 79}},
    {"\x1bOF", {Esc, 79}},
    {"\x1b[4~", {Esc, 79}},
    {"\x1b[8~", {Esc, 79}},
    {"\x1b[1;2F", {Esc, 79}},
    {"\x1b[4;2~", {Esc, 79}},
    {"\x1b[8^", {Esc, 79}},
    // PgUp 73, PgDn 81, Insert 82, Delete 83
    {"\x1b[5~", {Esc, 73}},
    {"\x1b[5;5~", {Esc, 73}},
    {"\x1b[5^", {Esc, 73}},
    {"\x1b[5$", {Esc, 73}},
    {"\x1b[6~", {Esc, 81}},
    {"\x1b[6;2~", {Esc, 81}},
    {"\x1b[6@", {Esc, 81}},
    {"\x1b[2~", {Esc, 82}},
    {"\x1b[2;5~", {Esc, 82}},
    {"\x1b[2$", {Esc, 82}},
    {"\x1b[3~", {Esc, 83}},
    {"\x1b[3;2~", {Esc, 83}},
    {"\x1b[3^", {Esc, 83}},
    // F1-F10 59-68
    {"\x1bOP", {Esc, 59}},
    {"\x1b[11~", {Esc, 59}},
    {"\x1b[[A", {Esc, 59}},
    {"\x1b[1;2P", {Esc, 59}},
    {"\x1bO2P", {Esc, 59}},
    {"\x1bOQ", {Esc, 60}},
    {"\x1b[12~", {Esc, 60}},
    {"\x1b[[B", {Esc, 60}},
    {"\x1bOR", {Esc, 61}},
    {"\x1b[13~", {Esc, 61}},
    {"\x1b[[C", {Esc, 61}},
    {"\x1b[25~", {Esc, 61}},
    {"\x1bOS", {Esc, 62}},
    {"\x1b[14~", {Esc, 62}},
    {"\x1b[[D", {Esc, 62}},
    {"\x1b[1;5S", {Esc, 62}},
    {"\x1b[15~", {Esc, 63}},
    {"\x1b[[E", {Esc, 63}},
    {"\x1b[15;2~", {Esc, 63}},
    {"\x1b[28~", {Esc, 63}},
    {"\x1b[17~", {Esc, 64}},
    {"\x1b[18~", {Esc, 65}},
    {"\x1b[31~", {Esc, 65}},
    {"\x1b[19~", {Esc, 66}},
    {"\x1b[20~", {Esc, 67}},
    {"\x1b[21~", {Esc, 68}},
    {"\x1b[21;5~", {Esc, 68}},
    {"\x1b[34~", {Esc, 68}},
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
  for (const Form& form : KeySequences) {
    EXPECT_EQ(DecodeAll(form.bytes), form.codes) << Printable(form.bytes);
  }
}

TEST(KeyDecoder, AKeySequenceIsDecodedWholeAndNeverFromPartOfIt) {
  // A sequence split over several reads must wait for its end, not be taken as an Esc.
  for (const Form& form : KeySequences) {
    const std::string s = form.bytes;
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    for (size_t n = 1; n < s.size(); ++n) {
      EXPECT_EQ(DecodeKey(bytes, n, false).kind, DecodedKey::Kind::Incomplete)
          << Printable(s) << " cut after " << n;
    }
    const DecodedKey whole = DecodeKey(bytes, s.size(), false);
    EXPECT_NE(whole.kind, DecodedKey::Kind::Incomplete) << Printable(s);
    EXPECT_EQ(whole.length, s.size()) << Printable(s);
  }
}

TEST(KeyDecoder, EscFollowedByWhatFormsNoSequenceReadsAsEscAndThenItsCodes) {
  const std::vector<Form> inputs = {
      {"\x1b", {Esc}},        // Esc alone, after the time-out
      {"\x1bH", {Esc, 'H'}},  // as on DOS: Esc then H is read as Up
      {"\x1bP", {Esc, 'P'}},
      {"\x1b\r", {Esc, 13}},
      {"\x1b\n", {Esc, 10}},
      {"\x1bx", {Esc, 'x'}},
      {"\x1b\x1b", {Esc, Esc}},
      {"\x1b\x1bx", {Esc, Esc, 'x'}},
      {"\x1b[", {Esc, '['}},
      {"\x1bO", {Esc, 'O'}},
      {"\x1b[[", {Esc, '[', '['}},
      {"\x1b[[x", {Esc, '[', '[', 'x'}},
      {"\x1b[1;5", {Esc, '[', '1', ';', '5'}},
      {"\x1b[\r", {Esc, '[', 13}},
      {"\x1bO\x1b[B", {Esc, 'O', Esc, 80}},
  };
  for (const Form& input : inputs) {
    EXPECT_EQ(DecodeAll(input.bytes), input.codes) << Printable(input.bytes);
  }
}

TEST(KeyDecoder, OrdinaryBytesAndSeveralKeysAtOnce) {
  const std::vector<Form> inputs = {
      {"\r", {13}},
      {"\n", {10}},  // Ctrl-J, or a line end of pasted text: no Enter
      {"a1 ", {'a', '1', ' '}},
      {"\x7f", {8}},  // Backspace as DEL, the PC's 8
      {"\x08\t", {8, 9}},
      {"\x1b[A\x1b[B\r", {Esc, 72, Esc, 80, 13}},
      {"\x1b[23~\x1b[A", {Esc, 72}},  // an unknown key swallowed, no more
      {"\x1bOP\x1bOA", {Esc, 59, Esc, 72}},
  };
  for (const Form& input : inputs) {
    EXPECT_EQ(DecodeAll(input.bytes), input.codes) << Printable(input.bytes);
  }
}

struct PasteMarkerCase {
  const char* what;
  std::string bytes;
  DecodedKey::Kind kind;
};

class PasteMarkerTest : public ::testing::TestWithParam<PasteMarkerCase> {};

TEST_P(PasteMarkerTest, IsItsOwnKindAndTakesNoKeys) {
  const PasteMarkerCase& c = GetParam();
  const auto* bytes = reinterpret_cast<const uint8_t*>(c.bytes.data());
  const DecodedKey key = DecodeKey(bytes, c.bytes.size(), false);
  EXPECT_EQ(key.kind, c.kind) << Printable(c.bytes);
  EXPECT_EQ(key.length, c.bytes.size()) << Printable(c.bytes);
  EXPECT_EQ(key.count, 0) << Printable(c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasteMarkerTest,
    ::testing::Values(PasteMarkerCase{"PasteStart", "\x1b[200~", DecodedKey::Kind::PasteStart},
                      PasteMarkerCase{"PasteEnd", "\x1b[201~", DecodedKey::Kind::PasteEnd},
                      // No key, no marker.
                      PasteMarkerCase{"Csi202", "\x1b[202~", DecodedKey::Kind::Ignored},
                      PasteMarkerCase{"Csi2000", "\x1b[2000~", DecodedKey::Kind::Ignored}),
    testing::NamedByWhat());

TEST(KeyDecoder, OverlongOrBrokenSequencesEndWithoutHangingOrSwallowingKeys) {
  // A CSI that never ends is no key sequence: its bytes come through as keys.
  const std::string endless = "\x1b[" + std::string(40, '1');
  const auto* bytes = reinterpret_cast<const uint8_t*>(endless.data());
  const DecodedKey key = DecodeKey(bytes, endless.size(), false);
  EXPECT_EQ(key.kind, DecodedKey::Kind::Keys);
  EXPECT_EQ(key.length, 1);
  EXPECT_EQ(key.codes[0], Esc);
  EXPECT_EQ(DecodeKey(bytes, 0, true).kind, DecodedKey::Kind::Incomplete);
  EXPECT_EQ(DecodeKey(bytes, 0, true).length, 0);
}

}  // namespace
}  // namespace veskor
