#!/usr/bin/env bash
# Prepares the Linux build for 64-bit ARM once its packages are installed (run
# by scripts/setup.sh --arm64, which installs the cross compiler, qemu-user and
# the arm64 libraries that co-install with the build machine's). Debian's
# arm64 packages of SoftHSM and OpenCC do not: they are not multiarch, so
# installing them would remove the build machine's own. Their arm64 .debs are
# unpacked instead into the user's cache folder (keyed by their versions),
# where later runs find them; pkg-config's descriptions are pointed there.
# Prints the folder as a shell assignment for scripts/test-arm64.sh:
#   QLCRYPT_ARM64_DEPS=...
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(libsofthsm2:arm64 libopencc1.1:arm64 libopencc-dev:arm64)
key=
for p in "${packages[@]}"; do
  version=$(apt-cache policy "$p" | awk '/Candidate:/ {print $2}')
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    echo "arm64-setup: apt knows no $p (is the arm64 architecture added and apt-get update run?)" >&2
    exit 1
  fi
  pinned+=("$p=$version")
  key+=${p%%:*}-$version-
done
deps=${XDG_CACHE_HOME:-$HOME/.cache}/qlcrypt/arm64-${key%-}
if [ ! -f "$deps/.complete" ]; then
  echo "arm64-setup: unpacking ${pinned[*]}" >&2
  work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-arm64.XXXXXX")
  rm -rf "$deps"
  mkdir -p "$deps"
  # apt's download helper runs as _apt, which may not write to the folder.
  sandbox=()
  if [ "$(id -u)" = 0 ]; then sandbox=(-o APT::Sandbox::User=root); fi
  (cd "$work" && apt-get -q "${sandbox[@]}" download "${pinned[@]}" >&2)
  for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$deps"; done
  sed -i "s|=/usr|=$deps/usr|" "$deps"/usr/lib/aarch64-linux-gnu/pkgconfig/*.pc
  rm -rf "$work"
  touch "$deps/.complete"
fi

printf 'QLCRYPT_ARM64_DEPS=%q\n' "$deps"
