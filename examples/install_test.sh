#!/usr/bin/env bash
# Stages an install of the build into a temporary prefix, checks what it
# holds, builds the two example clients against it (flat_client.c with
# pkg-config, class_client.cpp with find_package) and runs them, all without
# LD_LIBRARY_PATH.
#   install_test.sh <build folder> <source folder> <ON|OFF: sanitizers>
# A cross build gives its C compiler, toolchain file and emulator in
# QLCRYPT_CC, QLCRYPT_TOOLCHAIN_FILE and QLCRYPT_EMULATOR.
set -euo pipefail
build=$1 src=$2 sanitize=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
unset LD_LIBRARY_PATH

flags=()
[ "$sanitize" = ON ] && flags=(-fsanitize=address,undefined)
cc=${QLCRYPT_CC:-${CC:-cc}}
# clang links the C++ part of the sanitizers' runtime, which the libraries
# need, into C programs only when asked.
if [ "$sanitize" = ON ] && "$cc" --version | grep -q clang; then flags+=(-fsanitize-link-c++-runtime -lstdc++); fi
read -r -a run <<<"${QLCRYPT_EMULATOR:-}"
toolchain=()
[ -n "${QLCRYPT_TOOLCHAIN_FILE:-}" ] && toolchain=(-DCMAKE_TOOLCHAIN_FILE="$QLCRYPT_TOOLCHAIN_FILE")

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libqlcrypt.so.1' | head -1)")
inc=$prefix/include/qlcrypt

echo "== libraries with versioned sonames"
for lib in qlcrypt tessel p11token confcrypt; do
  soname=$(readelf -d "$libdir/lib$lib.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || { echo "lib$lib: soname '$soname'"; exit 1; }
  readelf -d "$libdir/lib$lib.so.1" | grep -q 'RUNPATH.*\$ORIGIN' || { echo "lib$lib: no \$ORIGIN run path"; exit 1; }
done

echo "== public headers only, each usable on its own"
for h in crypto/key.h crypto/certificate.h codec/base64.h text/amount.h validate/validators.h \
         token/softtoken/provision.h; do
  [ -f "$inc/$h" ] || { echo "missing $h"; exit 1; }
done
if found=$(cd "$inc" && find . -name '*_test*' -o -name '*fixture*' -o -name 'secret.h' -o -name 'ossl.h' \
           -o -name 'token_store.h' -o -name 'library_state.h' -o -name 'boundary.h' \
           -o -path '*testsupport*' -o -path '*testing*' | grep .); then
  echo "internal headers installed: $found"; exit 1
fi
(cd "$inc" && find . -name '*.h' -printf '%P\n' | sort) |
  xargs -P 4 -I{} sh -c 'echo "#include <qlcrypt/{}>" | c++ -std=c++17 -fsyntax-only -I"$1/.." -x c++ - ||
                         { echo "{} does not compile on its own"; exit 255; }' sh "$inc"

echo "== every declaration of the installed headers links against the installed libraries"
mkdir "$work/exports"
CC="$cc ${flags[*]}" /usr/bin/python3 "$src/examples/check_exports.py" "$prefix/include" "$libdir" "$work/exports"

version=$(sed -n 's/^#define QLCRYPT_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' "$inc/version.h" | paste -sd.)
echo "== version $version in the sonames, pkg-config and the CMake package"
for lib in qlcrypt tessel p11token confcrypt; do
  [ -f "$libdir/lib$lib.so.$version" ] || { echo "lib$lib: no lib$lib.so.$version"; exit 1; }
done
grep -q "PACKAGE_VERSION \"$version\"" "$libdir/cmake/qlcrypt/qlcryptConfigVersion.cmake"

echo "== flat_client (C, pkg-config, ordinals bound at run time)"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion qlcrypt)" = "$version" ]
"$cc" -std=c11 -Wall -Wextra -Werror "${flags[@]}" $(pkg-config --cflags qlcrypt) \
   -DQLCRYPT_LIBRARY="\"$(pkg-config --variable=libdir qlcrypt)/libqlcrypt.so.1\"" \
   "$src/examples/flat_client.c" -o "$work/flat_client" -ldl
"${run[@]}" "$work/flat_client"

echo "== class_client (C++, find_package)"
cmake -S "$src/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$prefix" "${toolchain[@]}" \
      -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/examples" >/dev/null
"${run[@]}" "$work/examples/class_client"

echo "== the CMake package holds no path of the build machine, and configures when moved"
if grep -rlE "$build|$src|/usr/include/p11-kit" "$libdir/cmake/qlcrypt" "$libdir/pkgconfig"; then
  echo "build-machine paths in the installed package files"; exit 1
fi
cp -a "$prefix" "$work/moved"
cmake -S "$src/examples" -B "$work/examples-moved" -DCMAKE_PREFIX_PATH="$work/moved" "${toolchain[@]}" \
      -DCMAKE_CXX_FLAGS="${flags[*]}" >/dev/null
cmake --build "$work/examples-moved" >/dev/null
"${run[@]}" "$work/examples-moved/class_client" >/dev/null

echo "== the installed tool"
"${run[@]}" "$prefix/bin/qlcrypt" ordinals | tail -1
[ "$(echo -n abc | "${run[@]}" "$prefix/bin/qlcrypt" codec base64 encode)" = YWJj ]
# The library finds its token library next to it, the tool the cipher module.
export QLCRYPT_TOKEN_DIR=$work/token QLCRYPT_LOCK_DIR=$work/locks QLCRYPT_TOKEN_PIN_ITERATIONS=1000
"${run[@]}" "$prefix/bin/qlcrypt" token init --number 42 >/dev/null
[ "$("${run[@]}" "$prefix/bin/qlcrypt" token number)" = 42 ]
"${run[@]}" "$prefix/bin/qlcrypt" config new-key --key-file "$work/config.key" >/dev/null
printf 'a=1\n' | QLCRYPT_CONFIG_KEY_FILE="$work/config.key" "${run[@]}" "$prefix/bin/qlcrypt" config encrypt -o "$work/a.dat"
[ "$(QLCRYPT_CONFIG_KEY_FILE="$work/config.key" "${run[@]}" "$prefix/bin/qlcrypt" config decrypt "$work/a.dat")" = a=1 ]
echo "install test passed"
