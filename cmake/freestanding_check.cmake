# veskor_freestanding_check(NAME name SOURCES files... INCLUDES dirs... HEADERS globs...):
# compiles each source with the freestanding flags (syntax only) on every build where it or
# a header it may include changed, so that a host-only habit cannot creep into a part the
# page or the DOS build compiles. The project root and the POSIX platform's include folder
# are always on the include path.
function(veskor_freestanding_check)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME" "SOURCES;INCLUDES;HEADERS")
  file(GLOB headers ${arg_HEADERS})
  set(includes -I${PROJECT_SOURCE_DIR} -I${PROJECT_SOURCE_DIR}/platform/posix/include)
  foreach(dir ${arg_INCLUDES})
    list(APPEND includes -I${dir})
  endforeach()
  file(RELATIVE_PATH place ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(stamps)
  foreach(source ${arg_SOURCES})
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${source}.freestanding)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${CMAKE_CXX_COMPILER} ${VESKOR_FREESTANDING_FLAGS} -fsyntax-only ${includes}
              ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${source} ${headers}
      COMMENT "Freestanding check of ${place}/${source}"
      VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(${arg_NAME} ALL DEPENDS ${stamps})
endfunction()
