#include "fault_sweep.hpp"

#include <map>
#include <stdexcept>

#include "platform/result_codes.hpp"

namespace veskor::robustness {

namespace {

// The report of each raw code in RawCodes, as the user must read it.
std::string Error(uint16_t raw) {
  static const std::map<uint16_t, std::string> Reports = {
      {2, "ERROR: Path not found"},
      {3, "ERROR: Path not found"},
      {4, "ERROR: 243"},
      {5, "ERROR: File locked or hidden"},
      {150, "ERROR: Drive not ready, or write protected"},
      {152, "ERROR: Drive not ready, or write protected"},
      {162, "ERROR: Drive not ready, or write protected"},
      {999, "ERROR: Drive not ready, or write protected"},
  };
  const auto found = Reports.find(raw);
  if (found == Reports.end()) throw std::logic_error("no report listed for this raw code");
  return found->second;
}

const Rows FoundAndLoading = {"Checking: IPX.COM = Found", "Loading IPX..."};
const Rows Quiet = {"", "IPX NOT reconfigured!"};
const Rows Loud = {"", "IPX NOT reconfigured!!!"};
const Rows MayBe = {"", "IPX may be reconfigured!  Run VESKOR again and read \"Previous choice\"."};

// Whether a fault acts on request number n of the run, whose request is of that kind and
// asks to transfer asked bytes.
bool Bites(const testing::MemoryFiles::Fault& f, int n, Request kind, uint16_t asked) {
  if (!f.Covers(n)) return false;
  if (f.code != 0) return true;
  const bool transfers = kind == Request::Read || kind == Request::Write;
  return transfers && f.count && *f.count < asked;
}

}  // namespace

std::vector<Variant> VariantsAt(int n, uint16_t driverSize, size_t signatureOffset,
                                bool withShortReads) {
  std::vector<Variant> variants;
  for (bool fromThereOn : {false, true}) {
    const std::string when = fromThereOn ? " from request " : " at request ";
    for (uint16_t code : RawCodes) {
      variants.push_back({"code " + std::to_string(code) + when + std::to_string(n),
                          {n, fromThereOn, code, std::nullopt}});
    }
    const Request kind =
        n <= static_cast<int>(RunRequests.size()) ? RunRequests[n - 1] : Request::Open;
    std::vector<uint16_t> counts;
    if (kind == Request::Read && withShortReads) {
      // Nothing, a signature cut short, all but the last byte.
      counts = {0, static_cast<uint16_t>(signatureOffset + 20),
                static_cast<uint16_t>(driverSize - 1)};
    }
    if (kind == Request::Write) {
      counts = {0, 1, static_cast<uint16_t>(driverSize / 2), static_cast<uint16_t>(driverSize - 1)};
      // Half the bytes written, then a general failure.
      variants.push_back({"162 after half" + when + std::to_string(n),
                          {n, fromThereOn, 162, static_cast<uint16_t>(driverSize / 2)}});
    }
    for (uint16_t count : counts) {
      variants.push_back({"count " + std::to_string(count) + when + std::to_string(n),
                          {n, fromThereOn, 0, count}});
    }
  }
  return variants;
}

Rows SavedScreen() {
  return Screenful(
      Concat({Banner, FoundAndLoading, Rows(17, ""), {"File: IPX.COM", "Saving IPX...Saved!"}}));
}

Rows RefusedScreen() {
  return Screenful(Concat({Banner,
                           FoundAndLoading,
                           {"VESKOR only supports certain cards: All D-Link Cards",
                            "                                    Novell NE-1000, NE-2000 & "
                            "TRXNET Cards",
                            "", "This IPX isn't for one of these cards!!!", ""},
                           Usage,
                           Quiet}));
}

Outcome Expected(const testing::MemoryFiles::Fault& f, uint16_t driverSize,
                 size_t signatureOffset) {
  using namespace testing::run_request;
  uint16_t loaded = driverSize;  // what the read brought in, and the save writes
  for (int n = 1; n <= static_cast<int>(RunRequests.size()); ++n) {
    const Request kind = RunRequests[n - 1];
    const uint16_t asked = kind == Request::Read ? driverSize : loaded;
    if (!Bites(f, n, kind, asked)) continue;
    Outcome o;
    const std::string error = f.code != 0 ? Error(f.code) : "";
    switch (n) {
      case ProbeOpen:  // the probe's open and its close: reported on the "Checking" row
      case ProbeClose:
        o.screen = Screenful(Concat({Banner, {"Checking: IPX.COM = " + error}, Usage, Loud}));
        o.driverUnchanged = true;
        return o;
      case LoadOpen:  // the load's open and its close
      case LoadClose:
        o.screen = Screenful(Concat({Banner, FoundAndLoading, {error}, Usage, Loud}));
        o.driverUnchanged = true;
        return o;
      case LoadRead:
        if (f.code != 0) {
          o.screen = Screenful(Concat({Banner, FoundAndLoading, {error}, Usage, Quiet}));
          o.driverUnchanged = true;
          return o;
        }
        // A short read is all there is of the file: it is searched and saved as such.
        loaded = *f.count;
        if (loaded < signatureOffset + 21) {
          o.screen = RefusedScreen();
          o.driverUnchanged = true;
          return o;
        }
        continue;
      case SaveOpen:  // the save's open, write and close
      case SaveWrite:
      case SaveClose: {
        if (n == SaveWrite && f.code == 0) {
          // Short, told on the "Saving IPX..." row: nothing written leaves the old driver.
          const Rows told =
              *f.count == 0
                  ? Rows{"Saving IPX...ERROR: The IPX file wasn't written!  It is as it was.", ""}
                  : Rows{
                        "Saving IPX...ERROR: Part of the IPX file wasn't written!  It may be "
                        "corrupted!!!",
                        "", ""};
          o.screen = Screenful(Concat({Banner,
                                       FoundAndLoading,
                                       Rows(17, ""),
                                       {"File: IPX.COM"},
                                       told,
                                       Usage,
                                       Quiet,
                                       {"", ""}}));
          o.driverUnchanged = *f.count == 0;
          return o;
        }
        // On a cleared screen; once bytes went out, the new setting may be in the file.
        // A write-protected disk took none, even where only the close found it out.
        const bool wrote = (n == SaveClose || (n == SaveWrite && f.count && *f.count > 0)) &&
                           f.code != dos_code::WriteProtected;
        o.screen = Screenful(Concat({{error, ""}, Usage, wrote ? MayBe : Loud}));
        o.driverUnchanged = !wrote;
        return o;
      }
      default:
        break;
    }
  }
  Outcome o;
  o.screen = SavedScreen();
  o.driverNew = true;
  return o;
}

std::string Judge(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& before,
                  const std::vector<uint8_t>& after, const Outcome& outcome) {
  if (bytes.size() < before.size()) {
    return "the driver is shorter: " + std::to_string(bytes.size()) + " of " +
           std::to_string(before.size()) + " bytes";
  }
  if (outcome.driverUnchanged) return bytes == before ? "" : "the driver changed";
  if (outcome.driverNew) return bytes == after ? "" : "the driver is not the new one";
  return bytes == before || bytes == after ? "" : "the driver is neither the old nor the new one";
}

}  // namespace veskor::robustness
