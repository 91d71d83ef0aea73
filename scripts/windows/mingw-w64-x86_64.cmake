# CMake toolchain file: 64-bit Windows programs built on Debian with MinGW-w64,
# posix threads flavour (std::thread, std::mutex backed by winpthreads).
#
#   cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE=scripts/windows/mingw-w64-x86_64.cmake ...
#
# Libraries for the target (Qt, libpq, OpenSSL, GoogleTest) are looked up in the cache that
# scripts/windows/toolchain.sh fills: Q7_WIN_CACHE (a CMake variable or an
# environment variable), by default $HOME/.cache/q7-windows.
# Qt's host tools (moc, uic, rcc) come from Debian's own Qt 6 under /usr.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(Q7_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${Q7_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${Q7_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${Q7_MINGW_TRIPLET}-windres)

if(NOT DEFINED Q7_WIN_CACHE)
  if(DEFINED ENV{Q7_WIN_CACHE} AND NOT "$ENV{Q7_WIN_CACHE}" STREQUAL "")
    set(Q7_WIN_CACHE "$ENV{Q7_WIN_CACHE}")
  else()
    set(Q7_WIN_CACHE "$ENV{HOME}/.cache/q7-windows")
  endif()
endif()
# try_compile() projects re-read this file; hand the cache location on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES Q7_WIN_CACHE)

# Target libraries: the MinGW sysroot, then what toolchain.sh installed.
set(CMAKE_FIND_ROOT_PATH
    /usr/${Q7_MINGW_TRIPLET}
    ${Q7_WIN_CACHE}/qt
    ${Q7_WIN_CACHE}/libpq
    ${Q7_WIN_CACHE}/openssl
    ${Q7_WIN_CACHE}/googletest)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A cross-built Qt needs a native Qt of the same version for its build tools.
if(NOT DEFINED QT_HOST_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Qt installation that provides the host tools")
endif()
if(NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH
      "CMake package folder of the host Qt")
endif()
