// The start of VESKOR.COM runs on any PC: from _start to veskor_8086_end (both from the
// link map) every instruction must be one an 8086 or 8088 knows, since that code decides
// whether the processor is a 386 at all and refuses it otherwise. The built file is
// disassembled as 8086 code with objdump; any operand- or address-size prefix, 0Fh
// opcode, 80186 instruction or jump out of that stretch fails the test. The stretch is
// then run on models of an 8086, a 286 and a 386, which must each get their answer.
#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/table_test.hpp"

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

struct CheckCase {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string problem;  // part of the first problem found; empty: none
};

class Non8086CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Non8086CheckTest, FindsWhatNeedsMoreThanAn8086) {
  const CheckCase& c = GetParam();
  const ScratchFolder folder;
  const std::string file = folder / "CODE.COM";
  WriteBytes(file, c.bytes);
  const unsigned stop = 0x100 + static_cast<unsigned>(c.bytes.size());
  const std::vector<std::string> problems = Non8086(Disassemble(file, 0x100, stop), 0x100, stop);
  if (c.problem.empty()) {
    EXPECT_EQ(Joined(problems), "");
  } else {
    ASSERT_FALSE(problems.empty()) << "passed";
    EXPECT_NE(Joined(problems).find(c.problem), std::string::npos) << Joined(problems);
  }
}

// The check itself, on code made for it: each of these must be caught.
INSTANTIATE_TEST_SUITE_P(
    StartCode, Non8086CheckTest,
    ::testing::Values(
        CheckCase{"Code8086", {0xFC, 0x9C, 0x5B, 0xB8, 0x00, 0x30, 0xCD, 0x21, 0xF3, 0xA4}, ""},
        CheckCase{"Move32Bit", {0xFC, 0x66, 0xB8, 0x00, 0x00, 0x00, 0x00}, "66h"},
        CheckCase{"Addressing32Bit", {0x67, 0x8B, 0x00}, "67h"},
        CheckCase{"RepMovsd", {0xF3, 0x66, 0xA5}, "66h"}, CheckCase{"Cpuid", {0x0F, 0xA2}, "0Fh"},
        CheckCase{"GsOverride", {0x65, 0x8A, 0x07}, "FS or GS"},
        CheckCase{"PushImmediate", {0x6A, 0x01}, "80186"},
        CheckCase{"ShlBy4", {0xC1, 0xE0, 0x04}, "80186"},
        CheckCase{"JumpOut", {0xEB, 0x10}, "leaves"},
        CheckCase{"CutInstruction", {0xFC, 0xB8, 0x00}, "end at"}),
    NamedByWhat());

// The processor check itself, run on models of the processors it tells apart: a small
// interpreter of the 8086 instructions that the stretch may use, over the program's one
// segment as DOS leaves it. Any instruction, operand form or DOS call the model does not
// know ends the run with a problem, so a stretch the model did not really run never passes.

// What POPF leaves in FLAGS bits 12-15 on each processor.
enum class Processor {
  Intel8086,   // the 8086, 8088 and 80186: always set
  Intel80286,  // in real mode: always clear
  Intel80386,  // and later: IOPL and NT (12-14) as loaded; 15 always clear
};

struct Outcome {
  bool passed = false;  // control reached the end of the stretch
  int exitCode = -1;    // AH=4Ch's code; -1: none (INT 20h, or not ended)
  bool ended = false;   // by INT 21h AH=4Ch or INT 20h
  std::string text;     // what INT 21h AH=09h wrote
  std::string problem;  // why the model stopped; empty when it ran to an end
  uint16_t flags = 0;   // FLAGS where it stopped
};

class Model8086 {
 public:
  // code is loaded at 100h; the run starts at start and passes on reaching stop.
  Model8086(Processor processor, const std::vector<uint8_t>& code, uint16_t dosVersion)
      : processor_(processor), dosVersion_(dosVersion), memory_(0x10000, 0) {
    std::copy(code.begin(), code.begin() + std::min<size_t>(code.size(), 0xFF00),
              memory_.begin() + 0x100);
    memory_[0] = 0xCD;  // the PSP's INT 20h
    memory_[1] = 0x20;
    Store16(2, MemoryTop);
    reg_[Sp] = 0xFFFE;
    flags_ = initialFlags_ = Stored(0x0202);  // IF set, as DOS starts a program
  }

