// The program's name line and version, shown by the banner and the configuration screen.
// The build takes the version from here too (CMakeLists.txt), so it is defined once.
#pragma once

namespace veskor {

inline constexpr const char* ProgramVersion = "1.2";

// The title row, without the version.
inline constexpr const char* Title =
    "VESKOR     The Handy Dandy utility for configuring an IPX driver.     ver ";
inline constexpr const char* Copyright = "Copyright (C) 1991-2026 The VESKOR authors.";

}  // namespace veskor
