# Checks what the installation and the Debian package hold, that the program they install
# is stripped, runs and reconfigures a driver, and that lintian finds nothing to warn of in
# the package. Called by the tests of cmake/packaging.cmake:
#   cmake -DMODE=install|deb -DBUILD_DIR=DIR -DEXPECTED=a,b,...
#         [-DVERSION=V -DSUMMARY=S -DCHANGELOG=FILE] -P check_package.cmake
# EXPECTED lists the files below the prefix (bin/veskor, ...).
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" expected "${EXPECTED}")
list(SORT expected)
set(scratch "${BUILD_DIR}/package-check/${MODE}")
file(REMOVE_RECURSE "${scratch}")
file(MAKE_DIRECTORY "${scratch}")

function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

# The files below root, relative to it, sorted.
function(files_below root out)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The DOS program and the web page, where they are there, must be the ones built; the
# page must still carry its policy that forbids every request.
function(check_built_files share)
  foreach(name VESKOR.COM veskor.html)
    if(EXISTS "${share}/${name}")
      file(SHA256 "${share}/${name}" installedHash)
      file(SHA256 "${BUILD_DIR}/${name}" builtHash)
      if(NOT installedHash STREQUAL builtHash)
        fail("the installed ${name} is not the one built")
      endif()
    endif()
  endforeach()
  if(EXISTS "${share}/veskor.html")
    file(STRINGS "${share}/veskor.html" policy REGEX "Content-Security-Policy")
    if(NOT policy MATCHES "default-src 'none'")
      fail("the installed veskor.html has no policy that forbids requests")
    endif()
  endif()
endfunction()