  Outcome Run(uint16_t start, uint16_t stop) {
    ip_ = start;
    Outcome outcome;
    for (int steps = 0; steps < 10000 && problem_.empty() && !ended_; ++steps) {
      if (ip_ == stop) {
        outcome.passed = true;
        break;
      }
      if (ip_ < start || ip_ > stop) {
        Problem("left the stretch");
        break;
      }
      at_ = ip_;
      Step();
    }
    if (!outcome.passed && problem_.empty() && !ended_) Problem("no end after 10000 steps");
    outcome.exitCode = exitCode_;
    outcome.ended = ended_;
    outcome.text = text_;
    outcome.problem = problem_;
    outcome.flags = flags_;
    return outcome;
  }

  uint16_t InitialFlags() const { return initialFlags_; }

 private:
  static constexpr uint16_t ProgramSegment = 0x1000;
  static constexpr uint16_t MemoryTop = 0xA000;  // 640 KiB
  enum { Ax, Cx, Dx, Bx, Sp, Bp, Si, Di };
  enum {
    CarryFlag = 0x0001,
    ZeroFlag = 0x0040,
    SignFlag = 0x0080,
    DirectionFlag = 0x0400,
    OverflowFlag = 0x0800
  };

  // An operand of a ModR/M byte: a register (reg >= 0) or an offset in the segment.
  struct Operand {
    int reg = -1;
    uint16_t offset = 0;
  };

  // What FLAGS holds after loading a value into it on this processor.
  uint16_t Stored(uint16_t loaded) const {
    const auto low = static_cast<uint16_t>((loaded & 0x0FD5) | 0x0002);  // bit 1 always set
    switch (processor_) {
      case Processor::Intel8086:
        return static_cast<uint16_t>(low | 0xF000);
      case Processor::Intel80286:
        return low;
      case Processor::Intel80386:
        break;
    }
    return static_cast<uint16_t>(low | (loaded & 0x7000));
  }

  void Problem(const std::string& why) {
    if (!problem_.empty()) return;
    char where[8];
    snprintf(where, sizeof where, "%04X ", at_);
    problem_ = where + why;
  }
  void Unknown(const char* what, unsigned value) {
    char text[64];
    snprintf(text, sizeof text, "%s %02Xh not in the model", what, value);
    Problem(text);
  }

  uint8_t Fetch8() { return memory_[ip_++]; }
  uint16_t Fetch16() {
    const uint16_t low = Fetch8();
    return static_cast<uint16_t>(low | Fetch8() << 8);
  }
  uint16_t Load16(uint16_t at) const {
    return static_cast<uint16_t>(memory_[at] | memory_[static_cast<uint16_t>(at + 1)] << 8);
  }
  void Store16(uint16_t at, uint16_t value) {
    memory_[at] = static_cast<uint8_t>(value);
    memory_[static_cast<uint16_t>(at + 1)] = static_cast<uint8_t>(value >> 8);
  }
  void Push(uint16_t value) {
    reg_[Sp] = static_cast<uint16_t>(reg_[Sp] - 2);
    Store16(reg_[Sp], value);
  }
  uint16_t Pop() {
    const uint16_t value = Load16(reg_[Sp]);
    reg_[Sp] = static_cast<uint16_t>(reg_[Sp] + 2);
    return value;
  }

  // Decodes a ModR/M byte; returns the reg field, sets the r/m operand.
  int ModRm(Operand& operand) {
    const uint8_t byte = Fetch8();
    const int mod = byte >> 6;
    const int rm = byte & 7;
    if (mod == 3) {
      operand.reg = rm;
      return (byte >> 3) & 7;
    }
    static const int BaseRegisters[8][2] = {{Bx, Si}, {Bx, Di}, {Bp, Si}, {Bp, Di},
                                            {Si, -1}, {Di, -1}, {Bp, -1}, {Bx, -1}};
    uint16_t offset = 0;
    if (mod == 0 && rm == 6) {
      offset = Fetch16();
    } else {
      offset = reg_[BaseRegisters[rm][0]];
      if (BaseRegisters[rm][1] >= 0)
        offset = static_cast<uint16_t>(offset + reg_[BaseRegisters[rm][1]]);
      if (mod == 1) offset = static_cast<uint16_t>(offset + static_cast<int8_t>(Fetch8()));
      if (mod == 2) offset = static_cast<uint16_t>(offset + Fetch16());
    }
    operand.offset = offset;
    return (byte >> 3) & 7;
  }

