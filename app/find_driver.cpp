#include "app/find_driver.hpp"

#include "app/messages.hpp"
#include "driver/driver_file.hpp"

namespace veskor {

namespace {

// Writes the "Checking: " row for name and probes it. A failed open is reported on the
// row, which the caller ends; so is a failed close, which ends the search.
FileStep CheckName(Console& console, FileServices& files, const FileName& name) {
  console.WriteText("Checking: ");
  console.WriteText(name);
  console.WriteText(" = ");
  const IoResult probe = ProbeFile(files, name);
  if (probe.Failed()) {
    ReportError(console, probe.status);
    return probe.failedAt;
  }
  console.WriteLine("Found");
  return FileStep::None;
}

}  // namespace

DriverSearch FindDriver(Console& console, FileServices& files, const CommandLine& line,
                        FileName& name, FailedName failedName) {
  NameCandidates candidates(line);
  for (;;) {
    const bool proposed = candidates.Next(name);
    if (!proposed) {
      if (line.usageAsked) return DriverSearch::UsageAsked;
      name.Assign(DefaultName);
    }
    // A name cut to fit would be another file, and falling back to IPX.COM would
    // reconfigure a driver that was not asked for: the search ends here.
    if (name.WasCut()) {
      console.WriteText("ERROR: This file name is too long for VESKOR!!!");
      return DriverSearch::NoDriverFile;
    }
    const FileStep failed = CheckName(console, files, name);
    if (failed == FileStep::None) {
      return line.usageAsked ? DriverSearch::UsageAsked : DriverSearch::Found;
    }
    // A failed close ends the search, and so does the default's failure.
    if (failed == FileStep::Close || !proposed || failedName == FailedName::EndsSearch) {
      return DriverSearch::NoDriverFile;
    }
    console.EndLine();
  }
}

}  // namespace veskor
