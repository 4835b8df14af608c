# Builds a DOS .COM program with Debian's own g++ and binutils: 16-bit code from g++ -m16,
# a start-up stub in GNU assembler and a linker script for a flat binary at 100h.
# Used by VESKOR.COM itself and by the DOS test helpers.
set(VESKOR_DOS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VESKOR_DOS_CXX_FLAGS
    ${VESKOR_FREESTANDING_FLAGS} -m16 -march=i386 -Oz -fno-pie
    -fno-stack-protector -fno-asynchronous-unwind-tables
    -ffunction-sections -fdata-sections
    # Smaller code: arguments and small records returned in registers, no 16-byte stack
    # alignment, no jump tables of 32-bit addresses, no frame pointer (g++ -m16 keeps one
    # unless told; every EBP-based access costs a 67h prefix), no loop invariants kept in
    # registers that then have to be saved. Every object of a program, its runtime
    # included, is built so.
    -mregparm=3 -mpreferred-stack-boundary=2 -fno-jump-tables -freg-struct-return
    -fomit-frame-pointer -fno-move-loop-invariants)

include(${PROJECT_SOURCE_DIR}/cmake/header_constant.cmake)
# A program's own 64 KiB segment, in paragraphs: the memory a .COM program checks for
# unless it names more.
veskor_header_constant(VESKOR_PROGRAM_PARAGRAPHS ${VESKOR_DOS_DIR}/dos_logic.hpp ProgramParagraphs)

find_program(VESKOR_DOS_CXX NAMES g++ REQUIRED)
find_program(VESKOR_LD NAMES ld REQUIRED)
find_program(VESKOR_OBJCOPY NAMES objcopy REQUIRED)

# The settings above are set in each folder that includes this file; the function once.
include_guard(GLOBAL)
include(${PROJECT_SOURCE_DIR}/cmake/cross_compile.cmake)

# veskor_dos_program(NAME target OUTPUT file SOURCES files...
#                    [PARAGRAPHS n] [MAX_SIZE bytes] [INCLUDES dirs...] [ALL])
# PARAGRAPHS: memory from the PSP on that the program checks for at start (default its own
# 64 KiB segment).
# MAX_SIZE: the build fails when the .COM grows past it (default 64,000 bytes).
function(veskor_dos_program)
  cmake_parse_arguments(P "ALL" "NAME;OUTPUT;PARAGRAPHS;MAX_SIZE" "SOURCES;INCLUDES" ${ARGN})
  if(NOT P_PARAGRAPHS)
    set(P_PARAGRAPHS ${VESKOR_PROGRAM_PARAGRAPHS})
  endif()
  if(NOT P_MAX_SIZE)
    set(P_MAX_SIZE 64000)
  endif()
  # The start-up code's refusal names the memory in KB.
  math(EXPR memory_kb "${P_PARAGRAPHS} * 16 / 1024")

  veskor_cross_compile(
    OBJECTS objects NAME ${P_NAME} COMPILER ${VESKOR_DOS_CXX}
    FLAGS ${VESKOR_DOS_CXX_FLAGS} -DVESKOR_MEMORY_KB=${memory_kb}
    INCLUDES ${PROJECT_SOURCE_DIR} ${VESKOR_DOS_DIR} ${VESKOR_DOS_DIR}/include ${P_INCLUDES}
    SOURCES ${P_SOURCES})

  set(object_dir ${CMAKE_CURRENT_BINARY_DIR}/${P_NAME}.dir)
  set(elf ${object_dir}/${P_NAME}.elf)
  get_filename_component(output_dir ${P_OUTPUT} DIRECTORY)
  add_custom_command(
    OUTPUT ${P_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
    COMMAND ${VESKOR_LD} -m elf_i386 -nostdlib -T ${VESKOR_DOS_DIR}/com.ld --gc-sections
            -z noexecstack --no-warn-rwx-segments
            --defsym=veskor_paragraphs_needed=${P_PARAGRAPHS}
            --defsym=veskor_max_file_size=${P_MAX_SIZE} -Map=${object_dir}/${P_NAME}.map
            -o ${elf} ${objects}
    COMMAND ${VESKOR_OBJCOPY} -O binary ${elf} ${P_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DFILE=${P_OUTPUT} -DMAX_SIZE=${P_MAX_SIZE}
            -P ${VESKOR_DOS_DIR}/check_size.cmake
    DEPENDS ${objects} ${VESKOR_DOS_DIR}/com.ld ${VESKOR_DOS_DIR}/check_size.cmake
    COMMENT "Linking ${P_OUTPUT}"
    VERBATIM)
  if(P_ALL)
    add_custom_target(${P_NAME} ALL DEPENDS ${P_OUTPUT})
  else()
    add_custom_target(${P_NAME} DEPENDS ${P_OUTPUT})
  endif()
endfunction()
