#!/usr/bin/env bash
# Sets up, builds, and runs the command-line tool: it loads the library,
# binds its flat functions by ordinal and lists them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh plain >/dev/null
build/tools/qlcrypt ordinals
echo "qlcrypt" | build/tools/qlcrypt base64 encode
