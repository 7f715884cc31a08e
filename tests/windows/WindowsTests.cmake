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

# Text conversions, child command lines and private temporary folders.
zol_add_wine_test(win_platform_tests
  SOURCES ${t}/platform/Utf8Test.cpp ${t}/platform/ArgumentsTest.cpp ${t}/platform/TempFolderTest.cpp
  LIBS zolke_platform
  POSIX_ONLY TempFolder.PrivateToTheUser)
target_link_libraries(win_platform_tests PRIVATE shell32) # the system's splitter, to compare with

# The serial layer's device names and failure reasons; the devices behind the COM ports.
zol_add_wine_test(win_comm_tests
  SOURCES SerialPortWin32Test.cpp ${t}/comm/UsbInstanceIdTest.cpp PortDevicesWin32Test.cpp
  LIBS zolke_core)

# Codecs and checksums of the updater.
zol_add_wine_test(win_codec_tests
  SOURCES ${t}/comm/ByteUtilsTest.cpp ${t}/ke/KeFrameTest.cpp ${t}/ke/KeReceiverTest.cpp
  LIBS zolke_core)

# Catalogue and display names.
zol_add_wine_test(win_firmware_tests
  SOURCES ${t}/firmware/CatalogueTest.cpp ${t}/firmware/NamesTest.cpp
  LIBS zolke_core)
target_compile_definitions(win_firmware_tests PRIVATE ZOL_FIRMWARE_IMAGES_DIR="${ZOL_FIRMWARE_IMAGES_DIR}")

# Presenter and header files; the per-user setting from the registry.
zol_add_wine_test(win_presenter_tests
  SOURCES ${t}/presenter/PresenterTest.cpp ${t}/firmware/HeaderFileTest.cpp InternRegistryTest.cpp
  LIBS zol_win_test_support
  POSIX_ONLY HeaderFileTest.AnythingButARegularFileIsRefusedWithoutWaiting)

# The question before an update; the command-line options the updater and the bench window share,
# with their Windows texts.
zol_add_wine_test(win_options_tests
  SOURCES ${t}/options/UpdateQuestionTest.cpp ${t}/options/SharedCommandLineTest.cpp
  LIBS zolke_options)

# The DFU tool's codecs, protocol, package reader and line trace.
zol_add_wine_test(win_dfu_tool_tests
  SOURCES ${t}/dfu_tool/SlipCodecTest.cpp ${t}/dfu_tool/DfuProtocolTest.cpp DfuPackageWin32Test.cpp
          ${t}/dfu_tool/WideTextTest.cpp ${t}/dfu_tool/LineTraceTest.cpp
  LIBS zol_ble_dfu_lib)
target_compile_definitions(win_dfu_tool_tests PRIVATE
  ZOL_BLE_PACKAGE_PATH="${PROJECT_SOURCE_DIR}/src/firmware/images/ble2_zol610wd_v2_5.zip")

# The DFU tool's runner (output line filter, progress lines, the console-app runner) and the
# launcher, with a real child.
add_executable(win_console_child ConsoleChild.cpp)
zol_set_warnings(win_console_child)
target_link_options(win_console_child PRIVATE -municode)
zol_add_wine_test(win_launcher_tests
  SOURCES ${t}/dfu_tool_runner/ParseProgressTest.cpp ${t}/dfu_tool_runner/LineFilterTest.cpp ConsoleAppWin32Test.cpp
          ProcessWin32Test.cpp
  LIBS zolke_core)
target_compile_definitions(win_launcher_tests PRIVATE ZOL_CONSOLE_CHILD="$<TARGET_FILE_NAME:win_console_child>")
add_dependencies(win_launcher_tests win_console_child)

# The command line's local time stamps.
zol_add_wine_test(win_cli_tests SOURCES IsoTimeTest.cpp ${t}/cli/LatencyAdviceTest.cpp LIBS zolke_cli)

# The folder of traces: names and the size bound.
zol_add_wine_test(win_runs_tests SOURCES ${t}/runs/TraceFolderTest.cpp ${t}/support/TestFolder.cpp LIBS zolke_runs)

