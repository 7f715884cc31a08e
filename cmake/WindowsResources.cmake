# Resources of the Windows programs: version information, the project's icon and an application
# manifest, compiled by the toolchain's resource compiler (windres) and linked into each .exe.
#
#   zol_windows_resources(<target> DESCRIPTION "<file description>" [WINDOW] [ICON <name>])
#
# The version is the project's (PROJECT_VERSION), the product name "ZOL KE Firmware Update", the
# copyright and company those of packaging/copyright. WINDOW adds what only a window wants in its
# manifest: per-monitor DPI awareness (v2, with the older per-monitor form as fallback) and the
# common controls of version 6.
#
# The icon is packaging/zol-ke-update.svg rendered at build time into a multi-size .ico
# (ZOL_WINDOWS_ICON, made by the target zol-windows-icon; other packaging such as an installer may
# use both). It is the resource IDI_ICON1: Explorer shows a program's first icon group, and Qt's
# Windows platform plugin takes the resource of that name as the icon of the application's windows.
include_guard(GLOBAL)
enable_language(RC)

set(ZOL_PRODUCT_NAME "ZOL KE Firmware Update")

# "Copyright: 2020 Quendaro" of the Debian copyright file: the year(s) and the holder.
file(STRINGS "${PROJECT_SOURCE_DIR}/packaging/copyright" _zol_copyright_line REGEX "^Copyright: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright: *" "" ZOL_COPYRIGHT "${_zol_copyright_line}")
string(REGEX REPLACE "^[0-9, -]+ *" "" ZOL_COMPANY_NAME "${ZOL_COPYRIGHT}")
if(ZOL_COPYRIGHT STREQUAL "" OR ZOL_COMPANY_NAME STREQUAL "")
  message(FATAL_ERROR "packaging/copyright has no \"Copyright: <year> <holder>\" line")
endif()
set(ZOL_LEGAL_COPYRIGHT "Copyright © ${ZOL_COPYRIGHT}")

# The version resource and the manifest take four 16-bit numbers; missing parts are 0.
set(ZOL_RC_VERSION "")
foreach(part IN ITEMS MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND ZOL_RC_VERSION 0)
  else()
    list(APPEND ZOL_RC_VERSION ${PROJECT_VERSION_${part}})
  endif()
endforeach()
string(REPLACE ";" "," ZOL_RC_VERSION_COMMAS "${ZOL_RC_VERSION}")
string(REPLACE ";" "." ZOL_RC_VERSION_DOTS "${ZOL_RC_VERSION}")

# ---- the icon ----
find_program(ZOL_RSVG_CONVERT NAMES rsvg-convert REQUIRED) # librsvg2-bin
find_program(ZOL_ICOTOOL NAMES icotool REQUIRED)           # icoutils
set(_zol_icon_dir "${CMAKE_BINARY_DIR}/windows-resources")
set(ZOL_WINDOWS_ICON_SIZES 16 24 32 48 64 256)
# zol_windows_icon(<name> <svg>): renders packaging/<svg> into windows-resources/<name>.ico, made by
# the target zol-windows-icon-<name>.
function(zol_windows_icon name svg)
  set(ico "${_zol_icon_dir}/${name}.ico")
  add_custom_command(OUTPUT "${ico}"
    COMMAND "${PROJECT_SOURCE_DIR}/packaging/windows/make-icon.sh" "${ZOL_RSVG_CONVERT}" "${ZOL_ICOTOOL}"
            "${PROJECT_SOURCE_DIR}/packaging/${svg}" "${ico}" ${ZOL_WINDOWS_ICON_SIZES}
    DEPENDS "${PROJECT_SOURCE_DIR}/packaging/${svg}" "${PROJECT_SOURCE_DIR}/packaging/windows/make-icon.sh"
    COMMENT "Rendering the icon into ${ico}"
    VERBATIM)
  add_custom_target(zol-windows-icon-${name} DEPENDS "${ico}")
endfunction()
set(ZOL_WINDOWS_ICON "${_zol_icon_dir}/zol-ke-update.ico")
zol_windows_icon(zol-ke-update zol-ke-update.svg)
# The project's icon under its old name, for the installer.
add_custom_target(zol-windows-icon DEPENDS zol-windows-icon-zol-ke-update)
zol_windows_icon(zol-ke-bench zol-ke-bench.svg)

# ---- per program ----
function(zol_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "WINDOW" "DESCRIPTION;ICON" "")
  if(NOT ARG_DESCRIPTION)
    message(FATAL_ERROR "zol_windows_resources(${target}): DESCRIPTION is required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zol_windows_resources(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()

  # Text as the resource script's strings want it ("" for a quote) and as XML wants it.
  string(REPLACE "\"" "\"\"" ZOL_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  set(ZOL_RC_NAME "${output_name}")
  # ICON <name>: an icon made by zol_windows_icon; the project's icon unless given.
  if(ARG_ICON)
    set(icon_target zol-windows-icon-${ARG_ICON})
    set(ZOL_RC_ICON "${_zol_icon_dir}/${ARG_ICON}.ico")
  else()
    set(icon_target zol-windows-icon)
    set(ZOL_RC_ICON "${ZOL_WINDOWS_ICON}")
  endif()
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/${target}-resources")
  set(ZOL_RC_MANIFEST "${dir}/${output_name}.exe.manifest")
  set(ZOL_MANIFEST_NAME "${ZOL_COMPANY_NAME}.ZolKeUpdate.${output_name}")
  string(REGEX REPLACE "[^A-Za-z0-9._-]" "" ZOL_MANIFEST_NAME "${ZOL_MANIFEST_NAME}")
  string(REPLACE "&" "&amp;" ZOL_MANIFEST_DESCRIPTION "${ARG_DESCRIPTION}")
  string(REPLACE "<" "&lt;" ZOL_MANIFEST_DESCRIPTION "${ZOL_MANIFEST_DESCRIPTION}")
  string(REPLACE ">" "&gt;" ZOL_MANIFEST_DESCRIPTION "${ZOL_MANIFEST_DESCRIPTION}")
  if(ARG_WINDOW)
    set(ZOL_MANIFEST_WINDOW_DEPENDENCY [=[
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>]=])
    set(ZOL_MANIFEST_WINDOW_SETTINGS [=[
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2</dpiAwareness>]=])
  else()
    set(ZOL_MANIFEST_WINDOW_DEPENDENCY "")
    set(ZOL_MANIFEST_WINDOW_SETTINGS "")
  endif()

  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest.in" "${ZOL_RC_MANIFEST}" @ONLY)
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in" "${dir}/${output_name}.rc" @ONLY)
  target_sources(${target} PRIVATE "${dir}/${output_name}.rc")
  # windres reads the icon and the manifest; a change of either compiles the script again.
  set_source_files_properties("${dir}/${output_name}.rc" PROPERTIES
    OBJECT_DEPENDS "${ZOL_RC_ICON};${ZOL_RC_MANIFEST}")
  add_dependencies(${target} ${icon_target})
endfunction()
