#!/usr/bin/env bash
# Builds the reference of the public headers into a temporary folder with
# the build's Doxyfile; any warning (an undocumented public declaration, a
# broken comment) fails, except the known gaps listed in <gaps file>; a
# listed gap that no longer warns fails too, so that the list only shrinks.
# Exit 77 (skipped) when doxygen is not installed.
#   reference_test.sh <Doxyfile> <gaps file> <doxygen or empty>
set -euo pipefail
doxyfile=$1 gaps=$2 doxygen=${3:-}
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
# The warnings without the source root and line numbers, as the gaps list has them.
root=$(sed -n 's/^INPUT *= *\(.*\)\/qlcrypt$/\1/p' "$doxyfile")
sed -e "s|^$root/||" -e 's/:[0-9]*: \(error\|warning\): /: /' "$work/warnings.txt" | sort -u >"$work/found.txt"
grep -v '^#' "$gaps" | sort -u >"$work/known.txt"
new=$(comm -23 "$work/found.txt" "$work/known.txt")
gone=$(comm -13 "$work/found.txt" "$work/known.txt")
if [ -n "$new" ]; then
  echo "reference: new warnings (document these declarations):"
  grep -F -f <(echo "$new" | sed 's/^\([^:]*\): \(.*\)$/\2/') "$work/warnings.txt" || echo "$new"
fi
if [ -n "$gone" ]; then
  echo "reference: documented now, remove from $(basename "$gaps"):"; echo "$gone"
fi
if [ -z "$(cat "$work/warnings.txt")" ] && [ "$status" -ne 0 ]; then
  cat "$work/log.txt"; echo "reference: doxygen exit status $status"; exit 1
fi
[ -z "$new" ] && [ -z "$gone" ] || exit 1
[ -f "$work/html/index.html" ] && [ -f "$work/html/classBKey.html" ] ||
  { echo "reference: the HTML pages are missing"; exit 1; }
echo "reference: $(wc -l <"$work/found.txt") known gaps, no new warnings"
