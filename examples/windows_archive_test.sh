#!/usr/bin/env bash
# Unpacks the Windows release archive into a fresh folder, checks what it
# holds, builds examples/flat_client.c with the cross compiler against the
# unpacked headers only, and runs it and the unpacked tool under Wine.
#   windows_archive_test.sh <archive.zip> <C cross compiler> <wine>
set -euo pipefail
archive=$1 cc=$2 wine=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-winzip-XXXXXX")
trap 'rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$archive")
top=$(echo "$work"/qlcrypt-*-win32)

echo "== contents"
for f in qlcrypt.dll Tessel.dll libp11token.dll confcrypt.dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll \
         qlcrypt.exe include/qlcrypt/exports/qlcrypt_flat.h include/qlcrypt/exports/zrbsign.h \
         include/qlcrypt/exports/confcrypt_flat.h include/qlcrypt/platform/compiler.h \
         def/qlcrypt.def def/confcrypt.def examples/flat_client.c README-windows.md; do
  [ -f "$top/$f" ] || { echo "missing $f"; exit 1; }
done

echo "== the C example, built against the unpacked headers"
"$cc" -std=c11 -Wall -Wextra -Werror -I"$top/include" "$top/examples/flat_client.c" -o "$top/flat_client.exe"
(cd "$top" && "$wine" flat_client.exe qlcrypt.dll)

echo "== the unpacked tool"
(cd "$top" && "$wine" qlcrypt.exe ordinals) >"$work/ordinals"
grep -q 'SoftDigest' "$work/ordinals" || grep -q '20' "$work/ordinals"
tail -1 "$work/ordinals"
echo "windows archive test passed"
