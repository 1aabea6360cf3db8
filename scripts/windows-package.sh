#!/usr/bin/env bash
# Makes the Windows release archives: the 32-bit and the 64-bit cross builds
# with their cli tests under Wine (scripts/test-windows.sh -L cli, which also
# unpacks each archive into a fresh folder and runs its tool and C example),
# then copies build-windows/qlcrypt-<version>-win32.zip and
# build-windows64/qlcrypt-<version>-win64.zip to dist/. QLCRYPT_WINDOWS32=0 or
# QLCRYPT_WINDOWS64=0 leaves one out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/test-windows.sh -L cli
mkdir -p dist
[ "${QLCRYPT_WINDOWS32:-1}" = 0 ] || cp build-windows/qlcrypt-*-win32.zip dist/
[ "${QLCRYPT_WINDOWS64:-1}" = 0 ] || cp build-windows64/qlcrypt-*-win64.zip dist/