# Runs the installed program without a terminal, as a script would: the usage text,
# then a real reconfigure of a sample driver to configuration 2. It must be stripped: no
# symbol table, none of the sections Debian strips.
function(check_program veskor)
  find_program(READELF readelf REQUIRED)
  execute_process(COMMAND ${READELF} -S -W "${veskor}" OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR sections MATCHES " \\.(symtab|comment|debug_info|note) ")
    fail("${veskor} is not stripped:\n${sections}")
  endif()
  find_program(SETSID setsid REQUIRED)
  execute_process(COMMAND ${SETSID} -w "${veskor}" ? INPUT_FILE /dev/null RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE screen)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT screen MATCHES "Usage: VESKOR \\[path\\]")
    fail("${veskor} ? gave exit ${rc}, output '${out}', screen:\n${screen}")
  endif()

  set(work "${scratch}/work")
  file(MAKE_DIRECTORY "${work}")
  execute_process(COMMAND "${BUILD_DIR}/make_sample_driver" "${work}/IPX.COM" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("make_sample_driver failed")
  endif()
  file(READ "${work}/IPX.COM" before HEX)
  execute_process(COMMAND ${SETSID} -w "${veskor}" IPX.COM 2 WORKING_DIRECTORY "${work}"
                  INPUT_FILE /dev/null RESULT_VARIABLE rc ERROR_VARIABLE screen)
  if(NOT rc EQUAL 0 OR NOT screen MATCHES "Saving IPX\\.\\.\\.Saved!")
    fail("${veskor} IPX.COM 2 gave exit ${rc}, screen:\n${screen}")
  endif()
  file(READ "${work}/IPX.COM" after HEX)
  # The configuration byte lies 54 bytes after the signature's first byte.
  string(HEX "NetWareDriverLAN WS  " signature)
  string(FIND "${before}" "${signature}" at)
  math(EXPR choiceAt "${at} + 54 * 2")
  math(EXPR restAt "${choiceAt} + 2")
  string(SUBSTRING "${after}" ${choiceAt} 2 choice)
  string(SUBSTRING "${before}" 0 ${choiceAt} headBefore)
  string(SUBSTRING "${after}" 0 ${choiceAt} headAfter)
  string(SUBSTRING "${before}" ${restAt} -1 tailBefore)
  string(SUBSTRING "${after}" ${restAt} -1 tailAfter)
  if(at LESS 0 OR NOT choice STREQUAL "02" OR NOT headBefore STREQUAL headAfter
     OR NOT tailBefore STREQUAL tailAfter)
    fail("${veskor} IPX.COM 2 did not change exactly the configuration byte to 2")
  endif()
endfunction()

if(MODE STREQUAL "install")
  set(prefix "${scratch}/prefix")
  execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    fail("cmake --install failed:\n${log}")
  endif()
  files_below("${prefix}" installed)
  if(NOT installed STREQUAL expected)
    fail("cmake --install put\n  ${installed}\ninstead of\n  ${expected}")
  endif()
  check_built_files("${prefix}/share/veskor")
  check_program("${prefix}/bin/veskor")

elseif(MODE STREQUAL "deb")
  find_program(CPACK cpack HINTS "${CMAKE_COMMAND}/.." REQUIRED)
  find_program(DPKG_DEB dpkg-deb REQUIRED)
  find_program(DPKG dpkg REQUIRED)
  execute_process(COMMAND ${CPACK} -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B
                          "${scratch}" RESULT_VARIABLE rc OUTPUT_VARIABLE log ERROR_VARIABLE log)
  file(GLOB debs "${scratch}/*.deb")
  list(LENGTH debs count)
  if(NOT rc EQUAL 0 OR NOT count EQUAL 1)
    fail("cpack -G DEB failed (dpkg-shlibdeps comes with Debian's dpkg-dev):\n${log}")
  endif()

  execute_process(COMMAND ${DPKG} --print-architecture OUTPUT_VARIABLE arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  macro(field name out)
    execute_process(COMMAND ${DPKG_DEB} -f "${debs}" ${name} OUTPUT_VARIABLE ${out}
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  endmacro()
  field(Package package)
  field(Version version)
  field(Architecture architecture)
  field(Maintainer maintainer)
  field(Depends depends)
  field(Recommends recommends)
  field(Description description)
  string(REGEX REPLACE "\n.*" "" summary "${description}")
  if(NOT package STREQUAL "veskor" OR NOT version STREQUAL "${VERSION}"
     OR NOT architecture STREQUAL arch OR NOT maintainer MATCHES ".+ <.+@.+>"
     OR NOT summary STREQUAL SUMMARY OR description STREQUAL summary)
    fail("wrong package metadata: Package '${package}', Version '${version}', Architecture "
         "'${architecture}', Maintainer '${maintainer}', Description '${description}'")
  endif()
  # Computed by dpkg-shlibdeps: the C library with a lowest version.
  if(NOT depends MATCHES "libc6 \\(>= [0-9.]+\\)")
    fail("Depends '${depends}' is not what dpkg-shlibdeps computes")
  endif()
  # What opens container images, loaded only when one is met, is recommended, not needed.
  if(NOT recommends STREQUAL "libnbd0, qemu-utils" OR depends MATCHES "libnbd")
    fail("Recommends '${recommends}' (Depends '${depends}'): libnbd0 and qemu-utils expected")
  endif()

  set(root "${scratch}/root")
  execute_process(COMMAND ${DPKG_DEB} -x "${debs}" "${root}" RESULT_VARIABLE rc)
  files_below("${root}/usr" packaged)
  if(NOT rc EQUAL 0 OR NOT packaged STREQUAL expected)
    fail("the package holds below /usr\n  ${packaged}\ninstead of\n  ${expected}")
  endif()
  files_below("${root}" everything)
  list(TRANSFORM everything REPLACE "^usr/.*" "")
  list(REMOVE_ITEM everything "")
  if(everything)
    fail("the package holds files outside /usr: ${everything}")
  endif()
  check_built_files("${root}/usr/share/veskor")
  check_program("${root}/usr/bin/veskor")

  # The changelog's newest entry is this version.
  file(STRINGS "${CHANGELOG}" top LIMIT_COUNT 1)
  if(NOT top MATCHES "^veskor \\(${VERSION}\\) ")
    fail("${CHANGELOG} begins with '${top}', not with an entry for ${VERSION}")
  endif()

  find_program(LINTIAN lintian)
  if(NOT LINTIAN)
    fail("lintian is missing (Debian: lintian)")
  endif()
  execute_process(COMMAND ${LINTIAN} --fail-on error,warning "${debs}" RESULT_VARIABLE rc
                  OUTPUT_VARIABLE tags ERROR_VARIABLE err)
  # --fail-on makes any error or warning tag fail the call itself.
  if(NOT rc EQUAL 0)
    fail("lintian ${debs} (exit ${rc}):\n${tags}${err}")
  endif()

else()
  fail("check_package.cmake: MODE must be install or deb")
endif()
