#!/usr/bin/env bash
# Makes the release packages into dist/:
#  - the Debian packages libqlcrypt1, libqlcrypt-dev and qlcrypt-tools, from a
#    build for the system prefix /usr (build-package/, CPack);
#  - the Windows release archives qlcrypt-<version>-win32.zip and -win64.zip,
#    from the 32-bit and 64-bit cross builds (build-windows/,
#    build-windows64/, scripts/windows-package.sh).
#   scripts/package.sh [deb|windows]    (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
mkdir -p dist

if [ "$what" = all ] || [ "$what" = deb ]; then
  scripts/setup.sh --tests
  echo "== Debian packages"
  cmake -S . -B build-package -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
        -DQLCRYPT_TESTS=OFF -DQLCRYPT_BENCH=OFF >/dev/null
  cmake --build build-package -j "$jobs"
  (cd build-package && cpack -G DEB -B "$PWD/../dist" >/dev/null)
  rm -rf dist/_CPack_Packages
fi
if [ "$what" = all ] || [ "$what" = windows ]; then
  scripts/windows-package.sh
fi
ls -l dist
