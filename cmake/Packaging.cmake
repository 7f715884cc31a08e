# Installation and the Debian package (cpack -G DEB): the programs, the window's desktop entry and
# the README.
include(GNUInstallDirs)

foreach(program zol-ke-update zol-ke-update-cli zol-ble-dfu zol-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET zol-ke-update)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/zol-ke-update.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zol-ke-update)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "zol-ke-update")
set(CPACK_PACKAGE_VENDOR "Quendaro")
set(CPACK_PACKAGE_CONTACT "ZOL service <service@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for the communication unit of ZOL data loggers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "zol-ke-update")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE "gzip")
set(CPACK_STRIP_FILES ON)
include(CPack)