# --list-ports as shipped: a JSON array (empty under Wine, whose COM ports are no USB devices).
add_test(NAME Windows.ListPorts
         COMMAND bash -c "out=$(\"$0\" \"$1\" --list-ports --json) && tr -d '\\r' <<<\"$out\" | grep -qx '\\[.*\\]'"
                 ${PROJECT_SOURCE_DIR}/scripts/windows-wine $<TARGET_FILE:zol-ke-update-cli>)
set_tests_properties(Windows.ListPorts PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)

# The test build of the command line (waits cut short with ZOL_TEST_FAST_WAITS=1), for the whole
# runs, the window's driver and the console tests; the shipped zol-ke-update-cli has no such switch.
include(${t}/cli/FastWaitCli.cmake)

# ---- whole runs against the simulator ----
set(ZOL_SIM_EXECUTABLE "" CACHE FILEPATH "zol-sim of a Linux build, for the whole runs under Wine")
if(ZOL_SIM_EXECUTABLE)
  set(cases Wlan Ble BleTempInUnicodeFolder SilentBleBootloader UnknownLogger HistoryInUnicodeFolder
            BatchHistoryInUnicodeFolder DevicePathPrefix MissingPort KilledBatchEndsItsRuns
            UpToDateNotProgrammed TraceReplaysOnLinux)
  foreach(c IN LISTS cases)
    add_test(NAME WineE2e.${c}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine-e2e.sh ${c} ${ZOL_SIM_EXECUTABLE}
                     $<TARGET_FILE:zol-ke-update-cli-fastwait> ${CMAKE_CURRENT_BINARY_DIR}/e2e)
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
    ENVIRONMENT "ZOL_WINDOW_EXE=$<TARGET_FILE:zol-ke-update>;ZOL_BENCH_EXE=$<TARGET_FILE:zol-ke-bench>;ZOL_CLI_EXE=$<TARGET_FILE:zol-ke-update-cli-fastwait>;ZOL_SIM=${ZOL_SIM_EXECUTABLE};WINEPREFIX=${window_prefix}"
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
# Version information, icon and manifest of every program, as built and in the download.
find_program(ZOL_WRESTOOL NAMES wrestool REQUIRED) # icoutils
set(resource_programs
  "$<TARGET_FILE:zol-ke-update-cli>|ZOL KE Firmware Update (command line)|console"
  "$<TARGET_FILE:zol-ble-dfu>|ZOL BLE DFU tool|console")
if(TARGET zol-ke-update)
  list(APPEND resource_programs "$<TARGET_FILE:zol-ke-update>|ZOL KE Firmware Update|window"
                                "$<TARGET_FILE:zol-ke-bench>|ZOL KE Bench|window")
endif()
add_test(NAME Windows.ProgramResources
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-resources.sh ${CMAKE_COMMAND} ${ZOL_WRESTOOL} ${ZOL_ICOTOOL}
                 ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}/packaging/copyright ${ZOL_DOWNLOAD_ZIP} ${resource_programs})
set_tests_properties(Windows.ProgramResources PROPERTIES TIMEOUT 300)
# The window shows the program's icon (Qt takes it from the resource) and Wine reads its manifest;
# on an Xvfb and a Wine prefix of its own.
if(TARGET zol-ke-update)
  add_test(NAME Windows.WindowIcon
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-window-icon.sh ${CMAKE_BINARY_DIR}/wine-prefix-icon
                   $<TARGET_FILE:zol-ke-update>)
  set_tests_properties(Windows.WindowIcon PROPERTIES TIMEOUT 300)
endif()
# The licence notice of every component in the download.
add_test(NAME Windows.LicenceNotices COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-licenses.sh ${ZOL_DOWNLOAD_ZIP})
set_tests_properties(Windows.LicenceNotices PROPERTIES TIMEOUT 120)

# ---- the installer ----
# Silent install, the installed programs, uninstall, signing and the upgrade over an older version,
# each case in a fresh Wine prefix (and an Xvfb) of its own (tests/windows/wine-installer.sh).
if(ZOL_SIM_EXECUTABLE AND ZOL_INSTALLER)
  foreach(c Lifecycle Upgrade)
    add_test(NAME WineInstaller.${c}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine-installer.sh ${c} ${ZOL_SIM_EXECUTABLE} ${ZOL_INSTALLER}
                     ${ZOL_DOWNLOAD_STAGE} ${PROJECT_VERSION} ${CMAKE_CURRENT_BINARY_DIR}/installer)
    set_tests_properties(WineInstaller.${c} PROPERTIES TIMEOUT 600
                         ENVIRONMENT "ZOL_MAKENSIS=${ZOL_MAKENSIS};ZOL_INSTALLER_ICON=${ZOL_INSTALLER_ICON}")
  endforeach()
