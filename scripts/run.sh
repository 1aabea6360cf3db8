#!/usr/bin/env bash
# Sets up, builds what the demo needs, and runs the demo: the library doing
# its main job through the command-line tool, in a temporary folder (see
# scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

# Only the packages of the build itself (scripts/setup.sh without --tests).
scripts/setup.sh
# The tool (with the libraries and the configuration cipher module) and the
# maker of the sample client installation (with the code tables).
echo "== building the tool and the sample installation maker (build/)"
QLCRYPT_TESTS=OFF QLCRYPT_BENCH=OFF scripts/build.sh plain qlcrypt_cli qlcrypt_make_install
echo
scripts/demo.sh build/tools/qlcrypt
