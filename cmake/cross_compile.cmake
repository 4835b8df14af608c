# Compiling sources for a target other than the host (the DOS .COM programs, the
# WebAssembly page): CMake has one C++ compiler per build, so these compiles are custom
# commands, all made by the one function below. Each is also entered into the build's
# compile_commands.json, so that an editor sees a DOS or web source with that build's
# compiler, flags and include folders (the DOS image_bytes.hpp in DOS code).
include_guard(GLOBAL)

# veskor_cross_compile(OBJECTS var NAME name COMPILER program
#                      FLAGS flags... INCLUDES dirs... SOURCES files...)
# Compiles each source (absolute, or relative to the current source folder) with
# COMPILER FLAGS -I<each of INCLUDES> into <current binary folder>/NAME.dir and sets var
# to the list of objects. An object is named by its source's path in the project, so the
# same file name in two folders makes two objects.
function(veskor_cross_compile)
  cmake_parse_arguments(C "" "OBJECTS;NAME;COMPILER" "FLAGS;INCLUDES;SOURCES" ${ARGN})
  set(arguments ${C_COMPILER} ${C_FLAGS})
  foreach(dir ${C_INCLUDES})
    list(APPEND arguments -I${dir})
  endforeach()

  set(object_dir ${CMAKE_CURRENT_BINARY_DIR}/${C_NAME}.dir)
  set(objects)
  foreach(source ${C_SOURCES})
    get_filename_component(source_path ${source} ABSOLUTE)
    file(RELATIVE_PATH object_name ${PROJECT_SOURCE_DIR} ${source_path})
    string(REPLACE "/" "_" object_name "${object_name}")
    set(object ${object_dir}/${object_name}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${arguments} -MD -MF ${object}.d -c ${source_path} -o ${object}
      DEPENDS ${source_path}
      # The compiler's own list of the headers each source uses, so that a changed header
      # rebuilds what uses it.
      DEPFILE ${object}.d
      COMMENT "${C_NAME}: compiling ${object_name}"
      VERBATIM)
    list(APPEND objects ${object})
    veskor_add_compile_command(${source_path} ${object} ${arguments} -c ${source_path} -o ${object})
  endforeach()
  set(${C_OBJECTS} ${objects} PARENT_SCOPE)
endfunction()

# One entry of compile_commands.json, kept until veskor_export_cross_compile_commands.
function(veskor_add_compile_command source object)
  set(quoted)
  foreach(argument ${ARGN})
    string(REPLACE "\\" "\\\\" argument "${argument}")
    string(REPLACE "\"" "\\\"" argument "${argument}")
    list(APPEND quoted "\"${argument}\"")
  endforeach()
  list(JOIN quoted ", " quoted)
  set_property(GLOBAL APPEND PROPERTY VESKOR_CROSS_COMPILE_COMMANDS
               "{\n  \"directory\": \"${CMAKE_CURRENT_BINARY_DIR}\",\n  \"arguments\": [${quoted}],\n  \"file\": \"${source}\",\n  \"output\": \"${object}\"\n}")
endfunction()

# Called once, after every folder: CMake writes compile_commands.json with the host's
# compiles when it generates the build, and a step of every build adds the others to it.
function(veskor_export_cross_compile_commands)
  get_property(entries GLOBAL PROPERTY VESKOR_CROSS_COMPILE_COMMANDS)
  list(JOIN entries ",\n" entries)
  set(cross ${PROJECT_BINARY_DIR}/cross_compile_commands.json)
  file(CONFIGURE OUTPUT ${cross} CONTENT "[\n${entries}\n]\n" @ONLY)
  add_custom_target(
    cross_compile_commands ALL
    COMMAND ${CMAKE_COMMAND} -DDATABASE=${PROJECT_BINARY_DIR}/compile_commands.json
            -DCROSS=${cross} -P ${PROJECT_SOURCE_DIR}/cmake/merge_compile_commands.cmake
    COMMENT "Adding the DOS and web compiles to compile_commands.json"
    VERBATIM)
  # Also when only some targets are built (the demo builds veskor alone after configuring).
  add_dependencies(veskor_core cross_compile_commands)
endfunction()
