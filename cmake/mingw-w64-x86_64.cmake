# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads variant, which
# has std::thread and std::mutex).
#
# Libraries come from the MinGW sysroot (/usr/x86_64-w64-mingw32: the C runtime, the Win32 import
# libraries, zlib) and from the prefix that scripts/windows-deps fills (libzip, the header-only
# libraries); nothing from the host's /usr. Programs run through Wine where the build runs them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZOL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZOL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZOL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_ASM_COMPILER ${ZOL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_RC_COMPILER ${ZOL_MINGW_TRIPLET}-windres)

# The prefix of the Windows dependencies (see scripts/windows-deps).
get_filename_component(_zol_source_dir "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(ZOL_WINDOWS_DEPS "${_zol_source_dir}/build/windows-deps/prefix" CACHE PATH
    "Prefix of the Windows dependencies built by scripts/windows-deps")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZOL_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${ZOL_MINGW_TRIPLET} "${ZOL_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# zlib as a static library, so that no zlib1.dll is needed.
set(ZLIB_USE_STATIC_LIBS ON)

# The C and C++ runtimes linked in: the programs need no DLL beyond those of Windows itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine runs the programs the build and the tests start.
find_program(ZOL_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(ZOL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_zol_source_dir}/scripts/windows-wine")
endif()
