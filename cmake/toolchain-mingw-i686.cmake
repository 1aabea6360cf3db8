# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model,
# which the C++ standard library's threads and mutexes need).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake ...
# scripts/test-windows.sh sets the rest (OpenSSL, GoogleTest, Wine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(QLCRYPT_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${QLCRYPT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QLCRYPT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QLCRYPT_MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${QLCRYPT_MINGW_PREFIX}-dlltool)

# Libraries built for Windows outside the system folders (QLCRYPT_WIN_DEPS: a
# list of install prefixes, such as those of scripts/windows-setup.sh).
set(CMAKE_FIND_ROOT_PATH /usr/${QLCRYPT_MINGW_PREFIX} ${QLCRYPT_WIN_DEPS})
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QLCRYPT_WIN_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The executables run under Wine, also the tests that ctest starts and the
# fixture generators of the build.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QLCRYPT_WINE wine REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QLCRYPT_WINE})
endif()

