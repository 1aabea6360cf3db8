#!/usr/bin/env bash
# Large inputs through the tool beside the standard tools: for random inputs
# of each size, the peak resident memory of each command as a multiple of the
# input and its wall time beside the standard tool's (median of RUNS runs,
# /usr/bin/time). A software token is made and enrolled with a throwaway CA
# in a temporary folder, which is removed at the end.
#   scripts/large-inputs.sh [-t path of the qlcrypt tool] [size in MB ...]   (default: build/tools/qlcrypt; 1 10 30 100)
# RUNS=3 by default. Needs openssl, base64, compress (ncompress) and /usr/bin/time (time).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=build/tools/qlcrypt
if [ "${1:-}" = -t ]; then
  tool=$2
  shift 2
fi
tool=$(realpath "$tool")
sizes=("$@")
((${#sizes[@]})) || sizes=(1 10 30 100)
runs=${RUNS:-3}
for need in openssl base64 compress /usr/bin/time; do
  command -v "$need" >/dev/null || { echo "$need is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-large-XXXXXX")
trap 'rm -rf "$work"' EXIT
export QLCRYPT_TOKEN_DIR="$work/token" QLCRYPT_REGISTRY_DIR="$work/registry" QLCRYPT_LOG_DIR="$work/log" \
       QLCRYPT_LOCK_DIR="$work/locks" QLCRYPT_CONFIG_KEY_FILE="$work/config.key" QLCRYPT_TOKEN_KEY_ALG=rsa
cd "$work"
umask 077
printf '%s\n' "${QLCRYPT_FACTORY_PIN:-407153}" > factory.pin
printf '%s\n' 'large-2468' > user.pin
{
  openssl req -x509 -newkey rsa:2048 -noenc -keyout ca.key -out ca.pem -days 2 -subj "/CN=Large CA" \
    -addext basicConstraints=critical,CA:TRUE
  # The standard tools' key and certificate, RSA 2048 as the token's.
  openssl req -x509 -newkey rsa:2048 -noenc -keyout peer.key -out peer.pem -days 2 -subj "/CN=Peer"
  "$tool" token init --number 6200000000000001
  "$tool" token enrol --pin-file factory.pin --ca-key ca.key --ca-cert ca.pem --cn "Large Inputs"
  "$tool" token set-pin --new-pin-file user.pin
} >setup.log 2>&1 || { cat setup.log >&2; exit 1; }

# measure command...: "seconds kilobytes" of the median run by time: the
# wall time taken here (finer than time's), the peak memory from time.
measure() {
  local i start end
  for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    /usr/bin/time -f '%M' -o time.txt "$@" >/dev/null 2>err.txt || { cat err.txt >&2; exit 1; }
    end=$EPOCHREALTIME
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') $(cat time.txt)"
  done | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# row what input command -- reference...: one line of the table.
row() {
  local what=$1 input=$2
  shift 2
  local cmd=() ref=()
  while [ "$1" != -- ]; do cmd+=("$1"); shift; done
  shift
  ref=("$@")
  local bytes t m rt rm
  bytes=$(stat -c %s "$input")
  read -r t m < <(measure "${cmd[@]}")
  read -r rt rm < <(measure "${ref[@]}")
  awk -v w="$what" -v b="$bytes" -v t="$t" -v m="$m" -v rt="$rt" -v rm="$rm" -v r="${ref[0]} ${ref[1]}" 'BEGIN {
    printf "| %-16s | %5.0f | %8.1f | %7.2f | %7.3f | %7.3f | %7.2fx | %s\n",
      w, b / 1000000, m / 1024, m * 1024 / b, t, rt, (rt > 0 ? t / rt : 0), r " " sprintf("%.2f", rm * 1024 / b) "x input" }'
}

echo "tool: $tool; median of $runs runs; memory: peak resident set"
echo "| command          |  MB   | peak MiB | x input | wall s  | ref s   | vs ref   | reference (its peak)"
echo "|------------------|-------|----------|---------|---------|---------|----------|---------------------"
for mb in "${sizes[@]}"; do
  head -c "$((mb * 1000000))" /dev/urandom > in.bin
  "$tool" token envelope -i in.bin -o in.p7
  openssl cms -encrypt -binary -aes256 -outform DER -in in.bin -out ref.p7 peer.pem
  row "token sign" in.bin "$tool" token sign --pin-file user.pin -i in.bin -o out.sig \
    -- openssl dgst -sha1 -sign peer.key -out ref.sig in.bin
  row "token envelope" in.bin "$tool" token envelope -i in.bin -o out.p7 \
    -- openssl cms -encrypt -binary -aes256 -outform DER -in in.bin -out ref-out.p7 peer.pem
  row "token open" in.p7 "$tool" token open --pin-file user.pin -i in.p7 -o out.bin \
    -- openssl cms -decrypt -binary -inform DER -in ref.p7 -inkey peer.key -out ref-out.bin
  cmp -s in.bin out.bin || { echo "token open did not give the input back" >&2; exit 1; }
  row "codec base64" in.bin "$tool" codec base64 encode -i in.bin -o out.b64 -- base64 -w0 in.bin
  row "codec lzw" in.bin "$tool" codec lzw compress -i in.bin -o out.lzw -- compress -c in.bin
  rm -f in.bin in.p7 ref.p7 out.* ref-out.*
done
