# The per-user installer of the Windows download, built with Debian's NSIS (makensis) from the same
# folder as the zip (included by cmake/WindowsDownload.cmake):
#
#   build/<dir>/zol-ke-update-<version>-windows-x64-setup.exe
#
# packaging/windows/installer.nsi is the script, packaging/windows/make-installer.sh lists the
# folder's files for it and signs what it makes when signing is set up (see WindowsDownload.cmake).
# It installs without administrator rights into %LOCALAPPDATA%\Programs, and needs the window (its
# Start-menu shortcut opens it).
if(NOT TARGET zol-ke-update)
  message(STATUS "No window built: no installer")
  return()
endif()
find_program(ZOL_MAKENSIS NAMES makensis)
if(NOT ZOL_MAKENSIS)
  message(FATAL_ERROR "makensis (Debian's nsis) is needed for the Windows installer: run scripts/windows-deps")
endif()

set(ZOL_INSTALLER "${CMAKE_BINARY_DIR}/${ZOL_DOWNLOAD_NAME}-setup.exe")
# The programs' icon (cmake/WindowsResources.cmake) for the installer and the uninstaller, where the
# build makes one; NSIS's own otherwise.
set(ZOL_INSTALLER_ICON "")
set(installer_icon_depends "")
if(ZOL_WINDOWS_ICON AND TARGET zol-windows-icon)
  set(ZOL_INSTALLER_ICON "${ZOL_WINDOWS_ICON}")
  set(installer_icon_depends zol-windows-icon "${ZOL_WINDOWS_ICON}")
endif()

set(make_installer "${PROJECT_SOURCE_DIR}/packaging/windows/make-installer.sh")
add_custom_command(OUTPUT "${ZOL_INSTALLER}"
  COMMAND "${CMAKE_COMMAND}" -E env ${ZOL_SIGN_ENV} "ZOL_MAKENSIS=${ZOL_MAKENSIS}"
          "${make_installer}" "${stage}" "${PROJECT_VERSION}" "${ZOL_INSTALLER}" ${ZOL_INSTALLER_ICON}
  DEPENDS "${ZOL_DOWNLOAD_ZIP}" "${make_installer}"
          "${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi"
          "${PROJECT_SOURCE_DIR}/packaging/windows/sign.sh" ${installer_icon_depends}
  COMMENT "Building ${ZOL_DOWNLOAD_NAME}-setup.exe"
  VERBATIM)
add_custom_target(windows-installer ALL DEPENDS "${ZOL_INSTALLER}")
