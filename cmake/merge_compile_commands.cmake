# Adds the DOS and web compiles (CROSS, a JSON array) to the compile_commands.json that
# CMake wrote for the host's (DATABASE). CMake writes that file anew whenever it generates
# the build, so the entries are added once after each generation and otherwise found there.
# cmake -DDATABASE= -DCROSS= -P merge_compile_commands.cmake

if(NOT EXISTS "${DATABASE}")
  message(FATAL_ERROR "${DATABASE} is missing: the build is configured without "
                      "CMAKE_EXPORT_COMPILE_COMMANDS or with a generator that cannot write it")
endif()
file(READ "${DATABASE}" database)
file(READ "${CROSS}" cross)
string(STRIP "${cross}" cross)
# The entries alone, without the array's brackets.
string(REGEX REPLACE "^\\[\n?(.*)\n?\\]$" "\\1" entries "${cross}")
if(entries STREQUAL "")
  return()
endif()
string(FIND "${database}" "${entries}" found)
if(NOT found EQUAL -1)
  return()
endif()

string(STRIP "${database}" database)
string(REGEX REPLACE "\\]$" "" database "${database}")
string(STRIP "${database}" database)
if(database STREQUAL "[")
  set(database "[\n${entries}\n]\n")
else()
  set(database "${database},\n${entries}\n]\n")
endif()
file(WRITE "${DATABASE}" "${database}")
