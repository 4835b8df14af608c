#include "app/messages.hpp"

#include "console/banner.hpp"

namespace veskor {

// The row stays open for the caller: FindDriver ends it before the next name, and in an abort the
// line end that opens ShowUsage closes it.
void ReportError(Console& console, IoStatus status) {
  console.WriteText("ERROR: ");
  switch (status) {
    case IoStatus::PathNotFound:
      console.WriteText("Path not found");
      break;
    case IoStatus::DiskFull:
      console.WriteText("Disk Full");
      break;
    case IoStatus::FileLocked:
      console.WriteText("File locked or hidden");
      break;
    case IoStatus::DriveNotReady:
      console.WriteText("Drive not ready, or write protected");
      break;
    default:  // a class without a text of its own shows as its number
      // Right-aligned in three columns: a value of 5 gives two blanks and the digit.
      console.WriteNumber(static_cast<int16_t>(status), 3);
      break;
  }
}

void ShowUsage(Console& console) {
  console.EndLine();
  console.WriteLine("Usage: VESKOR [path][filename[.COM]] [choice]");
  console.EndLine();
  console.WriteLine("Ex: VESKOR a:\\IPX 5");
  console.EndLine();
  console.WriteLine("Note: If you don't specify a filename then IPX.COM will be used.");
  console.WriteLine("      If you don't specify a choice then you will be prompted for it.");
  console.WriteLine("      The new IPX driver will be saved under the same name as when loaded.");
  console.EndLine();
}

RunEnd EndRun(Console& console, RunEnd end) {
  console.SetCursorVisible(true);
  return end;
}

namespace {

// Usage, a blank line, the closing line, a blank line.
void WriteUsageAndClosing(Console& console, const char* closingLine) {
  ShowUsage(console);
  console.EndLine();
  console.WriteLine(closingLine);
  console.EndLine();
}

}  // namespace

RunEnd AbortWithUsage(Console& console, const char* closingLine, RunEnd end) {
  WriteUsageAndClosing(console, closingLine);
  return EndRun(console, end);
}

RunEnd AbortTooLarge(Console& console) {
  console.WriteText("ERROR: This IPX is too large for VESKOR ");
  console.WriteText(ProgramVersion);
  console.WriteLine("!!!");
  return AbortWithUsage(console, NotReconfigured, RunEnd::NotADriver);
}

RunEnd AbortUnsupportedCard(Console& console) {
  console.WriteLine("VESKOR only supports certain cards: All D-Link Cards");
  console.WriteLine("                                    Novell NE-1000, NE-2000 & TRXNET Cards");
  console.EndLine();
  console.WriteLine("This IPX isn't for one of these cards!!!");
  WriteUsageAndClosing(console, NotReconfigured);
  console.EndLine();
  return EndRun(console, RunEnd::NotADriver);
}

RunEnd AbortSingleConfiguration(Console& console, const FileName& name) {
  console.EndLine();
  console.WriteText(name);
  console.WriteLine(" has only one configuration, so it can't be changed!");
  console.EndLine();
  console.WriteLine(NotReconfigured);
  console.EndLine();
  return EndRun(console, RunEnd::NotReconfigured);
}

RunEnd AbortSave(Console& console, const IoResult& saved) {
  // Once bytes went out, the file is no longer known to be as it was: the closing line and
  // the run's end both follow from this one test.
  const bool mayBeReconfigured = saved.wrote;
  const RunEnd end = mayBeReconfigured ? RunEnd::MayBeReconfigured : RunEnd::NotReconfigured;
  if (saved.failedAt == FileStep::Write && saved.status == IoStatus::Success) {
    // Short, on the row of "Saving IPX...": with nothing written the file is as it was.
    console.WriteLine(mayBeReconfigured
                          ? "ERROR: Part of the IPX file wasn't written!  It may be corrupted!!!"
                          : "ERROR: The IPX file wasn't written!  It is as it was.");
    return AbortWithUsage(console, NotReconfigured, end);
  }
  console.ClearScreen();
  if (saved.failedAt == FileStep::Changed) {
    console.WriteText("ERROR: This IPX was changed on disk since it was loaded!!!");
  } else {
    ReportError(console, saved.status);
  }
  console.EndLine();
  return AbortWithUsage(console, mayBeReconfigured ? MayBeReconfigured : NotReconfiguredLoud, end);
}

}  // namespace veskor
