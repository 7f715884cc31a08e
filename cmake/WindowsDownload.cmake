# The Windows download: a zip with the window, the bench window, the command-line updater, the DFU
# tool and a short README.
#
#   cmake --build --preset windows --target windows-download
#
# gives build/windows/zol-ke-update-<version>-windows-x64.zip. The programs are stripped copies.
# The command line and the DFU tool need no DLL beyond those of Windows itself; the window has Qt's
# DLLs, its plugins and the C++ runtime's DLLs beside it, and the licence texts that go with them
# are in licenses\, with those of the libraries linked into the command line and the DFU tool.
# The same folder is also packed into the per-user installer (cmake/WindowsInstaller.cmake).
#
# Signing: with ZOL_SIGN_CERT and ZOL_SIGN_KEY (and ZOL_SIGN_PASSWORD_FILE for an encrypted key)
# set at configure time (kept in the cache) or, where the cache has none, at build time, the
# programs are signed before they are packed (packaging/windows/sign.sh); without them nothing is
# signed.
set(ZOL_DOWNLOAD_NAME "zol-ke-update-${PROJECT_VERSION}-windows-x64")
set(stage "${CMAKE_BINARY_DIR}/download/${ZOL_DOWNLOAD_NAME}")
set(zip "${CMAKE_BINARY_DIR}/${ZOL_DOWNLOAD_NAME}.zip")
set(ZOL_DOWNLOAD_ZIP "${zip}")
set(ZOL_DOWNLOAD_STAGE "${stage}") # the folder packed into the zip and the installer
find_program(ZOL_MINGW_STRIP NAMES ${CMAKE_CXX_COMPILER_TARGET}-strip x86_64-w64-mingw32-strip REQUIRED)

set(ZOL_SIGN_CERT "$ENV{ZOL_SIGN_CERT}" CACHE FILEPATH "Code-signing certificate for the Windows programs (empty: no signing)")
set(ZOL_SIGN_KEY "$ENV{ZOL_SIGN_KEY}" CACHE FILEPATH "Private key of ZOL_SIGN_CERT")
set(ZOL_SIGN_PASSWORD_FILE "$ENV{ZOL_SIGN_PASSWORD_FILE}" CACHE FILEPATH "File holding the password of an encrypted ZOL_SIGN_KEY")
# What the cache holds is handed on; what it leaves empty the build's own environment may give.
set(ZOL_SIGN_ENV "")
foreach(var ZOL_SIGN_CERT ZOL_SIGN_KEY ZOL_SIGN_PASSWORD_FILE)
  if(NOT "${${var}}" STREQUAL "")
    list(APPEND ZOL_SIGN_ENV "${var}=${${var}}")
  endif()
endforeach()
set(ZOL_SIGN_COMMAND "${CMAKE_COMMAND}" -E env ${ZOL_SIGN_ENV} "${PROJECT_SOURCE_DIR}/packaging/windows/sign.sh")

# Licence texts of the libraries in the programs (Debian's copyright files of the packages built
# from or linked in): the C++ runtime (GCC's, with its runtime library exception) and MinGW-w64's
# (winpthreads among it), linked into the command line and the DFU tool and beside the window as
# DLLs; libzip and zlib in the command line and the DFU tool; the header-only CLI11, nlohmann-json,
# spdlog and fmt.
set(library_licenses
  "gcc-runtime.txt=/usr/share/doc/gcc-mingw-w64-base/copyright"
  "mingw-w64.txt=/usr/share/doc/mingw-w64-x86-64-dev/copyright"
  "libzip.txt=/usr/share/doc/libzip-dev/copyright"
  "zlib.txt=/usr/share/doc/libz-mingw-w64-dev/copyright"
  "cli11.txt=/usr/share/doc/libcli11-dev/copyright"
  "nlohmann-json.txt=/usr/share/doc/nlohmann-json3-dev/copyright"
  "spdlog.txt=/usr/share/doc/libspdlog-dev/copyright"
  "fmt.txt=/usr/share/doc/libfmt-dev/copyright")
