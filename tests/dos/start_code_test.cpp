// The start of VESKOR.COM runs on any PC: from _start to veskor_8086_end (both from the
// link map) every instruction must be one an 8086 or 8088 knows, since that code decides
// whether the processor is a 386 at all and refuses it otherwise. The built file is
// disassembled as 8086 code with objdump; any operand- or address-size prefix, 0Fh
// opcode, 80186 instruction or jump out of that stretch fails the test.
#include <gtest/gtest.h>
#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.hpp"

namespace veskor::testing {
namespace {

namespace fs = std::filesystem;

struct Instruction {
  unsigned address = 0;
  std::vector<unsigned> bytes;
  std::string text;
};

std::string Run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// The .COM file from offset `start` (an address at 100h and up) to `stop`, as 8086 code.
std::vector<Instruction> Disassemble(const fs::path& file, unsigned start, unsigned stop) {
  char range[64];
  snprintf(range, sizeof range, " --start-address=0x%x --stop-address=0x%x ", start, stop);
  const std::string output = Run(std::string("'" VESKOR_OBJDUMP "' -D -b binary -m i8086 ") +
                                 "--adjust-vma=0x100" + range + "'" + file.string() + "'");
  // "     10b:\t9c                   \tpushf"; a long instruction goes on with its bytes on
  // a line of their own.
  static const std::regex Line(R"(^\s*([0-9a-f]+):\t([0-9a-f ]+?)\s*(?:\t(.*))?$)");
  std::vector<Instruction> instructions;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, Line)) continue;
    std::vector<unsigned> bytes;
    std::istringstream hex(m[2].str());
    unsigned byte;
    while (hex >> std::hex >> byte) bytes.push_back(byte);
    if (!m[3].matched && !instructions.empty()) {
      for (unsigned b : bytes) instructions.back().bytes.push_back(b);
      continue;
    }
    instructions.push_back(
        Instruction{static_cast<unsigned>(std::stoul(m[1].str(), nullptr, 16)), bytes, m[3].str()});
  }
  return instructions;
}

// What keeps the instructions from running on an 8086, one line each; empty when nothing.
std::vector<std::string> Non8086(const std::vector<Instruction>& code, unsigned start,
                                 unsigned stop) {
  std::vector<std::string> problems;
  auto problem = [&](const Instruction& i, const std::string& why) {
    char at[16];
    snprintf(at, sizeof at, "%04X", i.address);
    problems.push_back(std::string(at) + " " + i.text + ": " + why);
  };
  unsigned expected = start;
  for (const Instruction& i : code) {
    if (i.address != expected) problem(i, "does not follow the instruction before it");
    expected = i.address + static_cast<unsigned>(i.bytes.size());
    size_t k = 0;
    // The 8086's own prefixes: LOCK, REP/REPNE, the segment overrides ES, CS, SS, DS.
    while (k < i.bytes.size() &&
           (i.bytes[k] == 0xF0 || i.bytes[k] == 0xF2 || i.bytes[k] == 0xF3 || i.bytes[k] == 0x26 ||
            i.bytes[k] == 0x2E || i.bytes[k] == 0x36 || i.bytes[k] == 0x3E)) {
      ++k;
    }
    if (k == i.bytes.size()) {
      problem(i, "a prefix with no instruction");
      continue;
    }
    const unsigned op = i.bytes[k];
    if (op == 0x66) problem(i, "operand-size prefix 66h (386)");
    if (op == 0x67) problem(i, "address-size prefix 67h (386)");
    if (op == 0x64 || op == 0x65) problem(i, "FS or GS prefix (386)");
    if (op == 0x0F) problem(i, "0Fh opcode (80286 and later; POP CS on an 8086)");
    if ((op >= 0x60 && op <= 0x63) || (op >= 0x68 && op <= 0x6F) || op == 0xC0 || op == 0xC1 ||
        op == 0xC8 || op == 0xC9) {
      problem(i, "an 80186 instruction");
    }
    if (i.text.find("(bad)") != std::string::npos) problem(i, "no valid instruction");
    // Control stays inside the stretch until it falls through at its end.
    static const std::regex Jump(R"(^(j[a-z]+|loop[a-z]*|call[a-z]*)\s+(\S+))");
    std::smatch m;
    if (std::regex_search(i.text, m, Jump)) {
      const std::string target = m[2].str();
      if (target.rfind("0x", 0) != 0) {
        problem(i, "a jump through a register or memory");
      } else {
        const unsigned to = static_cast<unsigned>(std::stoul(target, nullptr, 16));
        if (to < start || to > stop) problem(i, "leaves the 8086 part");
      }
    }
  }
  if (expected != stop) {
    char at[64];
    snprintf(at, sizeof at, "the instructions end at %04X, not at %04X", expected, stop);
    problems.push_back(at);
  }
  return problems;
}

