# Installation and the Debian package: `cmake --install BUILD` and `cpack -G DEB`.
#   bin/veskor                         the host program
#   share/man/man1/veskor.1.gz         the manual page (docs/CMakeLists.txt)
#   share/veskor/VESKOR.COM            the DOS build, when it is built
#   share/veskor/README.DOS            how to copy it to a DOS disk
#   share/veskor/veskor.html           the web page, when it is built
include(GNUInstallDirs)

# The installed program carries its own copy of the C++ runtime: loading the shared
# libstdc++ at start-up took longer than all the rest of a non-interactive run
# (scripts/bench-run.sh). The sanitizer builds keep the shared runtime they need.
option(VESKOR_STATIC_CXX_RUNTIME "Link the C++ runtime into veskor statically" ON)
if(VESKOR_STATIC_CXX_RUNTIME AND NOT VESKOR_SANITIZE)
  target_link_options(veskor PRIVATE -static-libstdc++ -static-libgcc)
endif()

install(TARGETS veskor RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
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
veskor.html is the same program as one self-contained web page: open it in a
browser, from the disk or from any static web host, and nothing is sent anywhere.")
endif()
set(VESKOR_MAINTAINER "VESKOR maintainers <maintainers@users.noreply.c-seed-d215b817.example>"
    CACHE STRING "The Debian package's maintainer")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESKOR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The dependencies are what dpkg-shlibdeps finds in the binaries, never a list by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

if(VESKOR_TESTS)
  set(expected bin/veskor share/man/man1/veskor.1.gz)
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
                   -DEXPECTED=${expected} -DVERSION=${PROJECT_VERSION}
                   "-DSUMMARY=${PROJECT_DESCRIPTION}" -P ${CMAKE_CURRENT_LIST_DIR}/check_package.cmake)
  set_tests_properties(package_install package_deb PROPERTIES LABELS package)
  # cpack first brings the build up to date (its preinstall step); after a build that is
  # a no-op, but on a tree edited since, it would rebuild programs that other tests run.
  set_tests_properties(package_deb PROPERTIES RUN_SERIAL TRUE)
endif()