  uint16_t Get(const Operand& o, bool wide) const {
    if (o.reg < 0) return wide ? Load16(o.offset) : memory_[o.offset];
    if (wide) return reg_[o.reg];
    const uint16_t r = reg_[o.reg & 3];
    return o.reg < 4 ? (r & 0xFF) : (r >> 8);
  }
  void Set(const Operand& o, bool wide, uint16_t value) {
    if (o.reg < 0) {
      if (wide) {
        Store16(o.offset, value);
      } else {
        memory_[o.offset] = static_cast<uint8_t>(value);
      }
    } else if (wide) {
      reg_[o.reg] = value;
    } else {
      uint16_t& r = reg_[o.reg & 3];
      r = o.reg < 4 ? static_cast<uint16_t>((r & 0xFF00) | (value & 0xFF))
                    : static_cast<uint16_t>((r & 0x00FF) | (value & 0xFF) << 8);
    }
  }
  static Operand Register(int reg) { return Operand{reg, 0}; }

  void SetFlag(uint16_t flag, bool on) {
    flags_ = static_cast<uint16_t>(on ? flags_ | flag : flags_ & ~flag);
  }
  void SetResultFlags(uint32_t result, bool wide) {
    const uint32_t mask = wide ? 0xFFFF : 0xFF;
    SetFlag(ZeroFlag, (result & mask) == 0);
    SetFlag(SignFlag, (result & (wide ? 0x8000 : 0x80)) != 0);
  }

  // ADD, OR, AND, SUB, XOR, CMP (group 1 numbers 0, 1, 4, 5, 6, 7); ADC and SBB are not
  // in the model. Returns false for those.
  bool Alu(int op, const Operand& target, bool wide, uint16_t b) {
    const uint32_t mask = wide ? 0xFFFF : 0xFF;
    const uint32_t sign = wide ? 0x8000 : 0x80;
    const uint32_t a = Get(target, wide);
    uint32_t result = 0;
    switch (op) {
      case 0:
        result = a + b;
        SetFlag(CarryFlag, result > mask);
        SetFlag(OverflowFlag, ((a ^ result) & (b ^ result) & sign) != 0);
        break;
      case 5:
      case 7:
        result = a - b;
        SetFlag(CarryFlag, a < b);
        SetFlag(OverflowFlag, ((a ^ b) & (a ^ result) & sign) != 0);
        break;
      case 1:
      case 4:
      case 6:
        result = op == 1 ? (a | b) : op == 4 ? (a & b) : (a ^ b);
        SetFlag(CarryFlag, false);
        SetFlag(OverflowFlag, false);
        break;
      default:
        Unknown("ALU operation", static_cast<unsigned>(op));
        return false;
    }
    SetResultFlags(result, wide);
    if (op != 7) Set(target, wide, static_cast<uint16_t>(result & mask));
    return true;
  }
  void Test(uint16_t a, uint16_t b, bool wide) {
    SetFlag(CarryFlag, false);
    SetFlag(OverflowFlag, false);
    SetResultFlags(a & b, wide);
  }

  bool Condition(int code) {
    const bool cf = flags_ & CarryFlag, zf = flags_ & ZeroFlag, sf = flags_ & SignFlag,
               of = flags_ & OverflowFlag;
    bool holds = false;
    switch (code >> 1) {
      case 0:
        holds = of;
        break;
      case 1:
        holds = cf;
        break;
      case 2:
        holds = zf;
        break;
      case 3:
        holds = cf || zf;
        break;
      case 4:
        holds = sf;
        break;
      case 6:
        holds = sf != of;
        break;
      case 7:
        holds = zf || sf != of;
        break;
      default:
        Unknown("jump on parity", static_cast<unsigned>(0x70 + code));
        break;
    }
    return (code & 1) ? !holds : holds;
  }

  void Interrupt(uint8_t number) {
    const uint8_t ah = static_cast<uint8_t>(reg_[Ax] >> 8);
    if (number == 0x20) {
      ended_ = true;
    } else if (number != 0x21) {
      Unknown("INT", number);
    } else if (ah == 0x30) {
      // AL the major version, AH the minor one; BX and CX the OEM and serial numbers.
      reg_[Ax] = static_cast<uint16_t>((dosVersion_ >> 8) | (dosVersion_ & 0xFF) << 8);
      reg_[Bx] = 0;
      reg_[Cx] = 0;
    } else if (ah == 0x09) {
      for (uint16_t at = reg_[Dx];; ++at) {
        if (memory_[at] == '$') break;
        text_.push_back(static_cast<char>(memory_[at]));
        if (text_.size() > 1000) {
          Problem("AH=09h text without its \"$\"");
          break;
        }
      }
    } else if (ah == 0x4C) {
      ended_ = true;
      exitCode_ = reg_[Ax] & 0xFF;
    } else {
      Unknown("INT 21h function", ah);
    }
  }

