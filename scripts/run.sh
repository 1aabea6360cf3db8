#!/usr/bin/env bash
# Sets up, builds, and runs the demo: the library doing its main job through
# the command-line tool, in a temporary folder (see scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
scripts/build.sh plain >/dev/null
scripts/demo.sh build/tools/qlcrypt
