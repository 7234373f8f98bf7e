# The Debian package of dfill, made by CPack from the install rules:
#   cmake --build build --target package   gives build/dfill_<version>_<arch>.deb
# It depends on what the programs link (found by dpkg-shlibdeps), on the
# package of the libzip that PKZIP loads when it runs (not linked, so
# dpkg-shlibdeps cannot see it), and on the tools that make and check
# diskette images.
set(DFILL_PACKAGE_MAINTAINER "dfill developers <dfill@localhost.localdomain>"
    CACHE STRING "The Maintainer field of the Debian package")

set(DFILL_ZIP_PACKAGE "")
find_program(DFILL_DPKG_QUERY dpkg-query)
if(DFILL_DPKG_QUERY AND DFILL_LIBZIP_PATH)
  execute_process(COMMAND ${DFILL_DPKG_QUERY} -S ${DFILL_LIBZIP_PATH}
    OUTPUT_VARIABLE owner RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0 AND owner MATCHES "^([^:, ]+)")
    set(DFILL_ZIP_PACKAGE ${CMAKE_MATCH_1})
  endif()
endif()
if(NOT DFILL_ZIP_PACKAGE)
  set(DFILL_ZIP_PACKAGE "libzip5 | libzip4")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dfill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DFILL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spread files over as few diskettes as possible")
set(CPACK_PACKAGE_DESCRIPTION
    "dfill catalogues every file that matches a pattern, largest first, and fills
the diskette in the destination drive by copying, again and again, the
largest file not yet copied that fits. It runs on an emulated DOS world
(drive letters, 8.3 names, a command interpreter and its commands) over host
folders, FAT diskette images and ZIP archives. dfill-restore gets the files
back from the images and the records kept beside them.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${DFILL_ZIP_PACKAGE}, mtools, dosfstools")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only the binary package: the source is the git tree.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
