#!/usr/bin/env bash
# Builds a static libcrypto for Windows (mingw-w64, i686 for 32 bits, x86_64
# for 64) from Debian's own source package of openssl, and prints the folder
# it is installed in. The result is cached outside the checkout, keyed by the
# OpenSSL version and the compiler (which names the architecture), so a
# second run (also a fresh clone on the same machine) takes seconds:
#   ${XDG_CACHE_HOME:-~/.cache}/qlcrypt/openssl-<version>-<compiler>/{include,lib}
#   scripts/windows-openssl.sh [i686|x86_64]     # prints the folder (default i686)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/windows-target.sh
windows_target "${1:-i686}"

cross=$win_cross
cc=${cross}gcc-posix
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/qlcrypt

# The version of the openssl that Debian builds its own libcrypto from.
# The build machine's own package (an arm64 copy may be installed beside it).
version=$(dpkg-query -W -f='${source:Version}' "libssl-dev:$(dpkg --print-architecture)")
upstream=${version%%-*}
compiler=$("$cc" -dumpmachine)-$("$cc" -dumpversion)-$(basename "$(readlink -f "$(command -v "$cc")")")
key=openssl-${upstream}-${compiler}
prefix=$cache/$key
if [ -f "$prefix/lib/libcrypto.a" ] && [ -f "$prefix/.complete" ]; then
  echo "$prefix"
  exit 0
fi

source scripts/apt.sh

# apt's source download needs deb-src entries. When none is configured, one is
# added for the suites the machine already uses (deb822 and one-line forms).
have_src() {
  grep -rqsE '^[[:space:]]*deb-src[[:space:]]|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/
}
if ! have_src; then
  tmp=$(mktemp)
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # Each stanza of binary packages from a Debian mirror, again as deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*debian/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" >>"$tmp"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -nE 's/^[[:space:]]*deb[[:space:]]+(.*debian.*)$/deb-src \1/p' "$f" >>"$tmp"
  done
  if [ -s "$tmp" ]; then
    if grep -q '^Types:' "$tmp"; then
      "${sudo_cmd[@]}" install -m 0644 "$tmp" /etc/apt/sources.list.d/qlcrypt-deb-src.sources
    else
      "${sudo_cmd[@]}" install -m 0644 "$tmp" /etc/apt/sources.list.d/qlcrypt-deb-src.list
    fi
    apt_get update -q
  fi
  rm -f "$tmp"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-openssl.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Only the upstream (orig) tarball is needed; a mirror may lack the rest of the
# source package, so apt's own verdict is not final: the tarball is checked
# against the SHA-256 that the signed source index lists for this version.
# apt's download helper runs as _apt, which may not write to the folder.
sandbox=()
if [ "$(id -u)" = 0 ]; then sandbox=(-o APT::Sandbox::User=root); fi
(cd "$work" && apt-get source "${sandbox[@]}" --download-only -q "openssl=$version" >&2) || true
orig=$(ls "$work"/openssl_"$upstream".orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1 || true)
if [ -z "$orig" ]; then
  echo "windows-openssl: cannot download the source of openssl $version" >&2
  exit 1
fi
want=$(apt-cache showsrc openssl | awk -v v="$version" -v f="$(basename "$orig")" '
  /^Package:/ { p = 0 } /^Version:/ { p = ($2 == v) }
  p && /^Checksums-Sha256:/ { c = 1; next }
  p && c && /^ / { if ($3 == f) print $1; next } { c = 0 }' | head -n 1)
got=$(sha256sum "$orig" | cut -d' ' -f1)
if [ -z "$want" ] || [ "$want" != "$got" ]; then
  echo "windows-openssl: $(basename "$orig") does not match the source index" >&2
  exit 1
fi
mkdir "$work/src"
tar -xf "$orig" -C "$work/src" --strip-components=1

echo "windows-openssl: building libcrypto $upstream for $compiler (takes a few minutes)" >&2
(
  cd "$work/src"
  # CC names the compiler after the cross prefix: <prefix>-gcc-posix, the
  # compiler that builds the library itself.
  CC=gcc-posix ./Configure "$win_openssl" no-shared no-tests \
    --cross-compile-prefix="$cross" --prefix="$prefix.part" --libdir=lib >&2
  make -j"$jobs" build_libs >&2
  make install_dev >&2
)
rm -rf "$prefix"
mv "$prefix.part" "$prefix"
# install_dev wrote the final prefix into the pkg-config files.
sed -i "s|$prefix.part|$prefix|g" "$prefix"/lib/pkgconfig/*.pc 2>/dev/null || true
echo "$version" >"$prefix/.complete"
echo "$prefix"