endif()

# ---- the command line in a console ----
# The shared decisions (escape sequences or plain lines, UTF-8 to UTF-16 in pieces, what the
# console's control events do), the control events through Wine's own dispatcher, and the program
# itself: to files (plain lines, its UTF-8 as it is) and in a console of its own made by
# console_probe, whose screen is read back.
add_executable(console_probe ${t}/cli/ConsoleProbe.cpp)
target_link_libraries(console_probe PRIVATE zolke_platform)
target_link_options(console_probe PRIVATE -municode)
zol_set_warnings(console_probe)
zol_add_wine_test(win_console_tests
  SOURCES ${t}/cli/ConsoleOutputTest.cpp ${t}/cli/ConsoleEventsTest.cpp ${t}/cli/ConsoleWin32Test.cpp
  LIBS zolke_cli)
target_compile_definitions(win_console_tests PRIVATE ZOL_CLI_EXE="$<TARGET_FILE:zol-ke-update-cli-fastwait>"
                                                      ZOL_CONSOLE_PROBE="$<TARGET_FILE:console_probe>")
add_dependencies(win_console_tests zol-ke-update-cli-fastwait console_probe)

# ---- runs that the session end and sleep do not cut ----
# The decisions through seams (sleep holds; the window's refusal of the session end and its reason),
# and the power request calls where Wine has them (Wine 8 does not: no hold, and nothing printed).
zol_add_wine_test(win_session_tests
  SOURCES ${t}/platform/SleepBlockTest.cpp ${t}/app/SessionEndGuardTest.cpp
          ${PROJECT_SOURCE_DIR}/src/gui/SessionEnd.cpp ${PROJECT_SOURCE_DIR}/src/gui/SessionEndWin32.cpp
  LIBS zolke_platform)
# A real top-level window refusing WM_QUERYENDSESSION during a run, asked by SendMessageW and by
# "wineboot --end-session"; it needs an X display, so it runs with an Xvfb and a prefix of its own.
add_executable(win_session_end_window_tests ${t}/app/SessionEndWin32Test.cpp
               ${PROJECT_SOURCE_DIR}/src/gui/SessionEnd.cpp ${PROJECT_SOURCE_DIR}/src/gui/SessionEndWin32.cpp)
target_include_directories(win_session_end_window_tests PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(win_session_end_window_tests PRIVATE zolke_platform GTest::gtest GTest::gtest_main)
zol_set_warnings(win_session_end_window_tests)
set(session_prefix ${CMAKE_BINARY_DIR}/wine-prefix-session)
add_test(NAME Windows.SessionEndWindow
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine-display.sh ${session_prefix}
                 $<TARGET_FILE:win_session_end_window_tests>)
set_tests_properties(Windows.SessionEndWindow PROPERTIES FIXTURES_REQUIRED wine-session TIMEOUT 600)
add_test(NAME Windows.SessionEndWineStop COMMAND ${PROJECT_SOURCE_DIR}/scripts/windows-wine --stop)
set_tests_properties(Windows.SessionEndWineStop PROPERTIES
  ENVIRONMENT WINEPREFIX=${session_prefix}
  FIXTURES_CLEANUP wine-session)

# ---- the DFU tool in a folder that no ANSI code page holds ----
# zol-ble-dfu.exe itself programs the simulator's BLE boot loader with its package, log file and
# temporary folder in a folder named in Cyrillic, Polish, Japanese and Latin-1 letters.
if(ZOL_SIM_EXECUTABLE)
  add_test(NAME WineDfu.UnicodeFolder
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine-dfu-unicode.sh ${ZOL_SIM_EXECUTABLE} $<TARGET_FILE:zol-ble-dfu>
                   ${PROJECT_SOURCE_DIR}/src/firmware/images/ble2_zol610wd_v2_5.zip
                   ${CMAKE_CURRENT_BINARY_DIR}/dfu-unicode)
  set_tests_properties(WineDfu.UnicodeFolder PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)
endif()
