# shellcheck shell=bash
# The Windows targets, one row each (sourced by the Windows scripts):
#   windows_target i686|x86_64
# sets, for that architecture,
#   win_arch      the architecture (cmake/toolchain-mingw.cmake's QLCRYPT_WINDOWS_ARCH)
#   win_cross     the mingw-w64 tool prefix (i686-w64-mingw32-)
#   win_openssl   OpenSSL's Configure target
#   win_wine      the Wine prefix kind (WINEARCH)
#   win_dir       the build folder
#   win_var       the prefix of the set-up's assignments (<win_var>_OPENSSL, <win_var>_GTEST)
#   win_label     the name in messages
# The runtime DLLs and the archive's suffix follow from the architecture in
# the toolchain file.
windows_target() {
  win_arch=$1
  case "$win_arch" in
    i686)   win_openssl=mingw   win_wine=win32 win_dir=build-windows   win_var=QLCRYPT_WIN   win_label="32-bit Windows" ;;
    x86_64) win_openssl=mingw64 win_wine=win64 win_dir=build-windows64 win_var=QLCRYPT_WIN64 win_label="64-bit Windows" ;;
    *) echo "unknown Windows architecture '$win_arch' (i686 or x86_64)" >&2; return 2 ;;
  esac
  win_cross=$win_arch-w64-mingw32-
}
