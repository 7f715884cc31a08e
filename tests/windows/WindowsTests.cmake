# Tests of the Windows build, run under Wine (the cross-compiling emulator, scripts/windows-wine).
#
# Unit tests: the tests of the parts that need no pseudo-terminal, built from their usual sources,
# plus the Windows sides that only Windows has (process runner, registry setting, local time).
# Whole runs: tests/windows/wine-e2e.sh drives the Windows command line against zol-sim of a Linux
# build through a COM port that Wine maps to the simulator's pseudo-terminal.

# GoogleTest from the sources of Debian's googletest package.
set(ZOL_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources to build for Windows")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZOL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(t ${PROJECT_SOURCE_DIR}/tests)

# The Wine server for the whole run: started before the first test and ended after the last one.
add_test(NAME Wine.Start COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-wine --start)
add_test(NAME Wine.Stop COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-wine --stop)
set_tests_properties(Wine.Start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
set_tests_properties(Wine.Stop PROPERTIES FIXTURES_CLEANUP wine)

# zol_add_wine_test(name SOURCES ... LIBS ... [POSIX_ONLY test...]): one GoogleTest program, one
# CTest test run by Wine. POSIX_ONLY names tests of shared sources that need what Windows does not
# have (they are left out of the run); such a program gets PosixShims.h ahead of its sources.
function(zol_add_wine_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;POSIX_ONLY" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${t} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -include ${CMAKE_CURRENT_SOURCE_DIR}/PosixShims.h)
  zol_set_warnings(${name})
  set(filter "")
  if(ARG_POSIX_ONLY)
    list(JOIN ARG_POSIX_ONLY ":" excluded)
    set(filter "--gtest_filter=-${excluded}")
  endif()
  add_test(NAME Windows.${name} COMMAND ${name} ${filter})
  set_tests_properties(Windows.${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)
endfunction()

add_library(zol_win_test_support STATIC ${t}/support/RecordingTarget.cpp ${t}/support/FastClock.cpp
            ${t}/support/SharedOptionsReset.cpp)
target_include_directories(zol_win_test_support PUBLIC ${t})
target_link_libraries(zol_win_test_support PUBLIC zolke_core)
zol_set_warnings(zol_win_test_support)

# Codecs and checksums of the updater.
zol_add_wine_test(win_codec_tests
  SOURCES ${t}/comm/ByteUtilsTest.cpp ${t}/ke/KeFrameTest.cpp
  LIBS zolke_core)

# Catalogue and display names.
zol_add_wine_test(win_firmware_tests
  SOURCES ${t}/firmware/CatalogueTest.cpp ${t}/firmware/NamesTest.cpp
  LIBS zolke_core)
target_compile_definitions(win_firmware_tests PRIVATE ZOL_FIRMWARE_IMAGES_DIR="${ZOL_FIRMWARE_IMAGES_DIR}")

# Presenter and header files; the per-user setting from the registry.
zol_add_wine_test(win_presenter_tests
  SOURCES ${t}/presenter/PresenterTest.cpp ${t}/presenter/HeaderFileTest.cpp InternRegistryTest.cpp
  LIBS zol_win_test_support
  POSIX_ONLY HeaderFileTest.AnythingButARegularFileIsRefusedWithoutWaiting)

# The DFU tool's codecs, protocol and package reader.
zol_add_wine_test(win_dfu_tool_tests
  SOURCES ${t}/dfu_tool/SlipCodecTest.cpp ${t}/dfu_tool/DfuProtocolTest.cpp DfuPackageWin32Test.cpp
  LIBS zol_ble_dfu_lib)
target_compile_definitions(win_dfu_tool_tests PRIVATE
  ZOL_BLE_PACKAGE_PATH="${PROJECT_SOURCE_DIR}/src/firmware/images/ble2_zol610wd_v2_5.zip")

# The launcher: output line filter, progress lines, and the process runner with a real child.
add_executable(win_console_child ConsoleChild.cpp)
zol_set_warnings(win_console_child)
target_link_options(win_console_child PRIVATE -municode)
zol_add_wine_test(win_launcher_tests
  SOURCES ${t}/firmware/ble/ParseProgressTest.cpp ${t}/firmware/ble/LineFilterTest.cpp ConsoleAppWin32Test.cpp
  LIBS zolke_core)
target_compile_definitions(win_launcher_tests PRIVATE ZOL_CONSOLE_CHILD="$<TARGET_FILE_NAME:win_console_child>")
add_dependencies(win_launcher_tests win_console_child)

# The command line's local time stamps.
zol_add_wine_test(win_cli_tests SOURCES IsoTimeTest.cpp LIBS zolke_cli)

# ---- whole runs against the simulator ----
set(ZOL_SIM_EXECUTABLE "" CACHE FILEPATH "zol-sim of a Linux build, for the whole runs under Wine")
if(ZOL_SIM_EXECUTABLE)
  set(cases Wlan Ble BleTempWithBlankAndNonAscii SilentBleBootloader UnknownLogger)
  foreach(c IN LISTS cases)
    add_test(NAME WineE2e.${c}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine-e2e.sh ${c} ${ZOL_SIM_EXECUTABLE}
                     $<TARGET_FILE:zol-ke-update-cli> ${CMAKE_CURRENT_BINARY_DIR}/e2e)
    # One COM port name per case, so the cases may run side by side.
    set_tests_properties(WineE2e.${c} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 900)
  endforeach()
else()
  message(STATUS "ZOL_SIM_EXECUTABLE not set: no whole runs under Wine")
endif()

# ---- the window under Wine ----
# The debug build's driver (tests/app/WindowWineTest.cpp) runs zol-ke-update.exe on an Xvfb of its
# own, in a Wine prefix of its own: its registry entries and its display never meet the prefix of
# the tests above, so it may run beside them. The cleanup ends that prefix's Wine server also when
# the driver was killed (time-out).
set(ZOL_WINE_WINDOW_TEST "" CACHE FILEPATH "app_wine_tests of a Linux debug build, drives the window under Wine")
if(ZOL_WINE_WINDOW_TEST AND TARGET zol-ke-update)
  set(window_prefix ${CMAKE_BINARY_DIR}/wine-prefix-window)
  add_test(NAME Windows.Window COMMAND ${ZOL_WINE_WINDOW_TEST})
  set_tests_properties(Windows.Window PROPERTIES
    ENVIRONMENT "ZOL_WINDOW_EXE=$<TARGET_FILE:zol-ke-update>;ZOL_CLI_EXE=$<TARGET_FILE:zol-ke-update-cli>;ZOL_SIM=${ZOL_SIM_EXECUTABLE};WINEPREFIX=${window_prefix}"
    FIXTURES_REQUIRED wine-window
    TIMEOUT 1800)
  add_test(NAME Windows.WindowWineStop COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-wine --stop)
  set_tests_properties(Windows.WindowWineStop PROPERTIES
    ENVIRONMENT WINEPREFIX=${window_prefix}
    FIXTURES_CLEANUP wine-window)
else()
  message(STATUS "ZOL_WINE_WINDOW_TEST not set or no window built: the window is not tested under Wine")
endif()

# ---- the programs as shipped ----
find_program(ZOL_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
add_test(NAME Windows.DownloadIsComplete
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-programs.sh ${ZOL_MINGW_OBJDUMP} ${ZOL_DOWNLOAD_ZIP})
set_tests_properties(Windows.DownloadIsComplete PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
