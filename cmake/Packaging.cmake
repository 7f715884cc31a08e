# Installation and the Debian package (cpack -G DEB): the programs with their manual pages, the
# windows' desktop entries and icons, the AppStream metadata, udev rules for the logger's USB serial
# adapters, bash completion, the README, the copyright file and the changelog.
include(GNUInstallDirs)

set(zol_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/zol-ke-update)
set(zol_pkg ${CMAKE_SOURCE_DIR}/packaging)

foreach(program zol-ke-update zol-ke-bench zol-ke-update-cli zol-ble-dfu zol-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET zol-ke-update)
  install(FILES ${zol_pkg}/zol-ke-update.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${zol_pkg}/zol-ke-update.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${zol_pkg}/org.example.ZolKeUpdate.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()
if(TARGET zol-ke-bench)
  install(FILES ${zol_pkg}/zol-ke-bench.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${zol_pkg}/zol-ke-bench.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
# udev rules live below /usr/lib whatever the install prefix.
install(FILES ${zol_pkg}/70-zol-ke-update.rules DESTINATION /usr/lib/udev/rules.d)
install(FILES ${zol_pkg}/completion/zol-ke-update-cli ${zol_pkg}/completion/zol-ble-dfu
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${zol_pkg}/copyright DESTINATION ${zol_doc_dir})

# Compressed the Debian way: maximal, without name or time stamp, so that builds are reproducible.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(zol_gen ${CMAKE_BINARY_DIR}/packaging)
add_custom_command(OUTPUT ${zol_gen}/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${zol_gen}
                   COMMAND ${GZIP_PROGRAM} -9nc ${zol_pkg}/changelog > ${zol_gen}/changelog.gz
                   DEPENDS ${zol_pkg}/changelog VERBATIM)
set(zol_generated_docs ${zol_gen}/changelog.gz)
install(FILES ${zol_gen}/changelog.gz DESTINATION ${zol_doc_dir})

# Manual pages, made from each program's --help and --version output by help2man.
find_program(HELP2MAN help2man)
if(HELP2MAN)
  set(zol_man_zol-ke-update "update the communication unit of a ZOL data logger (window)")
  set(zol_man_zol-ke-bench "update every ZOL data logger plugged into this PC (bench window)")
  set(zol_man_zol-ke-update-cli "update the communication unit of a ZOL data logger from the command line")
  set(zol_man_zol-ble-dfu "program the BLE module of a ZOL data logger with a DFU package")
  set(zol_man_zol-sim "simulated ZOL data logger on a pseudo-terminal")
  foreach(program zol-ke-update zol-ke-bench zol-ke-update-cli zol-ble-dfu zol-sim)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(version_args "")
    if(program STREQUAL "zol-sim")
      # The simulator has no --version of its own: it is part of this release.
      set(version_args "--version-string=${PROJECT_VERSION}")
    endif()
    set(page ${zol_gen}/${program}.1)
    add_custom_command(
      OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${zol_gen}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
              ${HELP2MAN} --no-info --section=1 "--name=${zol_man_${program}}" ${version_args}
              --include=${zol_pkg}/man/common.h2m --output=${page} $<TARGET_FILE:${program}>
      COMMAND ${GZIP_PROGRAM} -9nf ${page}
      DEPENDS ${program} ${zol_pkg}/man/common.h2m
      VERBATIM)
    list(APPEND zol_generated_docs ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
else()
  message(STATUS "help2man not found: no manual pages (scripts/install-deps installs it)")
endif()
add_custom_target(zol_package_docs ALL DEPENDS ${zol_generated_docs})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zol-ke-update")
set(CPACK_PACKAGE_VENDOR "Quendaro")
set(CPACK_PACKAGE_CONTACT "ZOL service <service@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for the communication unit of ZOL data loggers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Updates the WLAN or BLE module of a ZOL data logger attached to a USB serial
adapter, with the matching firmware built in: a window (zol-ke-update), a
bench window that updates every logger plugged in (zol-ke-bench), a
headless updater for scripts and service stations (zol-ke-update-cli), the
DFU tool that programs the BLE module (zol-ble-dfu) and a simulated logger on
a pseudo-terminal (zol-sim) for trying an update without hardware.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "zol-ke-update")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE "gzip")
set(CPACK_STRIP_FILES ON)
# Directories owned by the system (such as /usr/lib/udev/rules.d) are not the package's to create.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
