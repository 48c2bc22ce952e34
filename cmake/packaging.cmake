# Installation of the manual page and the packages built from the install
# tree: a Debian package and a .tar.gz.
#   cmake --install build --prefix ~/.local
#   cd build && cpack -G "DEB;TGZ"
include(GNUInstallDirs)

install(FILES "${PROJECT_SOURCE_DIR}/korvald.1"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set(CPACK_PACKAGE_NAME "korvald")
set(CPACK_PACKAGE_VENDOR "KORVALD")
set(CPACK_PACKAGE_CONTACT "KORVALD maintainers <korvald@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "check the record database of Vext for damage")
# One line of the Debian control file per line here.
set(CPACK_PACKAGE_DESCRIPTION
"korvald reads every data file of a Vext record database (QARBO000.DAT,
QARBO001.DAT, ... and QARBO.DAT) once and reports every byte-level
irregularity in KORVALD.REP: unpaired CR and LF, badly ended lines,
malformed or misplaced record-number fields, tildes, 0xFF bytes and two
suspicious bracket sequences. It lists the record numbers never used, used
more than once or marked for deletion, and copies the records with
repeated numbers into KORVALD.DBL. It never changes the data files.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_GENERATOR "DEB;TGZ")
# Debug information stays in the build tree; the packages get stripped files.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "korvald-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

# Debian: the program needs only the C and C++ runtime libraries.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")

include(CPack)
