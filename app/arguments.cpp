#include "app/arguments.hpp"

#include "app/messages.hpp"
#include "driver/driver_file.hpp"

namespace veskor {

namespace {

constexpr const char* DefaultName = "IPX.COM";

// "/" separates folders on a host and is taken by DOS as well, so it ends a path too.
bool IsPathSeparator(uint8_t c) {
  return c == '\\' || c == '/';
}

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

int16_t ChoiceFromArgument(const Text<255>& argument) {
  const int16_t first = argument.At(0);
  if (argument.Length() == 1) return static_cast<int16_t>(first - 48);
  const int16_t second = argument.At(1);
  return static_cast<int16_t>((first - 48) * 10 + (second - 48));
}

void CompleteFileName(FileName& name) {
  if (IsPathSeparator(name.Last())) name.Append(DefaultName);
  const uint16_t length = name.Length();
  // The fourth character from the end is at 0-based index length - 4.
  if (length < 4 || name.At(static_cast<uint16_t>(length - 4)) != '.') name.Append(".COM");
}

ArgumentsOutcome ParseArguments(Console& console, FileServices& files, const Arguments& arguments,
                                FileName& name, DriverConfig& config) {
  name.Clear();
  config.choice = -1;

  for (int i = 0; i < arguments.count; ++i) {
    const Text<255> argument(arguments.words[i]);
    if (argument.Empty()) continue;
    if (argument.Equals("?") || argument.Equals("/?")) {
      ShowUsage(console);
      return ArgumentsOutcome::UsageShown;
    }
    if (argument.Length() > 2) {
      if (!name.Empty()) continue;
      name.Assign(argument);
      CompleteFileName(name);
      const FileStep failed = CheckName(console, files, name);
      if (failed == FileStep::Close) return ArgumentsOutcome::NoDriverFile;
      if (failed != FileStep::None) {
        console.EndLine();
        name.Clear();
      }
    } else if (config.choice == -1) {
      config.choice = ChoiceFromArgument(argument);
      if (config.choice > 15) config.choice = -1;
    }
  }
  if (!name.Empty()) return ArgumentsOutcome::DriverFound;

  name.Assign(DefaultName);
  if (CheckName(console, files, name) != FileStep::None) return ArgumentsOutcome::NoDriverFile;
  return ArgumentsOutcome::DriverFound;
}

}  // namespace veskor