  void Step() {
    const uint8_t op = Fetch8();
    Operand o;
    if (op < 0x40 && (op & 7) < 6) {
      const int alu = op >> 3;
      const bool wide = op & 1;
      if (alu == 2 || alu == 3) return Unknown("opcode", op);
      if ((op & 7) >= 4) {
        Alu(alu, Register(Ax), wide, wide ? Fetch16() : Fetch8());
        return;
      }
      const int reg = ModRm(o);
      if (op & 2) {
        const uint16_t from = Get(o, wide);
        Alu(alu, Register(reg), wide, from);
      } else {
        Alu(alu, o, wide, Get(Register(reg), wide));
      }
      return;
    }
    if (op >= 0x50 && op <= 0x57) return Push(reg_[op & 7]);
    if (op >= 0x58 && op <= 0x5F) {
      reg_[op & 7] = Pop();
      return;
    }
    if (op >= 0x70 && op <= 0x7F) {
      const int8_t displacement = static_cast<int8_t>(Fetch8());
      if (Condition(op & 15)) ip_ = static_cast<uint16_t>(ip_ + displacement);
      return;
    }
    if (op >= 0xB0 && op <= 0xB7) return Set(Register(op & 7), false, Fetch8());
    if (op >= 0xB8 && op <= 0xBF) {
      reg_[op & 7] = Fetch16();
      return;
    }
    switch (op) {
      case 0x80:
      case 0x81:
      case 0x83: {
        const int alu = ModRm(o);
        const uint16_t b = op == 0x81   ? Fetch16()
                           : op == 0x83 ? static_cast<uint16_t>(static_cast<int8_t>(Fetch8()))
                                        : Fetch8();
        Alu(alu, o, op != 0x80, b);
        return;
      }
      case 0x84:
      case 0x85: {
        const int reg = ModRm(o);
        return Test(Get(o, op & 1), Get(Register(reg), op & 1), op & 1);
      }
      case 0x86:
      case 0x87: {
        const int reg = ModRm(o);
        const uint16_t a = Get(o, op & 1);
        Set(o, op & 1, Get(Register(reg), op & 1));
        return Set(Register(reg), op & 1, a);
      }
      case 0x88:
      case 0x89:
      case 0x8A:
      case 0x8B: {
        const int reg = ModRm(o);
        if (op & 2) return Set(Register(reg), op & 1, Get(o, op & 1));
        return Set(o, op & 1, Get(Register(reg), op & 1));
      }
      case 0x8C:
        // All four segment registers hold the PSP's segment, as DOS starts a .COM.
        if (ModRm(o) > 3) return Unknown("segment register of 8Ch", op);
        return Set(o, true, ProgramSegment);
      case 0x9C:
        return Push(flags_);
      case 0x9D:
        flags_ = Stored(Pop());
        return;
      case 0xA0:
      case 0xA1:
        return Set(Register(Ax), op & 1, Get(Operand{-1, Fetch16()}, op & 1));
      case 0xA2:
      case 0xA3:
        return Set(Operand{-1, Fetch16()}, op & 1, Get(Register(Ax), op & 1));
      case 0xCD:
        return Interrupt(Fetch8());
      case 0xE9: {
        const uint16_t displacement = Fetch16();
        ip_ = static_cast<uint16_t>(ip_ + displacement);
        return;
      }
      case 0xEB: {
        const int8_t displacement = static_cast<int8_t>(Fetch8());
        ip_ = static_cast<uint16_t>(ip_ + displacement);
        return;
      }
      case 0xF6:
      case 0xF7: {
        if (ModRm(o) != 0) return Unknown("group 3 form of", op);
        const uint16_t b = op & 1 ? Fetch16() : Fetch8();
        return Test(Get(o, op & 1), b, op & 1);
      }
      case 0xFC:
        return SetFlag(DirectionFlag, false);
      default:
        return Unknown("opcode", op);
    }
  }

