#!/usr/bin/env bash
# Builds the reference of the public headers into a temporary folder with
# the build's Doxyfile; any warning (an undocumented public declaration, a
# broken comment) fails. Exit 77 (skipped) when doxygen is not installed.
#   reference_test.sh <Doxyfile> <doxygen or empty>
set -euo pipefail
doxyfile=$1 doxygen=${2:-}
[ -n "$doxygen" ] && [ -x "$doxygen" ] || doxygen=$(command -v doxygen || true)
if [ -z "$doxygen" ]; then
  echo "doxygen is not installed (scripts/setup.sh installs it): skipped"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-reference-XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0
{ cat "$doxyfile"; echo "OUTPUT_DIRECTORY = $work"; echo "WARN_LOGFILE = $work/warnings.txt"; } |
  "$doxygen" - >"$work/log.txt" 2>&1 || status=$?
if [ -s "$work/warnings.txt" ]; then
  echo "reference: warnings (document these declarations):"; cat "$work/warnings.txt"; exit 1
fi
if [ "$status" -ne 0 ]; then
  cat "$work/log.txt"; echo "reference: doxygen exit status $status"; exit 1
fi
[ -f "$work/html/index.html" ] && [ -f "$work/html/classBKey.html" ] ||
  { echo "reference: the HTML pages are missing"; exit 1; }
echo "reference: no warnings"
