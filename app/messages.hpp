// The message blocks from which every abort is built, and the common ending of the run.
#pragma once

#include <stdint.h>

#include "console/console.hpp"
#include "driver/driver_file.hpp"
#include "driver/io_status.hpp"

namespace veskor {

// The exit code of every end the program takes itself.
inline constexpr uint8_t ExitNormal = 0;

// "ERROR: " and the text of status, with no line end.
void ReportError(Console& console, IoStatus status);
void ShowUsage(Console& console);
// Shows the cursor again; returns the exit code for the entry point to end with.
uint8_t EndRun(Console& console);

// The closing lines of the aborts.
inline constexpr const char* NotReconfigured = "IPX NOT reconfigured!";
inline constexpr const char* NotReconfiguredLoud = "IPX NOT reconfigured!!!";
// A save that failed after its bytes went out: the driver may hold the new setting.
inline constexpr const char* MayBeReconfigured =
    "IPX may be reconfigured!  Run VESKOR again and read \"Previous choice\".";

// The common tail of an abort: usage, a blank line, the closing line, a blank line, end.
uint8_t AbortWithUsage(Console& console, const char* closingLine);

// The aborts of the run, each with its own lines, then the end.
uint8_t AbortTooLarge(Console& console);
uint8_t AbortUnsupportedCard(Console& console);
uint8_t AbortSingleConfiguration(Console& console, const FileName& name);
// A failed save, told as what it left in the file: nothing written (another file or a
// changed one under the name, a failed open or first write: on a cleared screen, with the
// loud closing line; a write that came back empty: on the "Saving IPX..." row), part of
// the image (a short write, on that row), or all of it before the commit failed (cleared
// screen, and how to see whether the new setting is in).
uint8_t AbortSave(Console& console, const IoResult& saved);

}  // namespace veskor
