# Cross build for Windows with Debian's mingw-w64 (posix thread model, which
# the C++ standard library's threads and mutexes need): 32-bit (i686, the
# default) or 64-bit (x86_64) DLLs from the same sources.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw.cmake [-DQLCRYPT_WINDOWS_ARCH=x86_64] ...
# scripts/test-windows.sh sets the rest (OpenSSL, GoogleTest, Wine).
#
# The architecture is the one parameter; from it follow
#   QLCRYPT_MINGW_PREFIX          the tools' prefix (i686-w64-mingw32)
#   QLCRYPT_WINDOWS_RUNTIME_DLLS  the compiler's run-time DLLs that ship beside ours
#   QLCRYPT_WINDOWS_SUFFIX        the release archive's suffix (win32, win64)
set(QLCRYPT_WINDOWS_ARCH i686 CACHE STRING "Windows architecture: i686 (32-bit) or x86_64 (64-bit)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QLCRYPT_WINDOWS_ARCH)
set(CMAKE_SYSTEM_NAME Windows)
if(QLCRYPT_WINDOWS_ARCH STREQUAL "i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
  # DWARF-2 unwinding on 32 bits, table-based (SEH) unwinding on 64.
  set(unwinder libgcc_s_dw2-1.dll)
  set(QLCRYPT_WINDOWS_SUFFIX win32)
elseif(QLCRYPT_WINDOWS_ARCH STREQUAL "x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(unwinder libgcc_s_seh-1.dll)
  set(QLCRYPT_WINDOWS_SUFFIX win64)
else()
  message(FATAL_ERROR "QLCRYPT_WINDOWS_ARCH is i686 or x86_64, not '${QLCRYPT_WINDOWS_ARCH}'")
endif()
set(QLCRYPT_WINDOWS_RUNTIME_DLLS libstdc++-6.dll ${unwinder} libwinpthread-1.dll)

set(QLCRYPT_MINGW_PREFIX ${QLCRYPT_WINDOWS_ARCH}-w64-mingw32)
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
# fixture generators of the build. Debian's wine starts 32-bit and 64-bit
# programs alike (a 64-bit one in a 64-bit prefix: WINEARCH=win64).
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QLCRYPT_WINE wine REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QLCRYPT_WINE})
endif()
