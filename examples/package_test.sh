#!/usr/bin/env bash
# Makes the Debian packages of the build with CPack, unpacks them into a
# temporary root (dpkg-deb -x), builds the two example clients against that
# root and runs them and the unpacked tool; checks the packages' control data
# and, in the plain build, runs lintian.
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
field "$dev" Depends | grep -q "libqlcrypt1 (= $version)"
field "$tool" Depends | grep -q "libqlcrypt1 (= $version)"
contents() { dpkg-deb -c "$1" >"$work/contents"; grep -q "$2" "$work/contents"; }
contents "$runtime" 'usr/lib/.*libqlcrypt\.so\.1 ->'
contents "$dev" 'usr/include/qlcrypt/crypto/key\.h'
contents "$tool" 'usr/bin/qlcrypt$'

root=$work/root
for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$root"; done
libdir=$(dirname "$(find "$root" -name 'libqlcrypt.so.1' | head -1)")

echo "== flat_client against the unpacked root (pkg-config)"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion qlcrypt)" = "$version" ]
"${CC:-cc}" -std=c11 -Wall -Wextra -Werror "${flags[@]}" $(pkg-config --cflags qlcrypt) \
   -DQLCRYPT_LIBRARY="\"$(pkg-config --variable=libdir qlcrypt)/libqlcrypt.so.1\"" \
   "$src/examples/flat_client.c" -o "$work/flat_client" -ldl
"$work/flat_client" >/dev/null

echo "== class_client against the unpacked root (find_package)"
cmake -S "$src/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$root/usr" \
      -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/examples" >/dev/null
"$work/examples/class_client" >/dev/null

echo "== the unpacked tool"
[ "$(echo -n abc | "$root/usr/bin/qlcrypt" codec base64 encode)" = YWJj ]

if [ "$sanitize" != ON ]; then
  echo "== lintian"
  # lintian unpacks into TMPDIR and leaves some of it there: the work folder.
  export TMPDIR=$work
  # Tags that do not fit these packages:
  #  pkg-config-unavailable-for-cross-compilation: a build configured for
  #    /usr/local puts its libraries in lib/; scripts/package.sh's build for
  #    /usr puts them in the multiarch folder;
  #  maintscript-calls-ldconfig: CPack's own maintainer scripts;
  lintian --suppress-tags pkg-config-unavailable-for-cross-compilation,maintscript-calls-ldconfig \
          --fail-on error,warning "$work"/debs/*.deb 2>&1 | grep -v 'running with root privileges' || true
  lintian --suppress-tags pkg-config-unavailable-for-cross-compilation,maintscript-calls-ldconfig \
          --fail-on error,warning "$work"/debs/*.deb >/dev/null 2>&1
fi
echo "package test passed"
