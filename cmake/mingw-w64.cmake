# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (POSIX threads variant) against the static
# libraries scripts/windows/build-deps makes. Pass their prefix:
#     cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQUAVER_WINDOWS_DEPS="$(scripts/windows/build-deps --print-prefix)" ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUAVER_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QUAVER_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUAVER_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUAVER_MINGW_TRIPLET}-windres)

set(QUAVER_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built Windows libraries (scripts/windows/build-deps --print-prefix)")
if(NOT QUAVER_WINDOWS_DEPS)
    message(FATAL_ERROR "Set QUAVER_WINDOWS_DEPS to the prefix scripts/windows/build-deps --print-prefix prints")
endif()
# try_compile projects read this file again: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUAVER_WINDOWS_DEPS)

# Libraries, headers and packages come from the prefix and the mingw-w64 sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH ${QUAVER_WINDOWS_DEPS} /usr/${QUAVER_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot holds zlib's import library beside the static one; find modules would take the import library.
set(ZLIB_LIBRARY /usr/${QUAVER_MINGW_TRIPLET}/lib/libz.a CACHE FILEPATH "mingw-w64's static zlib")

# pkg-config sees the prefix alone, and its static link lines (the prefix has no DLLs).
set(ENV{PKG_CONFIG_LIBDIR} ${QUAVER_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static CACHE STRING "pkg-config's arguments: static link lines")

# Programs the build or its tests run (add_test, custom commands naming a target) run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/run-wine)