if(TARGET zol-ke-update)
  # Everything Qt's source carries in (its own zlib, PCRE2, libpng, HarfBuzz, double-conversion,
  # md4c, ...), file by file, with the licence texts.
  list(APPEND library_licenses "qt-third-party.txt=/usr/share/doc/qt6-base-dev/copyright")
endif()
set(license_commands "")
set(license_files "")
foreach(entry IN LISTS library_licenses)
  string(REGEX MATCH "^[^=]+" name "${entry}")
  string(REGEX REPLACE "^[^=]+=" "" from "${entry}")
  if(NOT EXISTS "${from}")
    message(FATAL_ERROR "${from} is missing (the licence text for licenses/${name}): run scripts/windows-deps")
  endif()
  list(APPEND license_commands COMMAND "${CMAKE_COMMAND}" -E copy "${from}" "${stage}/licenses/${name}")
  list(APPEND license_files "${from}")
endforeach()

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
    COMMAND "${ZOL_MINGW_STRIP}" -o "${stage}/zol-ke-update.exe" "$<TARGET_FILE:zol-ke-update>"
    COMMAND "${ZOL_MINGW_STRIP}" -o "${stage}/zol-ke-bench.exe" "$<TARGET_FILE:zol-ke-bench>")
  zol_window_file_commands(file_commands "${stage}" "${ZOL_MINGW_STRIP}")
  list(APPEND window_commands ${file_commands})
  list(APPEND window_commands
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${stage}/licenses"
    COMMAND "${CMAKE_COMMAND}" -E copy ${ZOL_WINDOW_LICENSES} "${stage}/licenses"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_BINARY_DIR}/download/LICENSES.txt" "${stage}/licenses/README.txt")
  # The changes made to Qt's source, as qt-<name>.patch.
  file(GLOB qt_patches CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/qt/*.patch)
  foreach(patch IN LISTS qt_patches)
    get_filename_component(patch_name "${patch}" NAME)
    list(APPEND window_commands COMMAND "${CMAKE_COMMAND}" -E copy "${patch}" "${stage}/licenses/qt-${patch_name}")
  endforeach()
  set(window_depends zol-ke-update zol-ke-bench "${CMAKE_BINARY_DIR}/download/LICENSES.txt" ${qt_patches})
endif()
set(programs "${stage}/zol-ke-update-cli.exe" "${stage}/zol-ble-dfu.exe")
if(TARGET zol-ke-update)
  list(APPEND programs "${stage}/zol-ke-update.exe" "${stage}/zol-ke-bench.exe")
endif()

add_custom_command(OUTPUT "${zip}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${stage}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${stage}"
  COMMAND "${ZOL_MINGW_STRIP}" -o "${stage}/zol-ke-update-cli.exe" "$<TARGET_FILE:zol-ke-update-cli>"
  COMMAND "${ZOL_MINGW_STRIP}" -o "${stage}/zol-ble-dfu.exe" "$<TARGET_FILE:zol-ble-dfu>"
  ${window_commands}
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${stage}/licenses"
  ${license_commands}
  COMMAND ${ZOL_SIGN_COMMAND} ${programs}
  COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_BINARY_DIR}/download/README.txt" "${stage}/README.txt"
  COMMAND "${CMAKE_COMMAND}" -E rm -f "${zip}"
  COMMAND "${CMAKE_COMMAND}" -E tar cf "${zip}" --format=zip "${ZOL_DOWNLOAD_NAME}"
  WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/download"
  DEPENDS zol-ke-update-cli zol-ble-dfu "${CMAKE_BINARY_DIR}/download/README.txt" ${window_depends} ${license_files}
          "${PROJECT_SOURCE_DIR}/packaging/windows/sign.sh"
  COMMENT "Packing ${ZOL_DOWNLOAD_NAME}.zip"
  VERBATIM)
add_custom_target(windows-download ALL DEPENDS "${zip}")

# The same folder as a per-user installer.
include(${PROJECT_SOURCE_DIR}/cmake/WindowsInstaller.cmake)
