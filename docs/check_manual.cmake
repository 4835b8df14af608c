# Checks the manual page. MODE=groff: `groff -man -ww -z` gives no warning at all, the
# title line names the program's version (VERSION), every form in SYNOPSIS begins with
# veskor and every entry in FILES stands apart.
# MODE=man: `man -l` renders it (the installed, compressed form) with every section,
# and without a word on standard error.
# cmake -DMODE=groff|man -DMANUAL=PATH [-DVERSION=V] -P check_manual.cmake
if(MODE STREQUAL "groff")
  find_program(GROFF groff)
  if(NOT GROFF)
    message(FATAL_ERROR "groff is missing (Debian: groff-base)")
  endif()
  execute_process(COMMAND ${GROFF} -man -ww -z "${MANUAL}" RESULT_VARIABLE result
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
    message(FATAL_ERROR "groff -man -ww -z ${MANUAL} (exit ${result}):\n${out}${err}")
  endif()
  file(STRINGS "${MANUAL}" title REGEX "^\\.TH ")
  if(NOT title MATCHES "\"veskor ${VERSION}\"")
    message(FATAL_ERROR "${MANUAL}: the title line '${title}' does not name veskor ${VERSION}")
  endif()
  # Each form in SYNOPSIS begins with the command's name, and each entry of FILES is an
  # entry of its own (a .TP before its name), so that none runs into the one above it.
  # One list item per line: the characters a CMake list treats as its own (; [ ]) first
  # become others that no check looks at.
  file(READ "${MANUAL}" text)
  string(REGEX REPLACE "[][;]" "_" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(section "")
  set(previous "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\\.SH (.*)$")
      set(section "${CMAKE_MATCH_1}")
    elseif(section STREQUAL "SYNOPSIS" AND previous MATCHES "^\\.(SH|br)"
           AND NOT line MATCHES "^\\.B veskor( |$)")
      message(FATAL_ERROR "${MANUAL}: a form in SYNOPSIS does not begin with veskor: '${line}'")
    elseif(section STREQUAL "FILES" AND line MATCHES "^\\.I " AND NOT previous STREQUAL ".TP")
      message(FATAL_ERROR "${MANUAL}: the entry '${line}' in FILES has no .TP of its own")
    endif()
    set(previous "${line}")
  endforeach()
elseif(MODE STREQUAL "man")
  find_program(MAN man)
  if(NOT MAN)
    message(FATAL_ERROR "man is missing (Debian: man-db)")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8 ${MAN} --warnings -l
                          "${MANUAL}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE page ERROR_VARIABLE err)
  if(NOT result EQUAL 0 OR NOT err STREQUAL "")
    message(FATAL_ERROR "man -l ${MANUAL} (exit ${result}):\n${err}")
  endif()
  foreach(section NAME SYNOPSIS DESCRIPTION ARGUMENTS "THE CONFIGURATION LIST" MESSAGES
                  "EXIT STATUS" "WITHOUT A TERMINAL" "SAFE SAVE" "THE DOS BUILD" FILES ENVIRONMENT
                  EXAMPLES)
    string(FIND "${page}" "\n${section}\n" at)
    if(at LESS 0)
      message(FATAL_ERROR "man -l ${MANUAL}: no section ${section} in the rendered page:\n${page}")
    endif()
  endforeach()
  string(FIND "${page}" "Usage: VESKOR [path][filename[.COM]] [choice]" at)
  if(at LESS 0)
    message(FATAL_ERROR "man -l ${MANUAL}: the usage text is not in the rendered page")
  endif()
else()
  message(FATAL_ERROR "check_manual.cmake: MODE must be groff or man")
endif()
