# The Windows download: a zip with the window, the command-line updater, the DFU tool and a short
# README.
#
#   cmake --build --preset windows --target windows-download
#
# gives build/windows/zol-ke-update-<version>-windows-x64.zip. The programs are stripped copies.
# The command line and the DFU tool need no DLL beyond those of Windows itself; the window has Qt's
# DLLs, its plugins and the C++ runtime's DLLs beside it, and the licence texts that go with them
# are in licenses\.
set(ZOL_DOWNLOAD_NAME "zol-ke-update-${PROJECT_VERSION}-windows-x64")
set(stage "${CMAKE_BINARY_DIR}/download/${ZOL_DOWNLOAD_NAME}")
set(zip "${CMAKE_BINARY_DIR}/${ZOL_DOWNLOAD_NAME}.zip")
set(ZOL_DOWNLOAD_ZIP "${zip}")
find_program(ZOL_MINGW_STRIP NAMES ${CMAKE_CXX_COMPILER_TARGET}-strip x86_64-w64-mingw32-strip REQUIRED)

# The README with this build's version, in Windows line endings.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${CMAKE_BINARY_DIR}/download/README.txt
               @ONLY NEWLINE_STYLE CRLF)

# The window and what it needs beside it (see cmake/WindowsWindowRuntime.cmake).
set(window_commands "")
set(window_depends "")
if(TARGET zol-ke-update)
  find_package(Qt6 REQUIRED COMPONENTS Widgets) # its targets where the download is made
  include(${PROJECT_SOURCE_DIR}/cmake/WindowsWindowRuntime.cmake)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/LICENSES.txt ${CMAKE_BINARY_DIR}/download/LICENSES.txt
                 @ONLY NEWLINE_STYLE CRLF)
  list(APPEND window_commands
    COMMAND "${ZOL_MINGW_STRIP}" -o "${stage}/zol-ke-update.exe" "$<TARGET_FILE:zol-ke-update>")
  zol_window_file_commands(file_commands "${stage}" "${ZOL_MINGW_STRIP}")
  list(APPEND window_commands ${file_commands})
  list(APPEND window_commands
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${stage}/licenses"
    COMMAND "${CMAKE_COMMAND}" -E copy ${ZOL_WINDOW_LICENSES} "${stage}/licenses"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_BINARY_DIR}/download/LICENSES.txt" "${stage}/licenses/README.txt"
    COMMAND "${CMAKE_COMMAND}" -E copy /usr/share/doc/gcc-mingw-w64-base/copyright "${stage}/licenses/gcc-runtime.txt"
    COMMAND "${CMAKE_COMMAND}" -E copy /usr/share/doc/mingw-w64-x86-64-dev/copyright "${stage}/licenses/mingw-w64.txt")
  # The changes made to Qt's source, as qt-<name>.patch.
  file(GLOB qt_patches CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/qt/*.patch)
  foreach(patch IN LISTS qt_patches)
    get_filename_component(patch_name "${patch}" NAME)
    list(APPEND window_commands COMMAND "${CMAKE_COMMAND}" -E copy "${patch}" "${stage}/licenses/qt-${patch_name}")
  endforeach()
  set(window_depends zol-ke-update "${CMAKE_BINARY_DIR}/download/LICENSES.txt" ${qt_patches})
endif()

add_custom_command(OUTPUT "${zip}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${stage}"
  COMMAND "${ZOL_MINGW_STRIP}" -o "${stage}/zol-ke-update-cli.exe" "$<TARGET_FILE:zol-ke-update-cli>"
  COMMAND "${ZOL_MINGW_STRIP}" -o "${stage}/zol-ble-dfu.exe" "$<TARGET_FILE:zol-ble-dfu>"
  ${window_commands}
  COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_BINARY_DIR}/download/README.txt" "${stage}/README.txt"
  COMMAND "${CMAKE_COMMAND}" -E rm -f "${zip}"
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip "${ZOL_DOWNLOAD_NAME}"
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/download"
  DEPENDS zol-ke-update-cli zol-ble-dfu "${CMAKE_BINARY_DIR}/download/README.txt" ${window_depends}
  COMMENT "Packing ${ZOL_DOWNLOAD_NAME}.zip"
  VERBATIM)
add_custom_target(windows-download ALL DEPENDS "${zip}")
