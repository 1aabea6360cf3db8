#!/usr/bin/env bash
# Makes the Windows release archive: the 32-bit cross build with its cli
# tests under Wine (scripts/test-windows.sh -L cli, which also unpacks the
# archive into a fresh folder and runs its tool and C example), then copies
# build-windows/qlcrypt-<version>-win32.zip to dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/test-windows.sh -L cli
mkdir -p dist
cp build-windows/qlcrypt-*-win32.zip dist/
