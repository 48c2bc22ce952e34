# Installation of the manual page and the documents, and the packages built
# from the install tree: a Debian package and a .tar.gz.
#   cmake --install build --prefix ~/.local
#   cd build && cpack -G "DEB;TGZ"
# A plain install, the package and the archive hold the same files: the
# program and what its user reads: the manual page, the user's guide, the
# data format description, the copyright statement, the changelog and the
# sample databases as examples. The manual page and the changelog, which
# Debian wants compressed whatever their size, and every document above
# 4 KB, Debian's limit for an uncompressed one (the guide), are compressed
# with gzip -9n (no name, no time stamp, so the same bytes on every build);
# the others are installed as they are.
# Windows: one ZIP archive to unpack anywhere, holding korvald.exe, a
# README.txt for Windows users, the user's guide, the data format
# description, the licence and the manual page (its Windows form) as text
# files with CR LF line ends, and the sample databases.
#   cmake --build --preset windows --target package

# The sample databases are the data and backup files below samples/, one
# directory each; the script that writes them stays behind.
set(korvald_examples_pattern PATTERN "*.DAT" PATTERN "*.DBK")

if(WIN32)
  # The manual page as plain UTF-8 text, no overstriking: a Windows machine
  # has no man. The Windows build's page is the Windows form (korvald.1.in).
  find_program(KORVALD_GROFF groff)
  if(NOT KORVALD_GROFF)
    message(FATAL_ERROR "groff is needed to turn korvald.1 into korvald.txt for the Windows "
                        "archive: install Debian's groff-base (KORVALD_NEED_WINDOWS=1 scripts/deps)")
  endif()
  set(korvald_manual_text "${PROJECT_BINARY_DIR}/packaged/korvald.1.txt")
  # -P-cbou: no escape sequences and no overstriking, which an editor would
  # show as noise; any warning fails the build, as a failed run does.
  add_custom_command(
    OUTPUT "${korvald_manual_text}"
    COMMAND sh -c "\"$0\" -mandoc -Tutf8 -P-cbou -ww \"$1\" >\"$2.new\" 2>\"$2.log\" && ! [ -s \"$2.log\" ] && mv \"$2.new\" \"$2\" && rm \"$2.log\" || { cat \"$2.log\" >&2; rm -f \"$2.new\"; exit 1; }"
            "${KORVALD_GROFF}" "${PROJECT_BINARY_DIR}/korvald.1" "${korvald_manual_text}"
    DEPENDS "${PROJECT_BINARY_DIR}/korvald.1"
    COMMENT "Formatting korvald.1 as text"
    VERBATIM)

  # Every text of the archive as a .txt file a Windows editor opens as it
  # is: CR LF line ends, a byte order mark when not ASCII
  # (windows_text.cmake). The sources keep their LF.
  set(korvald_windows_dir "${PROJECT_BINARY_DIR}/packaged/windows")
  set(korvald_windows_texts)
  foreach(korvald_pair IN ITEMS
          "${PROJECT_SOURCE_DIR}/docs/windows/README.txt|README.txt"
          "${korvald_manual_text}|korvald.txt"
          "${PROJECT_SOURCE_DIR}/docs/GUIDE.md|GUIDE.txt"
          "${PROJECT_SOURCE_DIR}/docs/FORMAT.md|FORMAT.txt"
          "${PROJECT_SOURCE_DIR}/LICENSE|LICENSE.txt")
    string(REPLACE "|" ";" korvald_pair "${korvald_pair}")
    list(GET korvald_pair 0 korvald_source)
    list(GET korvald_pair 1 korvald_name)
    add_custom_command(
      OUTPUT "${korvald_windows_dir}/${korvald_name}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${korvald_windows_dir}"
      COMMAND "${CMAKE_COMMAND}" "-DINPUT=${korvald_source}"
              "-DOUTPUT=${korvald_windows_dir}/${korvald_name}"
              -P "${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake"
      DEPENDS "${korvald_source}" "${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake"
      COMMENT "Writing ${korvald_name} with CR LF line ends"
      VERBATIM)
    list(APPEND korvald_windows_texts "${korvald_windows_dir}/${korvald_name}")
  endforeach()
  add_custom_target(korvald_windows_texts ALL DEPENDS ${korvald_windows_texts})

  # In a component of their own: the program's install rule puts it under
  # bin/, the archive holds it at the top.
  install(TARGETS korvald RUNTIME DESTINATION . COMPONENT windows_archive)
  install(FILES ${korvald_windows_texts} DESTINATION . COMPONENT windows_archive)
  install(DIRECTORY "${PROJECT_SOURCE_DIR}/samples/"
          DESTINATION examples COMPONENT windows_archive
          FILES_MATCHING ${korvald_examples_pattern})
  unset(korvald_manual_text)
  unset(korvald_windows_dir)
  unset(korvald_windows_texts)
  unset(korvald_pair)
  unset(korvald_source)
  unset(korvald_name)
  unset(korvald_examples_pattern)

  set(CPACK_PACKAGE_NAME "korvald")
  set(CPACK_PACKAGE_VENDOR "KORVALD")
  set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
  set(CPACK_GENERATOR "ZIP")
  # Only that component, in one archive.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL windows_archive)
  # Unpacked, it is one folder named as the archive.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_PACKAGE_FILE_NAME "korvald-${PROJECT_VERSION}-windows-x86_64")
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

