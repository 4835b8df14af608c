// The message blocks from which every abort is built, and the common ending of the run.
#pragma once

#include <stdint.h>

#include "console/console.hpp"
#include "driver/driver_file.hpp"
#include "driver/io_status.hpp"

namespace veskor {

// The exit code of every end the program takes itself on DOS and in the page.
inline constexpr uint8_t ExitNormal = 0;

// How the run ended. DOS and the page end every run with ExitNormal; a host run from
// scripts tells these apart by its exit status.
enum class RunEnd : uint8_t {
  Reconfigured,       // "Saved!"
  UsageShown,         // the usage text was asked for
  NotReconfigured,    // a refusal, an error, no driver file, Esc, a file changed on disk
  NotADriver,         // the file is too large or not for one of the cards
  MayBeReconfigured,  // a failure after bytes may have gone out
};

// "ERROR: " and the text of status, with no line end.
void ReportError(Console& console, IoStatus status);
void ShowUsage(Console& console);
// Shows the cursor again; returns end, for the entry point to end with.
RunEnd EndRun(Console& console, RunEnd end);

// The closing lines of the aborts.
inline constexpr const char* NotReconfigured = "IPX NOT reconfigured!";
inline constexpr const char* NotReconfiguredLoud = "IPX NOT reconfigured!!!";
// A save that failed after its bytes went out: the driver may hold the new setting.
inline constexpr const char* MayBeReconfigured =
    "IPX may be reconfigured!  Run VESKOR again and read \"Previous choice\".";

// The common tail of an abort: usage, a blank line, the closing line, a blank line, end.
RunEnd AbortWithUsage(Console& console, const char* closingLine,
                      RunEnd end = RunEnd::NotReconfigured);

// The aborts of the run, each with its own lines, then the end.
RunEnd AbortTooLarge(Console& console);
RunEnd AbortUnsupportedCard(Console& console);
RunEnd AbortSingleConfiguration(Console& console, const FileName& name);
// A failed save, told as what it left in the file: nothing written (another file or a
// changed one under the name, a failed open or first write: on a cleared screen, with the
// loud closing line; a write that came back empty: on the "Saving IPX..." row), part of
// the image (a short write, on that row), or all of it before the commit failed (cleared
// screen, and how to see whether the new setting is in). Any failure after bytes went out
// ends as MayBeReconfigured.
RunEnd AbortSave(Console& console, const IoResult& saved);

}  // namespace veskor
