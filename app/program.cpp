#include "app/program.hpp"

#include "app/messages.hpp"
#include "console/config_screen.hpp"
#include "driver/driver_file.hpp"
#include "driver/marker_search.hpp"

namespace veskor {

void SetUpConsole(Console& console) {
  console.SetCursorVisible(false);
  console.SetBackground(9);  // the low three bits give blue
  console.SetForeground(kWhite);
  console.ClearScreen();
}

void RunProgram(Console& console, FileServices& files, const Arguments& arguments,
                RunObjects& run) {
  SetUpConsole(console);
  console.WriteText(kTitle);
  console.WriteText(ProgramVersion);
  console.EndLine();
  console.WriteText(kCopyright);
  console.EndLine();
  console.EndLine();

  ParseArguments(console, files, arguments, run.name, run.config);
  LoadDriver(console, files, run.name, run.image);
  FindMarkers(console, run.image, run.signaturePos, run.cardPos);
  ReadDriverConfig(run.image, run.signaturePos, run.cardPos, run.config);

  DriverConfig& config = run.config;
  if (config.count == 1) {
    console.EndLine();
    console.WriteText(run.name);
    console.WriteText(" has only one configuration, so it can't be changed!");
    console.EndLine();
    console.EndLine();
    console.WriteText(kNotReconfigured);
    console.EndLine();
    console.EndLine();
    EndRun(console);
  }

  if (config.choice < 0 || config.choice > config.count - 1) {
    ShowConfigScreen(console, config, run.image.size);
    SelectConfig(console, config);
  }

  // Only 0 to 15 reach here; a refused store would mean saving a driver that was never
  // changed and calling it reconfigured, so it ends the run instead.
  if (!StoreChoice(run.image, run.signaturePos, config.choice)) {
    console.WriteText(kNotReconfigured);
    console.EndLine();
    EndRun(console);
  }
  SaveDriver(console, files, run.name, run.image);
  EndRun(console);
}

}  // namespace veskor
