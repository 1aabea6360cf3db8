#!/usr/bin/env bash
# Unpacks the Windows release archive into a fresh folder, checks what it
# holds, builds examples/flat_client.c with the cross compiler against the
# unpacked headers only, and runs it and the unpacked tool under Wine. Every
# program and DLL in it is built for the compiler's architecture.
#   windows_archive_test.sh <archive.zip> <C cross compiler> <wine> <DLL>...
# The DLLs named are those the archive must hold besides the library, the
# token library and the cipher module (the compiler's run-time).
set -euo pipefail
archive=$1 cc=$2 wine=$3
shift 3
work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-winzip-XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$archive")
top=$work/$(basename "$archive" .zip)

echo "== contents"
for f in qlcrypt.dll Tessel.dll libp11token.dll SkfToken.dll confcrypt.dll "$@" \
         qlcrypt.exe include/qlcrypt/exports/qlcrypt_flat.h include/qlcrypt/exports/zrbsign.h \
         include/qlcrypt/exports/confcrypt_flat.h include/qlcrypt/platform/compiler.h \
         def/qlcrypt.def def/confcrypt.def examples/flat_client.c README-windows.md; do
  [ -f "$top/$f" ] || { echo "missing $f"; exit 1; }
done
case "$("$cc" -dumpmachine)" in
  i686-*) format=pei-i386 ;;
  x86_64-*) format=pei-x86-64 ;;
  *) echo "unknown target of $cc"; exit 1 ;;
esac
objdump=${cc%gcc*}objdump
for f in "$top"/*.dll "$top"/*.exe; do
  header=$(LC_ALL=C "$objdump" -f "$f")
  [[ $header == *"file format $format"* ]] || { echo "$(basename "$f") is not $format"; exit 1; }
done

echo "== what ships is stripped"
for f in "$top"/*.dll "$top"/*.exe; do
  if "$objdump" -h "$f" | grep -q '\.debug_'; then echo "$(basename "$f") has debug sections"; exit 1; fi
done

echo "== the C example, built against the unpacked headers"
"$cc" -std=c11 -Wall -Wextra -Werror -I"$top/include" "$top/examples/flat_client.c" -o "$top/flat_client.exe"
(cd "$top" && "$wine" flat_client.exe qlcrypt.dll)

echo "== the unpacked tool"
(cd "$top" && "$wine" qlcrypt.exe ordinals) >"$work/ordinals"
grep -q 'SoftDigest' "$work/ordinals" || grep -q '20' "$work/ordinals"
tail -1 "$work/ordinals"
# The versions of the tool, the library and the token library, from their
# version resources.
version=$(basename "$top" | sed 's/^qlcrypt-\(.*\)-win\(32\|64\)$/\1/')
(cd "$top" && "$wine" qlcrypt.exe --version) | tr -d '\r' >"$work/versions"
grep -q "^library $version " "$work/versions" && grep -q "^token library Tessel.dll $version " "$work/versions" ||
  { cat "$work/versions"; echo "versions missing"; exit 1; }
echo "windows archive test passed"