// A symbol's address from the link map: "                0x0000016c                name".
unsigned MapSymbol(const std::string& name) {
  std::ifstream in(VESKOR_COM_MAP);
  std::string line;
  const std::regex symbol(R"(^\s+0x([0-9a-f]+)\s+)" + name + R"(\s*$)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, symbol))
      return static_cast<unsigned>(std::stoul(m[1], nullptr, 16));
  }
  return 0;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

TEST(StartCode, RunsOnAnyProcessorUntilItHasFoundA386) {
  const unsigned start = MapSymbol("_start");
  const unsigned stop = MapSymbol("veskor_8086_end");
  ASSERT_EQ(start, 0x100u) << "_start is not at the start of the file";
  ASSERT_GT(stop, start) << "no veskor_8086_end in " VESKOR_COM_MAP;
  const std::vector<Instruction> code = Disassemble(VESKOR_COM, start, stop);
  ASSERT_FALSE(code.empty()) << "objdump gave nothing";
  EXPECT_EQ(Joined(Non8086(code, start, stop)), "");

  // The stretch holds the checks and the refusals: PUSHF/POPF for the processor, AH=30h
  // for DOS, the texts written with AH=09h and the ends with AH=4Ch.
  std::string all;
  for (const Instruction& i : code) all += i.text + "\n";
  EXPECT_NE(all.find("pushf"), std::string::npos) << all;
  EXPECT_NE(all.find("mov    $0x3000,%ax"), std::string::npos) << all;
  EXPECT_NE(all.find("mov    $0x9,%ah"), std::string::npos) << all;
  EXPECT_NE(all.find("mov    $0x4c,%ah"), std::string::npos) << all;
}

// The check itself, on code made for it: each of these must be caught.
TEST(StartCode, TheCheckFindsWhatNeedsMoreThanAn8086) {
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string problem;  // part of the first problem found; empty: none
  };
  const std::vector<Case> cases = {
      {"8086 code", {0xFC, 0x9C, 0x5B, 0xB8, 0x00, 0x30, 0xCD, 0x21, 0xF3, 0xA4}, ""},
      {"32-bit move", {0xFC, 0x66, 0xB8, 0x00, 0x00, 0x00, 0x00}, "66h"},
      {"32-bit addressing", {0x67, 0x8B, 0x00}, "67h"},
      {"REP MOVSD", {0xF3, 0x66, 0xA5}, "66h"},
      {"CPUID", {0x0F, 0xA2}, "0Fh"},
      {"GS override", {0x65, 0x8A, 0x07}, "FS or GS"},
      {"PUSH immediate", {0x6A, 0x01}, "80186"},
      {"SHL by 4", {0xC1, 0xE0, 0x04}, "80186"},
      {"jump out", {0xEB, 0x10}, "leaves"},
      {"cut instruction", {0xFC, 0xB8, 0x00}, "end at"},
  };
  const ScratchFolder folder;
  for (const Case& c : cases) {
    const std::string file = folder / "CODE.COM";
    WriteBytes(file, c.bytes);
    const unsigned stop = 0x100 + static_cast<unsigned>(c.bytes.size());
    const std::vector<std::string> problems = Non8086(Disassemble(file, 0x100, stop), 0x100, stop);
    if (c.problem.empty()) {
      EXPECT_EQ(Joined(problems), "") << c.name;
    } else {
      ASSERT_FALSE(problems.empty()) << c.name << " passed";
      EXPECT_NE(Joined(problems).find(c.problem), std::string::npos) << c.name << ":\n"
                                                                     << Joined(problems);
    }
  }
}

}  // namespace
}  // namespace veskor::testing
