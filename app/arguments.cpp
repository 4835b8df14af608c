#include "app/arguments.hpp"

#include "app/messages.hpp"
#include "driver/driver_file.hpp"

namespace veskor {

namespace {

constexpr const char* kDefaultName = "IPX.COM";

// "/" separates folders on a host and is taken by DOS as well, so it ends a path too.
bool IsPathSeparator(uint8_t c) {
  return c == '\\' || c == '/';
}

// Writes the "Checking: " row for name and probes it; true when the file opened.
bool CheckName(Console& console, FileServices& files, const FileName& name) {
  console.WriteText("Checking: ");
  console.WriteText(name);
  console.WriteText(" = ");
  const IoStatus status = ProbeFile(console, files, name);
  if (status > 0) {
    ReportError(console, status);
    return false;
  }
  console.WriteText("Found");
  console.EndLine();
  return true;
}

}  // namespace

int16_t ChoiceFromArgument(const Text<255>& argument) {
  const int16_t c1 = argument.At(0);
  if (argument.Length() == 1) return static_cast<int16_t>(c1 - 48);
  const int16_t c2 = argument.At(1);
  return static_cast<int16_t>((c1 - 48) * 10 + (c2 - 48));
}

void CompleteFileName(FileName& name) {
  if (IsPathSeparator(name.Last())) name.Append(kDefaultName);
  const uint16_t length = name.Length();
  // The fourth character from the end is at 0-based index length - 4.
  if (length < 4 || name.At(static_cast<uint16_t>(length - 4)) != '.') name.Append(".COM");
}

void ParseArguments(Console& console, FileServices& files, const Arguments& arguments,
                    FileName& name, DriverConfig& config) {
  name.Clear();
  config.choice = -1;

  for (int i = 0; i < arguments.count; ++i) {
    const Text<255> argument(arguments.words[i]);
    if (argument.Empty()) continue;
    if (argument.Equals("?") || argument.Equals("/?")) {
      ShowUsage(console);
      EndRun(console);
    }
    if (argument.Length() > 2) {
      if (!name.Empty()) continue;
      name.Assign(argument);
      CompleteFileName(name);
      if (!CheckName(console, files, name)) {
        console.EndLine();
        name.Clear();
      }
    } else if (config.choice == -1) {
      config.choice = ChoiceFromArgument(argument);
      if (config.choice > 15) config.choice = -1;
    }
  }
  if (!name.Empty()) return;

  name.Assign(kDefaultName);
  if (!CheckName(console, files, name)) {
    AbortWithUsage(console, kNotReconfiguredLoud);
  }
}

}  // namespace veskor
