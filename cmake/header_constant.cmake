# A number that a build file needs is read from the one C++ header that defines it, so the
# build and the compiler cannot disagree. A change of the header configures the build anew.
include_guard(GLOBAL)

# veskor_header_constant(var header name): var becomes the value of the definition
# "name = <number>;" in header (decimal or 0x hexadecimal). There must be exactly one.
function(veskor_header_constant var header name)
  file(STRINGS ${header} lines REGEX "[ \t]${name} = (0x[0-9A-Fa-f]+|[0-9]+);")
  list(LENGTH lines found)
  if(NOT found EQUAL 1)
    message(FATAL_ERROR "${header}: ${found} definitions of ${name} as a number, not one")
  endif()
  string(REGEX MATCH "[ \t]${name} = (0x[0-9A-Fa-f]+|[0-9]+)" definition "${lines}")
  math(EXPR value "${CMAKE_MATCH_1}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  set(${var} ${value} PARENT_SCOPE)
endfunction()
