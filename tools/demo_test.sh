#!/usr/bin/env bash
# Runs the demo with an empty home folder and an empty temporary folder, and
# fails when either holds anything afterwards.
#   demo_test.sh <demo script> <tool>
set -euo pipefail
base=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-demo-test-XXXXXX")
trap 'rm -rf "$base"' EXIT
mkdir "$base/home" "$base/tmp"
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u XDG_RUNTIME_DIR \
    -u QLCRYPT_TOKEN_DIR -u QLCRYPT_REGISTRY_DIR -u QLCRYPT_LOG_DIR -u QLCRYPT_LOCK_DIR \
    HOME="$base/home" TMPDIR="$base/tmp" bash "$1" "$2"
left=$(cd "$base" && find home tmp -mindepth 1 | head -5)
if [ -n "$left" ]; then
  echo "the demo left: $left"
  exit 1
fi
