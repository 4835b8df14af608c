#include "app/messages.hpp"

namespace veskor {

IoStatus ClassifyCode(uint16_t rawCode) {
  switch (rawCode) {
    case 0:
      return 0;
    case 2:   // file not found
    case 3:   // path not found
    case 12:  // invalid access code
    case 15:  // invalid drive
    case 16:  // attempt to remove the current directory
    case 17:  // not the same device
      return 1;
    case 4:  // too many open files
      return 243;
    case 5:  // access denied
      return 241;
    case 100:  // short read where the count is not asked for
      return 153;
    case 101:  // short write where the count is not asked for
      return 240;
    case 102:  // file not named
    case 103:  // file not open
      return 4;
    case 104:  // not open for reading
      return 2;
    case 105:  // not open for writing
      return 3;
    case 106:  // invalid number format
      return 16;
    default:  // critical errors (150 and up), sharing violations, anything unknown
      return 255;
  }
}

IoStatus ClassifyIoResult(FileServices& files) {
  return ClassifyCode(files.TakeResult());
}

void ReportError(Console& console, IoStatus status) {
  console.WriteText("ERROR: ");
  switch (status) {
    case 1:
      console.WriteText("Path not found");
      break;
    case 240:
      console.WriteText("Disk Full");
      break;
    case 241:
      console.WriteText("File locked or hidden");
      break;
    case 255:
      console.WriteText("Drive not ready, or write protected");
      break;
    default:
      console.WriteNumber(status, 3);
      break;
  }
}

void ShowUsage(Console& console) {
  console.EndLine();
  console.WriteText("Usage: VESKOR [path][filename[.COM]] [choice]");
  console.EndLine();
  console.EndLine();
  console.WriteText("Ex: VESKOR a:\\IPX 5");
  console.EndLine();
  console.EndLine();
  console.WriteText("Note: If you don't specify a filename then IPX.COM will be used.");
  console.EndLine();
  console.WriteText("      If you don't specify a choice then you will be prompted for it.");
  console.EndLine();
  console.WriteText("      The new IPX driver will be saved under the same name as when loaded.");
  console.EndLine();
  console.EndLine();
}

void EndRun(Console& console) {
  console.SetCursorVisible(true);
  console.Exit(0);
}

void AbortWithUsage(Console& console, const char* closingLine) {
  ShowUsage(console);
  console.EndLine();
  console.WriteText(closingLine);
  console.EndLine();
  console.EndLine();
  EndRun(console);
}

}  // namespace veskor
