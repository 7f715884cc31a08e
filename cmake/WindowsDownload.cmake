# The Windows download: a zip with the command-line updater, the DFU tool and a short README.
#
#   cmake --build --preset windows --target windows-download
#
# gives build/windows/zol-ke-update-<version>-windows-x64.zip. The programs are stripped copies;
# they need no DLL beyond those of Windows itself.
set(ZOL_DOWNLOAD_NAME "zol-ke-update-${PROJECT_VERSION}-windows-x64")
set(stage "${CMAKE_BINARY_DIR}/download/${ZOL_DOWNLOAD_NAME}")
set(zip "${CMAKE_BINARY_DIR}/${ZOL_DOWNLOAD_NAME}.zip")
find_program(ZOL_MINGW_STRIP NAMES ${CMAKE_CXX_COMPILER_TARGET}-strip x86_64-w64-mingw32-strip REQUIRED)

# The README with this build's version, in Windows line endings.
configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${CMAKE_BINARY_DIR}/download/README.txt
               @ONLY NEWLINE_STYLE CRLF)

add_custom_command(OUTPUT "${zip}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${stage}"
  COMMAND "${ZOL_MINGW_STRIP}" -o "${stage}/zol-ke-update-cli.exe" "$<TARGET_FILE:zol-ke-update-cli>"
  COMMAND "${ZOL_MINGW_STRIP}" -o "${stage}/zol-ble-dfu.exe" "$<TARGET_FILE:zol-ble-dfu>"
  COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_BINARY_DIR}/download/README.txt" "${stage}/README.txt"
  COMMAND "${CMAKE_COMMAND}" -E rm -f "${zip}"
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip "${ZOL_DOWNLOAD_NAME}"
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/download"
  DEPENDS zol-ke-update-cli zol-ble-dfu "${CMAKE_BINARY_DIR}/download/README.txt"
  COMMENT "Packing ${ZOL_DOWNLOAD_NAME}.zip"
  VERBATIM)
add_custom_target(windows-download ALL DEPENDS "${zip}")