  Processor processor_;
  uint16_t dosVersion_;
  std::vector<uint8_t> memory_;
  uint16_t reg_[8] = {};
  uint16_t ip_ = 0;
  uint16_t at_ = 0;  // the instruction being run
  uint16_t flags_ = 0;
  uint16_t initialFlags_ = 0;
  bool ended_ = false;
  int exitCode_ = -1;
  std::string text_;
  std::string problem_;
};

struct ProcessorCase {
  const char* what;
  Processor processor;
  std::string text;  // written before the end
  int exitCode;      // -1: goes on past the checks
};

class ProcessorCheckTest : public ::testing::TestWithParam<ProcessorCase> {};

TEST_P(ProcessorCheckTest, RefusesEveryProcessorBeforeThe386AndPassesThe386On) {
  const ProcessorCase& c = GetParam();
  const unsigned start = MapSymbol("_start");
  const unsigned stop = MapSymbol("veskor_8086_end");
  ASSERT_EQ(start, 0x100u);
  ASSERT_GT(stop, start);
  const std::vector<uint8_t> com = ReadBytes(VESKOR_COM);
  ASSERT_GT(com.size(), stop - 0x100);
  // DOS 5.0 with 640 KiB: only the processor can stop the run.
  Model8086 model(c.processor, com, 0x0500);
  const Outcome outcome = model.Run(static_cast<uint16_t>(start), static_cast<uint16_t>(stop));
  ASSERT_EQ(outcome.problem, "");
  EXPECT_EQ(outcome.text, c.text);
  EXPECT_EQ(outcome.exitCode, c.exitCode);
  EXPECT_EQ(outcome.passed, c.exitCode < 0);
  EXPECT_EQ(outcome.ended, c.exitCode >= 0);
  if (outcome.passed) {
    // The flag bits it tried are put back: the compiled code starts on FLAGS as found.
    EXPECT_EQ(outcome.flags & 0xF700, model.InitialFlags() & 0xF700);
  }
}

INSTANTIATE_TEST_SUITE_P(StartCode, ProcessorCheckTest,
                         ::testing::Values(
                             // 8086, 8088 or 80186.
                             ProcessorCase{"Intel8086", Processor::Intel8086,
                                           "VESKOR needs an 80386 or later.\r\n", 1},
                             ProcessorCase{"Intel80286", Processor::Intel80286,
                                           "VESKOR needs an 80386 or later.\r\n", 1},
                             // 80386 or later.
                             ProcessorCase{"Intel80386", Processor::Intel80386, "", -1}),
                         NamedByWhat());

// The model itself: whatever it does not know stops it, so it passes no code unrun.
struct ModelCase {
  const char* what;
  std::vector<uint8_t> bytes;
  std::string problem;  // part of the problem; empty: runs to the end
};

class ModelStopTest : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelStopTest, AtWhatItDoesNotKnow) {
  const ModelCase& c = GetParam();
  Model8086 model(Processor::Intel80386, c.bytes, 0x0500);
  const Outcome outcome = model.Run(0x100, static_cast<uint16_t>(0x100 + c.bytes.size()));
  if (c.problem.empty()) {
    EXPECT_EQ(outcome.problem, "");
    EXPECT_TRUE(outcome.passed);
  } else {
    EXPECT_NE(outcome.problem.find(c.problem), std::string::npos) << outcome.problem;
    EXPECT_FALSE(outcome.passed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    StartCode, ModelStopTest,
    ::testing::Values(ModelCase{"KnownCode",
                                {0xFC, 0xB8, 0x00, 0x30, 0xCD, 0x21, 0x9C, 0x5B, 0x39, 0xD8, 0x74,
                                 0x00},
                                ""},
                      ModelCase{"Cpuid", {0xFC, 0x0F, 0xA2}, "0101 opcode 0Fh"},
                      ModelCase{"Move32Bit", {0x66, 0xB8, 0x00, 0x00, 0x00, 0x00}, "opcode 66h"},
                      ModelCase{"Shift8086", {0xD1, 0xE0}, "opcode D1h"},
                      ModelCase{"OtherDosCall", {0xB4, 0x3D, 0xCD, 0x21}, "INT 21h function 3Dh"},
                      ModelCase{"JumpOut", {0xEB, 0x10}, "left the stretch"},
                      ModelCase{"EndlessLoop", {0xEB, 0xFE}, "no end"}),
    NamedByWhat());

}  // namespace
}  // namespace veskor::testing
