# Installation and the Debian package: `cmake --install BUILD` and `cpack -G DEB`.
#   bin/veskor                         the host program, stripped
#   share/man/man1/veskor.1.gz         the manual page (docs/CMakeLists.txt)
#   share/doc/veskor/copyright         the licence, in Debian's machine-readable form
#   share/doc/veskor/changelog.Debian.gz  the package's changelog
#   share/lintian/overrides/veskor     what lintian asks of packages uploaded to Debian
#   share/veskor/VESKOR.COM            the DOS build, when it is built
#   share/veskor/README.DOS            how to copy it to a DOS disk
#   share/veskor/veskor.html           the web page, when it is built
include(GNUInstallDirs)
find_program(VESKOR_GZIP gzip REQUIRED)

# The package's own revision of the program's version: 1.2-1 is the first package of 1.2.
set(VESKOR_DEBIAN_RELEASE 1)
set(VESKOR_DEBIAN_VERSION "${PROJECT_VERSION}-${VESKOR_DEBIAN_RELEASE}")

# The installed program carries its own copy of the C++ runtime: loading the shared
# libstdc++ at start-up took longer than all the rest of a non-interactive run
# (scripts/bench-run.sh). The sanitizer builds keep the shared runtime they need.
if(VESKOR_STATIC_CXX_RUNTIME AND NOT VESKOR_SANITIZE)
  target_link_options(veskor PRIVATE -static-libstdc++ -static-libgcc)
endif()

install(TARGETS veskor RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
# Whatever the build type, the installed program is stripped of its symbols and of the
# sections a program does not need (the compilers' .comment, .note), as Debian strips.
install(CODE "
  set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/veskor\")
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                          \"\${program}\" RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR \"${CMAKE_STRIP} could not strip \${program}\")
  endif()")

# The licence as Debian's machine-readable copyright file, made from LICENSE itself.
file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" licence_lines)
set(VESKOR_LICENSE_TEXT "")
set(after_copyright FALSE)
foreach(line IN LISTS licence_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(VESKOR_COPYRIGHT "${CMAKE_MATCH_1}")
    set(after_copyright TRUE)
  elseif(after_copyright AND NOT (line STREQUAL "" AND VESKOR_LICENSE_TEXT STREQUAL ""))
    if(line STREQUAL "")
      string(APPEND VESKOR_LICENSE_TEXT " .\n")
    else()
      string(APPEND VESKOR_LICENSE_TEXT " ${line}\n")
    endif()
  endif()
endforeach()
string(STRIP "${VESKOR_LICENSE_TEXT}" VESKOR_LICENSE_TEXT)
set(VESKOR_LICENSE_TEXT " ${VESKOR_LICENSE_TEXT}")
configure_file("${PROJECT_SOURCE_DIR}/packaging/copyright.in" "${PROJECT_BINARY_DIR}/copyright"
               @ONLY)
set(changelog_gz "${PROJECT_BINARY_DIR}/changelog.Debian.gz")
add_custom_command(
  OUTPUT "${changelog_gz}"
  # -n keeps the name and time out of the archive, so the package is reproducible.
  COMMAND ${VESKOR_GZIP} -9 -n -c "${PROJECT_SOURCE_DIR}/packaging/changelog" > "${changelog_gz}"
  DEPENDS "${PROJECT_SOURCE_DIR}/packaging/changelog"
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS "${changelog_gz}")
install(FILES "${PROJECT_BINARY_DIR}/copyright" "${changelog_gz}"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/veskor")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides" RENAME veskor)
if(TARGET veskor_com)
  install(FILES "${PROJECT_BINARY_DIR}/VESKOR.COM" "${PROJECT_SOURCE_DIR}/docs/README.DOS"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/veskor")
endif()
if(TARGET veskor_html)
  install(FILES "${PROJECT_BINARY_DIR}/veskor.html" DESTINATION "${CMAKE_INSTALL_DATADIR}/veskor")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veskor)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${VESKOR_DEBIAN_RELEASE}")
set(CPACK_PACKAGE_VENDOR "The VESKOR authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "VESKOR changes the one byte of a NetWare IPX workstation driver for MS-DOS
(IPX.COM) that says which of the driver's hardware configurations it uses, and
writes the driver back under the same name. The configuration comes from the
command line or from a full-screen list of the driver's configurations.
Supported are the drivers for D-Link cards and for Novell NE-1000, NE-2000 and
TRXNET cards.")
if(TARGET veskor_com)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
.
The package holds the Linux program veskor and VESKOR.COM, the same program
built for MS-DOS, to copy onto a DOS disk.")
endif()
if(TARGET veskor_html)
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
.
veskor.html is the same program as one self-contained web page: open it in
a browser, from the disk or from any static web host; nothing is sent anywhere.")
endif()
set(VESKOR_MAINTAINER "VESKOR maintainers <maintainers@users.noreply.c-seed-d215b817.example>"
    CACHE STRING "The Debian package's maintainer")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESKOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are what dpkg-shlibdeps finds in the binaries, never a list by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Container images (qcow2, VDI, VMDK, VHD, VHDX) are opened through libnbd, loaded only
# when one is met, and qemu-nbd: the program runs without them on plain files and raw images.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libnbd0, qemu-utils")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

if(VESKOR_TESTS)
  set(expected bin/veskor share/doc/veskor/changelog.Debian.gz share/doc/veskor/copyright
               share/lintian/overrides/veskor share/man/man1/veskor.1.gz)
  if(TARGET veskor_com)
    list(APPEND expected share/veskor/README.DOS share/veskor/VESKOR.COM)
  endif()
  if(TARGET veskor_html)
    list(APPEND expected share/veskor/veskor.html)
  endif()
  string(REPLACE ";" "," expected "${expected}")
  add_test(NAME package_install
           COMMAND ${CMAKE_COMMAND} -DMODE=install -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DEXPECTED=${expected} -P ${CMAKE_CURRENT_LIST_DIR}/check_package.cmake)
  add_test(NAME package_deb
           COMMAND ${CMAKE_COMMAND} -DMODE=deb -DBUILD_DIR=${PROJECT_BINARY_DIR}
                   -DEXPECTED=${expected} -DVERSION=${VESKOR_DEBIAN_VERSION}
                   -DCHANGELOG=${PROJECT_SOURCE_DIR}/packaging/changelog
                   "-DSUMMARY=${PROJECT_DESCRIPTION}" -P ${CMAKE_CURRENT_LIST_DIR}/check_package.cmake)
  set_tests_properties(package_install package_deb PROPERTIES LABELS package)
  # cpack first brings the build up to date (its preinstall step); after a build that is
  # a no-op, but on a tree edited since, it would rebuild programs that other tests run.
  set_tests_properties(package_deb PROPERTIES RUN_SERIAL TRUE)
endif()
