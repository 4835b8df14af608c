// Program control: the run sequence, the command line and the message blocks from
// which every abort is built. May use driver/ and console/.
#pragma once

#include <stdint.h>

#include "console/console.hpp"
#include "platform/services.hpp"

namespace veskor {

inline constexpr const char* ProgramVersion = "1.2";

// The program's own class of a file operation's result; 0 is success.
using IoStatus = int16_t;

// The class of one raw DOS result code.
IoStatus ClassifyCode(uint16_t rawCode);
// Takes the pending raw code of the last file operation (resetting it) and classifies it.
IoStatus ClassifyIoResult(FileServices& files);
// "ERROR: " and the text of status, with no line end.
void ReportError(Console& console, IoStatus status);
void ShowUsage(Console& console);
// Shows the cursor again and ends the process with exit code 0.
[[noreturn]] void EndRun(Console& console);

// The closing lines of the aborts.
inline constexpr const char* kNotReconfigured = "IPX NOT reconfigured!";
inline constexpr const char* kNotReconfiguredLoud = "IPX NOT reconfigured!!!";

// The common tail of an abort: usage, a blank line, the closing line, a blank line, end.
[[noreturn]] void AbortWithUsage(Console& console, const char* closingLine);

}  // namespace veskor
