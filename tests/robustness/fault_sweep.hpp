// The fault sweep over a whole run, shared by the in-memory file layer and the real POSIX
// one: which request fails, how, and what the run must leave on the screen and on disk.
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "robustness_support.hpp"
#include "support/memory_platform.hpp"

namespace veskor::robustness {

using Request = testing::MemoryFiles::Request;

// A whole run with the choice on the command line ("veskor 2"): probe, load, save; the
// kind of each request that testing::run_request names.
inline const std::vector<Request> RunRequests = {
    Request::Open,  Request::Close,       Request::Open,  Request::Read,
    Request::Close, Request::OpenForSave, Request::Write, Request::Close};

// The raw codes of each error class the file layer can leave, and one it never names.
inline const std::vector<uint16_t> RawCodes = {2, 3, 5, 4, 150, 152, 162, 999};

struct Variant {
  std::string label;
  testing::MemoryFiles::Fault fault;
};

// Every variant for request number n: each raw code, and short counts where the request
// transfers bytes; each once and from there on. withShortReads is false where a short
// read cannot happen without an error (a real file read to its end).
std::vector<Variant> VariantsAt(int n, uint16_t driverSize, size_t signatureOffset,
                                bool withShortReads);

// What a run with that fault must end in.
struct Outcome {
  Rows screen;
  bool driverUnchanged = false;  // the old driver, byte for byte
  bool driverNew = false;        // the new driver, byte for byte; neither: old or new
};
Outcome Expected(const testing::MemoryFiles::Fault& fault, uint16_t driverSize,
                 size_t signatureOffset);

// The screens of a run that got through.
Rows SavedScreen();
Rows RefusedScreen();

// Whether bytes are the old driver, the new one, or neither.
std::string Judge(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& before,
                  const std::vector<uint8_t>& after, const Outcome& outcome);

}  // namespace veskor::robustness
