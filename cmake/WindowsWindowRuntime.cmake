# What the window needs beside it on Windows: Qt's DLLs (Qt is linked as shared libraries, so that a
# user can exchange them for other builds of the same Qt), the platform and style plugins, and the
# DLLs of the C++ runtime that Qt's DLLs and the window share. The build copies them next to
# zol-ke-update.exe, so that it runs from the build folder (under Wine in the tests); the download
# carries the same files.
#
# Sets, for the directory that includes it:
#   ZOL_WINDOW_DLLS           files that go beside the .exe (generator expressions)
#   ZOL_WINDOW_PLUGINS        "<subfolder>=<file>" entries for the plugin folders beside the .exe
#   ZOL_WINDOW_LICENSES       the licence texts that go with Qt and the runtime DLLs
# and defines zol_window_file_commands(<out-var> <folder> [<strip>]): the COMMAND lines that put the
# DLLs and plugins into <folder> (plugins into their subfolders): stripped copies with the program
# <strip>, else plain copies (only where the file differs, so a rebuild is quick).
set(ZOL_WINDOW_DLLS "$<TARGET_FILE:Qt6::Core>" "$<TARGET_FILE:Qt6::Gui>" "$<TARGET_FILE:Qt6::Widgets>")
foreach(runtime_dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=${runtime_dll}
                  OUTPUT_VARIABLE dll_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll_path}" OR NOT EXISTS "${dll_path}")
    message(FATAL_ERROR "The compiler does not know where ${runtime_dll} is")
  endif()
  get_filename_component(dll_path "${dll_path}" REALPATH)
  list(APPEND ZOL_WINDOW_DLLS "${dll_path}")
endforeach()

set(ZOL_WINDOW_PLUGINS
  "platforms=$<TARGET_FILE:Qt6::QWindowsIntegrationPlugin>"
  "styles=$<TARGET_FILE:Qt6::QWindowsVistaStylePlugin>")

get_filename_component(qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
set(ZOL_WINDOW_LICENSES
  "${qt_prefix}/licenses/LGPL-3.0-only.txt"
  "${qt_prefix}/licenses/GPL-3.0-only.txt")

# The Qt build's own notes (version, source, options) for the licence text of the download.
set(ZOL_QT_VERSION "${Qt6_VERSION}")
set(ZOL_QT_DEBIAN_VERSION "unknown")
set(ZOL_QT_TARBALL "unknown")
set(ZOL_QT_OPTIONS "unknown")
include("${qt_prefix}/zol-qt-build.cmake" OPTIONAL)

function(zol_window_file_commands out folder)
  set(commands "")
  set(files "")
  foreach(dll IN LISTS ZOL_WINDOW_DLLS)
    list(APPEND files "${folder}|${dll}")
  endforeach()
  foreach(entry IN LISTS ZOL_WINDOW_PLUGINS)
    string(REGEX MATCH "^[^=]+" subfolder "${entry}")
    string(REGEX REPLACE "^[^=]+=" "" file "${entry}")
    list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E make_directory "${folder}/${subfolder}")
    list(APPEND files "${folder}/${subfolder}|${file}")
  endforeach()
  foreach(pair IN LISTS files)
    string(REGEX MATCH "^[^|]+" to "${pair}")
    string(REGEX REPLACE "^[^|]+[|]" "" from "${pair}")
    if(ARGN)
      list(APPEND commands COMMAND ${ARGN} -o "${to}/$<PATH:GET_FILENAME,${from}>" "${from}")
    else()
      list(APPEND commands COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${from}" "${to}")
    endif()
  endforeach()
  set(${out} ${commands} PARENT_SCOPE)
endfunction()

# zol_window_with_runtime(<target>): the window <target> shares Qt's and the runtime's DLLs rather
# than linking a second copy of the runtime in (the other programs link it in and need no DLL), and
# the build puts those DLLs and the plugins beside its .exe. A macro: the linker flags it changes
# are those of the calling directory.
macro(zol_window_with_runtime target)
  string(REGEX REPLACE "-static(-libgcc|-libstdc\\+\\+)?( |$)" "" CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS}")
  zol_window_file_commands(_zol_deploy_commands "$<TARGET_FILE_DIR:${target}>")
  add_custom_command(TARGET ${target} POST_BUILD ${_zol_deploy_commands}
                     COMMENT "Copying Qt's and the runtime's DLLs beside ${target}.exe" VERBATIM)
endmacro()
