# zol-ke-update-cli-fastwait: the test build of the command line (tests/cli/FastWaits.h), made only
# with the tests and never installed, packaged or put into the download or the installer. Included
# by the Linux tests and by the Windows build's tests.
include_guard(GLOBAL)
add_executable(zol-ke-update-cli-fastwait ${CMAKE_CURRENT_LIST_DIR}/FastWaitMain.cpp)
target_include_directories(zol-ke-update-cli-fastwait PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(zol-ke-update-cli-fastwait PRIVATE zolke_cli)
if(WIN32)
  # The shipped program's manifest too (code page, long paths): the same program under Windows.
  zol_windows_resources(zol-ke-update-cli-fastwait DESCRIPTION "ZOL KE Firmware Update (command line, test build)")
endif()
zol_set_warnings(zol-ke-update-cli-fastwait)
