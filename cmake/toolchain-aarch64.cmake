# Cross build for Linux on 64-bit ARM with Debian's g++-aarch64-linux-gnu,
# against the arm64 libraries of Debian's multiarch packages
# (/usr/lib/aarch64-linux-gnu, dpkg --add-architecture arm64).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64.cmake ...
# scripts/test-arm64.sh sets the rest (the libraries unpacked beside the
# system, the tests under qemu-aarch64).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# The arm64 libraries are where the build machine's own are, in their
# multiarch folders; packages that do not co-install with the build machine's
# (QLCRYPT_ARM64_DEPS: folders with a usr/ tree, as scripts/arm64-setup.sh
# unpacks them) come first.
set(CMAKE_FIND_ROOT_PATH ${QLCRYPT_ARM64_DEPS} /)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QLCRYPT_ARM64_DEPS)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads only the arm64 and the architecture-free descriptions.
set(pkgconfig_dirs)
foreach(root IN LISTS QLCRYPT_ARM64_DEPS ITEMS "")
  list(APPEND pkgconfig_dirs ${root}/usr/lib/aarch64-linux-gnu/pkgconfig)
endforeach()
list(APPEND pkgconfig_dirs /usr/share/pkgconfig)
string(REPLACE ";" ":" pkgconfig_dirs "${pkgconfig_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pkgconfig_dirs}")
unset(ENV{PKG_CONFIG_PATH})

# The executables run under qemu-user: the tests that ctest starts (and
# gtest_discover_tests lists), the fixture generators of the build, and the
# second processes of the tests (qltestsupport has the command). The program
# loader is Debian's arm64 one (libc6:arm64, /lib/ld-linux-aarch64.so.1),
# which finds the libraries in the multiarch folders by itself; qemu's -L
# /usr/aarch64-linux-gnu would take the loader of the cross compiler's C
# library instead, another build of glibc than the libc.so.6 it then loads.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QLCRYPT_QEMU_AARCH64 qemu-aarch64 REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QLCRYPT_QEMU_AARCH64})
endif()
