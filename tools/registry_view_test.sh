#!/usr/bin/env bash
# The 32-bit and the 64-bit DLL on one 64-bit Windows (a 64-bit Wine prefix)
# share one view of the registry, the 32-bit one: what the 32-bit tool
# writes the 64-bit tool reads, and the other way round, and it lies in the
# 32-bit view (HKLM\SOFTWARE\WOW6432Node), where a 32-bit installer writes,
# not in the 64-bit one.
#   registry_view_test.sh <wine> <32-bit qlcrypt.exe> <64-bit qlcrypt.exe>
set -euo pipefail
wine=$1 tool32=$2 tool64=$3
app=qlcrypt-view-$$
key="HKLM/SOFTWARE/ZRB/$app/Application"
trap '"$wine" reg delete "HKLM\\SOFTWARE\\WOW6432Node\\ZRB\\$app" /f /reg:64 >/dev/null 2>&1 || true' EXIT

"$wine" "$tool32" registry set "$key" InstallPath 'C:\from32'
[ "$("$wine" "$tool64" registry get "$key" InstallPath | tr -d '\r')" = 'C:\from32' ]
"$wine" "$tool64" registry set "$key" Language eng
[ "$("$wine" "$tool32" registry get "$key" Language | tr -d '\r')" = eng ]

# The 64-bit view, as reg.exe shows it with /reg:64.
"$wine" reg query "HKLM\\SOFTWARE\\WOW6432Node\\ZRB\\$app\\Application" /v Language /reg:64 | grep eng >/dev/null
if "$wine" reg query "HKLM\\SOFTWARE\\ZRB\\$app\\Application" /reg:64 >/dev/null 2>&1; then
  echo "the key is in the 64-bit view"
  exit 1
fi
echo "registry view test passed"
