#include "app/program.hpp"

#include "app/find_driver.hpp"
#include "app/messages.hpp"
#include "console/banner.hpp"
#include "console/config_screen.hpp"
#include "console/list_layout.hpp"
#include "driver/driver_check.hpp"
#include "driver/driver_file.hpp"

namespace veskor {

void SetUpConsole(Console& console) {
  console.SetCursorVisible(false);
  console.SetBackground(RunBackground);
  console.SetForeground(White);
  console.ClearScreen();
}

RunEnd RunProgram(Console& console, FileServices& files, const Arguments& arguments,
                  RunObjects& run, FailedName failedName) {
  SetUpConsole(console);
  console.WriteText(Title);
  console.WriteText(ProgramVersion);
  console.EndLine();
  console.WriteLine(Copyright);
  console.EndLine();

  const CommandLine line = ParseArguments(arguments);
  run.pick = line.pick;
  switch (FindDriver(console, files, line, run.name, failedName)) {
    case DriverSearch::UsageAsked:
      ShowUsage(console);
      return EndRun(console, RunEnd::UsageShown);
    case DriverSearch::NoDriverFile:
      return AbortWithUsage(console, NotReconfiguredLoud);
    case DriverSearch::Found:
      break;
  }

  console.WriteLine("Loading IPX...");
  const IoResult loaded = LoadImage(files, run.name, run.image);
  if (loaded.Failed()) {
    ReportError(console, loaded.status);
    // A failed read has its own closing line; the open and the close, which have no
    // report of their own, end with the loud one.
    return AbortWithUsage(
        console, loaded.failedAt == FileStep::Read ? NotReconfigured : NotReconfiguredLoud);
  }
  switch (ExamineDriver(run.image, run.markers, run.config)) {
    case DriverVerdict::TooLarge:
      return AbortTooLarge(console);
    case DriverVerdict::Unsupported:
      return AbortUnsupportedCard(console);
    case DriverVerdict::Accepted:
      break;
  }

  DriverConfig& config = run.config;
  if (config.count == 1) return AbortSingleConfiguration(console, run.name);

  if (!run.pick.Within(config.count)) {
    ShowConfigScreen(console, config, run.image.size);
    if (SelectConfig(console, config, run.pick) == Selection::Left) {
      return EndRun(console, RunEnd::NotReconfigured);
    }
  }

  // Only a configuration of the list reaches here; a refused store would mean saving a
  // driver that was never changed and calling it reconfigured, so it ends the run instead.
  if (!StoreChoice(run.image, run.markers.signaturePos, run.pick.number)) {
    console.WriteLine(NotReconfigured);
    return EndRun(console, RunEnd::NotReconfigured);
  }

  // Blank the rows from FileRow to the bottom, whatever the list left there.
  console.MoveCursor({.column = 1, .row = list_layout::FileRow});
  for (int row = list_layout::FileRow; row <= ScreenRows; ++row) console.InsertLine();
  console.WriteText("File: ");
  console.WriteText(run.name);
  console.EndLine();
  console.MoveCursor({.column = 1, .row = list_layout::SaveRow});
  console.WriteText("Saving IPX...");
  // A break from here on waits until the save's outcome is on the screen: the file
  // requests are never cut off, and the screen never hides what they did.
  console.HoldBreaks(true);
  const IoResult saved = SaveImage(files, run.name, run.image);
  if (saved.Failed()) {
    const RunEnd end = AbortSave(console, saved);
    console.HoldBreaks(false);
    return end;
  }
  console.WriteLine("Saved!");
  console.HoldBreaks(false);
  console.MoveCursor({.column = 1, .row = list_layout::SaveRow});
  return EndRun(console, RunEnd::Reconfigured);
}

}  // namespace veskor
