#!/usr/bin/env bash
# Compiles every "```cpp example" block of the user guide and runs it in a
# temporary folder, expecting exit status 0: first against the build tree
# (the source root as include root, the built libqlcrypt), then against an
# install staged into a temporary prefix (pkg-config, with the run path of
# its libdir). The settings point into the temporary folder and HOME is an
# empty folder that must stay empty: the examples make their own inputs.
#   guide_examples_test.sh <guide.md> <c++ compiler> <source root> <libqlcrypt>
#                          <build folder> <qlcrypt_make_install> <ON|OFF: sanitizers>
set -euo pipefail
guide=$1 cxx=$2 src=$3 lib=$4 build=$5 make_install=$6 sanitize=${7:-OFF}
work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-guide-XXXXXX")
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH

flags=(-std=c++17 -Wall -Wextra -Werror)
[ "$sanitize" = ON ] && flags+=(-fsanitize=address,undefined)

# One file per block, numbered in the guide's order.
mkdir -p "$work/src"
awk -v dir="$work/src" '
  /^```cpp example[[:space:]]*$/ { n++; file = sprintf("%s/example%02d.cpp", dir, n); inside = 1; next }
  inside && /^```[[:space:]]*$/ { inside = 0; close(file); next }
  inside { print > file }
  END { if (inside) { print "unterminated example block" > "/dev/stderr"; exit 1 } }
' "$guide"
examples=("$work"/src/example*.cpp)
[ -e "${examples[0]}" ] || { echo "no \`\`\`cpp example blocks in $guide"; exit 1; }
echo "${#examples[@]} examples in $(basename "$guide")"

# The settings of every run: nothing outside the temporary folder.
export HOME=$work/home
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
export QLCRYPT_LOG_DIR=$work/state/log QLCRYPT_TOKEN_DIR=$work/state/token
export QLCRYPT_LOCK_DIR=$work/state/locks QLCRYPT_REGISTRY_DIR=$work/state/registry
export QLCRYPT_CONFIG_KEY_FILE=$work/state/config.key
# The sample installation for the code converter (Traditional Chinese).
"$make_install" "$work/state/sample" "Traditional Chinese" >"$work/sample-settings.txt"
confcrypt=$(find "$build" -name 'libconfcrypt.so.1' -not -path '*/CMakeFiles/*' | head -1)

failed=0
# run <label> <compile arguments...>: compiles and runs every example.
run() {
  local label=$1
  shift
  for example in "${examples[@]}"; do
    local name exe dir
    name=$(basename "$example" .cpp)
    exe=$work/bin-$label/$name
    mkdir -p "$(dirname "$exe")"
    if ! "$cxx" "${flags[@]}" "$example" -o "$exe" "$@" 2>"$exe.log"; then
      echo "$label $name: does not compile"; cat "$exe.log"; cat -n "$example" | head -40
      failed=1; continue
    fi
    dir=$(mktemp -d "$work/run-XXXXXX")
    if (cd "$dir" && "$exe") >"$exe.out" 2>&1; then
      echo "$label $name: ok"
    else
      echo "$label $name: exit status $? (output below)"; cat "$exe.out"; failed=1
    fi
  done
}

echo "== against the build tree"
libdir=$(dirname "$lib")
CONFCRYPT_MODULE=$confcrypt run build -I"$src" "$lib" -Wl,-rpath,"$libdir" -lcrypto

echo "== against a staged install (pkg-config)"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name qlcrypt.pc | head -1)")
# The installed library finds the installed cipher module beside it; under
# AddressSanitizer dlopen is called from the sanitizer's runtime, whose run
# path does not name the library's folder, so the module is named in full.
module=
[ "$sanitize" = ON ] && module=$(pkg-config --variable=libdir qlcrypt)/libconfcrypt.so.1
CONFCRYPT_MODULE=$module run install $(pkg-config --cflags --libs qlcrypt) \
  -Wl,-rpath,"$(pkg-config --variable=libdir qlcrypt)"

if [ -n "$(ls -A "$HOME")" ]; then
  echo "the examples wrote into HOME:"; find "$HOME"; failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "guide examples passed"
