#!/usr/bin/env bash
# Makes the Debian packages of the build with CPack, unpacks them into a
# temporary root (dpkg-deb -x), builds the two example clients that the -dev
# package ships against that root and runs them and the unpacked tool;
# checks the packages' control data and, in the plain build, runs lintian.
#   package_test.sh <build folder> <source folder> <ON|OFF: sanitizers>
set -euo pipefail
build=$1 src=$2 sanitize=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH
flags=()
[ "$sanitize" = ON ] && flags=(-fsanitize=address,undefined)
# clang links the C++ part of the sanitizers' runtime, which the libraries
# need, into C programs only when asked.
if [ "$sanitize" = ON ] && "${CC:-cc}" --version | grep -q clang; then flags+=(-fsanitize-link-c++-runtime -lstdc++); fi

echo "== packages"
(cd "$build" && cpack -G DEB -B "$work/debs" >/dev/null)
ls "$work"/debs/*.deb
version=$(sed -n 's/^#define QLCRYPT_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$src/qlcrypt/version.h" | paste -sd.)
runtime=$(echo "$work"/debs/libqlcrypt1_"$version"_*.deb)
dev=$(echo "$work"/debs/libqlcrypt-dev_"$version"_*.deb)
tool=$(echo "$work"/debs/qlcrypt-tools_"$version"_*.deb)
field() { dpkg-deb -f "$1" "$2"; }
field "$runtime" Depends | grep -q 'libssl3'
field "$runtime" Suggests | grep -q 'p11-kit-modules'
field "$dev" Depends | grep -q "libqlcrypt1 (= $version)"
field "$tool" Depends | grep -q "libqlcrypt1 (= $version)"
field "$tool" Depends | grep -q 'libssl3'
# Each package's own summary.
[ "$(for deb in "$runtime" "$dev" "$tool"; do field "$deb" Description | head -1; done | sort -u | wc -l)" = 3 ]
contents() { dpkg-deb -c "$1" >"$work/contents"; grep -q "$2" "$work/contents"; }
contents "$runtime" 'usr/lib/.*libqlcrypt\.so\.1 ->'
contents "$dev" 'usr/include/qlcrypt/crypto/key\.h'
contents "$dev" 'usr/share/doc/libqlcrypt-dev/examples/class_client\.cpp'
contents "$tool" 'usr/bin/qlcrypt$'
# The loader's cache follows the runtime package through its trigger alone;
# its symbols file names every library.
control=$work/control
dpkg-deb -e "$runtime" "$control"
[ ! -e "$control/postinst" ] && [ ! -e "$control/postrm" ] || { echo "libqlcrypt1 has maintainer scripts"; exit 1; }
grep -qx 'activate-noawait ldconfig' "$control/triggers"
for lib in qlcrypt tessel p11token confcrypt; do
  grep -q "^lib$lib.so.1 libqlcrypt1 #MINVER#" "$control/symbols" || { echo "no symbols of lib$lib"; exit 1; }
done

root=$work/root
for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$root"; done
libdir=$(dirname "$(find "$root" -name 'libqlcrypt.so.1' | head -1)")
examples=$root/usr/share/doc/libqlcrypt-dev/examples

echo "== pkg-config as installed: the plain system folders"
export PKG_CONFIG_PATH=$libdir/pkgconfig
if grep -q '\.\.' "$PKG_CONFIG_PATH/qlcrypt.pc"; then cat "$PKG_CONFIG_PATH/qlcrypt.pc"; exit 1; fi
[ "$(PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 pkg-config --cflags qlcrypt | xargs)" = "-I/usr/include" ]
[ -z "$(pkg-config --cflags qlcrypt | xargs)" ]

echo "== flat_client of the package against the unpacked root (pkg-config)"
# An unpacked copy: pkg-config puts its root before the packages' folders.
export PKG_CONFIG_SYSROOT_DIR=$root
[ "$(pkg-config --modversion qlcrypt)" = "$version" ]
"${CC:-cc}" -std=c11 -Wall -Wextra -Werror "${flags[@]}" $(pkg-config --cflags qlcrypt) \
   -DQLCRYPT_LIBRARY="\"$(pkg-config --variable=libdir qlcrypt)/libqlcrypt.so.1\"" \
   "$examples/flat_client.c" -o "$work/flat_client" -ldl
"$work/flat_client" >/dev/null
unset PKG_CONFIG_SYSROOT_DIR

echo "== class_client of the package against the unpacked root (find_package)"
cmake -S "$examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$root/usr" \
      -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/examples" >/dev/null
"$work/examples/class_client" >/dev/null

echo "== the unpacked tool"
[ "$(echo -n abc | "$root/usr/bin/qlcrypt" codec base64 encode)" = YWJj ]

if [ "$sanitize" != ON ]; then
  echo "== lintian"
  # lintian unpacks into TMPDIR and leaves some of it there: the work folder.
  export TMPDIR=$work
  # pkg-config-unavailable-for-cross-compilation does not fit the test's
  # packages: this build is configured for /usr/local, whose libraries go to
  # lib/; scripts/package.sh's build for /usr puts them in the multiarch
  # folder. Hardening (bind now, checked functions) is told at the
  # information level, asked for here as well.
  opts=(--suppress-tags pkg-config-unavailable-for-cross-compilation --fail-on error,warning)
  lintian "${opts[@]}" "$work"/debs/*.deb 2>&1 | grep -v 'running with root privileges' || true
  lintian "${opts[@]}" "$work"/debs/*.deb >/dev/null 2>&1
  hardening=$(lintian -I --tags hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro \
              "$work"/debs/*.deb 2>&1 | grep -v 'running with root privileges' || true)
  [ -z "$hardening" ] || { echo "$hardening"; exit 1; }
fi
echo "package test passed"