# Directories made by the install get rwxr-xr-x whatever the umask of the
# one who installs or packages; Debian wants exactly that.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(KORVALD_GZIP gzip REQUIRED)

set(korvald_packaged_dir "${PROJECT_BINARY_DIR}/packaged")
set(korvald_packaged_files)
# The manual page is the one CMakeLists.txt made from korvald.1.in.
foreach(korvald_source IN ITEMS "${PROJECT_BINARY_DIR}/korvald.1"
                                "${PROJECT_SOURCE_DIR}/packaging/changelog"
                                "${PROJECT_SOURCE_DIR}/docs/GUIDE.md")
  cmake_path(GET korvald_source FILENAME korvald_name)
  add_custom_command(
    OUTPUT "${korvald_packaged_dir}/${korvald_name}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${korvald_source}" "${korvald_packaged_dir}/${korvald_name}"
    COMMAND "${KORVALD_GZIP}" -9nf "${korvald_packaged_dir}/${korvald_name}"
    DEPENDS "${korvald_source}"
    COMMENT "Compressing ${korvald_name}"
    VERBATIM)
  list(APPEND korvald_packaged_files "${korvald_packaged_dir}/${korvald_name}.gz")
endforeach()
add_custom_target(korvald_compressed_docs ALL DEPENDS ${korvald_packaged_files})

install(FILES "${korvald_packaged_dir}/korvald.1.gz"
        DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${korvald_packaged_dir}/GUIDE.md.gz"
              "${korvald_packaged_dir}/changelog.gz"
              "${PROJECT_SOURCE_DIR}/packaging/copyright"
              "${PROJECT_SOURCE_DIR}/docs/FORMAT.md"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# Read-only for all whatever the modes in the checkout.
install(DIRECTORY "${PROJECT_SOURCE_DIR}/samples/"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}/examples"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        FILES_MATCHING ${korvald_examples_pattern})

# A stripped install (cmake --install --strip, and the packages: cpack
# strips, CPACK_STRIP_FILES below) also loses the .comment section, where
# the compiler and the C library's start files put their version texts:
# the program never reads it.
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "objcopy (binutils) is needed to strip the installed korvald")
endif()
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(
      COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/korvald\"
      RESULT_VARIABLE korvald_objcopy_status)
    if(NOT korvald_objcopy_status EQUAL 0)
      message(FATAL_ERROR \"objcopy could not take .comment out of the installed korvald\")
    endif()
  endif()")

unset(korvald_packaged_dir)
unset(korvald_packaged_files)
unset(korvald_source)
unset(korvald_name)
unset(korvald_examples_pattern)

set(CPACK_PACKAGE_NAME "korvald")
set(CPACK_PACKAGE_VENDOR "KORVALD")
# The maintainer is the one who signs the newest changelog entry, so the
# package and its changelog name the same.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/packaging/changelog")
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/changelog" korvald_signature
     REGEX "^ -- [^<]+ <[^>]+>  ")
if(korvald_signature)
  list(GET korvald_signature 0 korvald_signature)
endif()
if(NOT korvald_signature MATCHES "^ -- ([^<]+ <[^>]+>)  ")
  message(FATAL_ERROR "packaging/changelog has no signature line ' -- NAME <ADDRESS>  DATE'")
endif()
set(CPACK_PACKAGE_CONTACT "${CMAKE_MATCH_1}")
unset(korvald_signature)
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
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_GENERATOR "DEB;TGZ")
# Debug information stays in the build tree; the packages get stripped files.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_FILE_NAME "korvald-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

# Debian: Depends is what dpkg-shlibdeps finds the program linked against.
# CPack needs dpkg-shlibdeps (dpkg-dev) and file for it; without
# dpkg-shlibdeps it writes the package with no Depends at all, which the
# package test catches.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
