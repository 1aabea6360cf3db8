#!/usr/bin/env bash
# The library doing its main job, through the command-line tool: a software
# token is created and enrolled with a throwaway CA, signs a payment order,
# the signature is verified, an envelope is made and opened, the certificate
# is renewed and shown, once with RSA keys and an RSA CA and once with SM2
# keys and an SM2 CA (TOKEN_KEY_ALG=sm2), and the SM2 flow again over a key of the software SKF
# module through the SKF token library; a sample client installation is made and its code
# tables answer in two languages. Tokens, registry, key file and log live in a
# temporary folder that is removed at the end; nothing is written to the
# user's folders.
#   scripts/demo.sh [path of the qlcrypt tool]     (default: build/tools/qlcrypt)
# QLCRYPT_EMULATOR runs the tool and the maker of the sample installation of
# a cross build (e.g. QLCRYPT_EMULATOR=qemu-aarch64, as scripts/test-arm64.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(realpath "${1:-build/tools/qlcrypt}")
# The maker of the sample client installation, built with the tests.
make_install=$(realpath -m "${QLCRYPT_MAKE_INSTALL:-$(dirname "$tool")/../testdata/qlcrypt_make_install}")
# The SKF token library, the software SKF module and the maker of its keys, built with the tests.
skf_build=$(dirname "$tool")/../qlcrypt/token/skf
skf_library=$(realpath -m "${QLCRYPT_DEMO_SKF_LIBRARY:-$skf_build/libskftoken.so.1}")
skf_module=$(realpath -m "${QLCRYPT_DEMO_SKF_MODULE:-$skf_build/testsupport/libskfsoft.so}")
make_key=$(realpath -m "${QLCRYPT_DEMO_SKF_MAKE_KEY:-$skf_build/testsupport/skfsoft_make_key}")

work=$(mktemp -d "${TMPDIR:-/tmp}/qlcrypt-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
export QLCRYPT_TOKEN_DIR="$work/token" QLCRYPT_REGISTRY_DIR="$work/registry" QLCRYPT_LOG_DIR="$work/log" \
       QLCRYPT_LOCK_DIR="$work/locks" QLCRYPT_CONFIG_KEY_FILE="$work/config.key"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
       XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
if [ -n "${QLCRYPT_EMULATOR:-}" ]; then
  # Wrappers in the temporary folder start them under the emulator.
  mkdir "$work/emulated"
  for exe in tool make_install make_key; do
    [ -x "${!exe}" ] || continue
    wrapper=$work/emulated/$(basename "${!exe}")
    printf '#!/bin/bash\nexec %s %q "$@"\n' "$QLCRYPT_EMULATOR" "${!exe}" >"$wrapper"
    chmod +x "$wrapper"
    printf -v "$exe" %s "$wrapper"
  done
fi
cd "$work"

# The embedded default: a payment order as the client would sign it.
cat > order.xml <<'EOF'
<order id="20261223-0001"><payer account="6222020200001234567"/><payee account="6222020200007654321"/>
<amount currency="CNY">1234567.89</amount><purpose>invoice 2026-118</purpose></order>
EOF
factory_pin=${QLCRYPT_FACTORY_PIN:-407153}
umask 077
printf '%s\n' "$factory_pin" > factory.pin
printf '%s\n' 'demo-2468' > user.pin

failed=0
ms() { date +%s%3N; }
# step "what it shows" command...: runs the command, prints one report line.
step() {
  local what=$1
  shift
  local start end out
  start=$(ms)
  if out=$("$@" 2>&1); then
    end=$(ms)
    printf '  ok    %6d ms  %s\n' $((end - start)) "$what"
  else
    end=$(ms)
    printf '  FAIL  %6d ms  %s\n' $((end - start)) "$what"
    printf '%s\n' "$out" | sed 's/^/        /'
    failed=1
    exit 1
  fi
}
refused() { ! "$@"; }
# gives "text" command...: the command prints exactly that line.
gives() {
  local want=$1 got
  shift
  got=$("$@") || return 1
  [ "$got" = "$want" ] || { echo "got '$got', want '$want'"; return 1; }
}
same() { cmp -s "$1" "$2" || { echo "$1 and $2 differ"; return 1; }; }
differ() { ! cmp -s "$1" "$2" || { echo "$1 and $2 are the same"; return 1; }; }

echo "qlcrypt demo (tool: $tool; temporary folder $work)"
# The token's life with keys of one algorithm (TOKEN_KEY_ALG), in a folder
# and token store of its own: rsa with an RSA CA, sm2 with an SM2 CA; with
# "skf" the token is a key of the software SKF module (its store SKFSOFT_DIR)
# under the SKF token library.
token_flow() {
  local alg=$1 over=${2:-} folder=$1${2:+-$2}
  mkdir "$work/$folder"
  cd "$work/$folder"
  export QLCRYPT_TOKEN_KEY_ALG=$alg QLCRYPT_TOKEN_DIR="$work/$folder/token"
  if [ "$over" = skf ]; then
    export QLCRYPT_TOKEN_LIBRARY=$skf_library QLCRYPT_SKF_MODULE=$skf_module SKFSOFT_DIR="$work/$folder/skf"
    echo " SKF key with $alg keys:"
  else
    echo " token with $alg keys:"
  fi
  if [ "$alg" = sm2 ]; then
    step "throwaway CA (SM2, self-signed with SM2-with-SM3)" bash -c \
      "openssl genpkey -algorithm SM2 -out ca.key && openssl req -x509 -new -key ca.key -sm3 \
         -sigopt distid:1234567812345678 -out ca.pem -days 2 -subj '/C=CN/O=Demo Bank/CN=Demo SM2 CA' \
         -addext basicConstraints=critical,CA:TRUE"
  else
    step "throwaway CA (RSA 2048, self-signed)" \
      openssl req -x509 -newkey rsa:2048 -noenc -keyout ca.key -out ca.pem -days 2 \
        -subj "/C=CN/O=Demo Bank/CN=Demo CA" -addext basicConstraints=critical,CA:TRUE
  fi
  if [ "$over" = skf ]; then
    step "SKF key as its maker personalises it (user PIN the factory PIN)" \
      "$make_key" "$SKFSOFT_DIR" reader0 SKF6200000000000001 "$factory_pin"
    step "the key and its application's containers (none yet)" \
      gives SKF6200000000000001 bash -c "'$tool' token list 2>/dev/null | cut -d' ' -f1"
  else
    step "software token in factory state" "$tool" token init --number 6200000000000001
  fi
  step "token state: factory PIN, no certificate" bash -c "'$tool' token state --check | grep -q 'factory PIN'"
  step "enrol: keys on the token, certificates from the CA" \
    "$tool" token enrol --pin-file ../factory.pin --ca-key ca.key --ca-cert ca.pem --cn "Demo Customer 01" \
      --o "Demo Trading Co"
  step "first PIN set (ordinal 54)" "$tool" token set-pin --new-pin-file ../user.pin
  step "sign the payment order (ordinal 25)" "$tool" token sign --pin-file ../user.pin -i ../order.xml -o order.sig
  step "verify it (MyPublicKey, ordinal 39)" "$tool" token verify -i ../order.xml -s order.sig
  sed 's/1234567.89/7234567.89/' ../order.xml > changed.xml
  step "a changed order does not verify" refused "$tool" token verify -i changed.xml -s order.sig
  if [ "$alg" = sm2 ]; then
    step "OpenSSL verifies the SM2 signature (SM3, identity 1234567812345678)" bash -c \
      "'$tool' token cert -o cert.der && openssl x509 -inform DER -in cert.der -pubkey -noout > pub.pem &&
       openssl pkeyutl -verify -pubin -inkey pub.pem -rawin -digest sm3 -pkeyopt distid:1234567812345678 \
         -in ../order.xml -sigfile order.sig"
    step "MD5 signing is refused with an SM2 key (ordinal 53)" \
      refused "$tool" token md5sign --pin-file ../user.pin -i ../order.xml -o md5.sig
  fi
  step "envelope for the token's own certificate (ordinal 44)" "$tool" token envelope -i ../order.xml -o order.p7
  step "open the envelope (a token session, as ordinal 16 runs it)" "$tool" token open --pin-file ../user.pin -i order.p7 -o opened.xml
  step "the opened envelope holds the order" same ../order.xml opened.xml
  step "keep the current certificate" "$tool" token cert -o old.der
  step "renewal request (ordinal 8)" "$tool" token request --pin-file ../user.pin -o renew.req
  if [ "$alg" = sm2 ]; then
    step "OpenSSL verifies the request (SM2-with-SM3)" \
      openssl req -verify -noout -in renew.req -inform DER -vfyopt distid:1234567812345678
  fi
  step "CA issues new signing and encryption certificates" \
    "$tool" token issue --ca-key ca.key --ca-cert ca.pem --request renew.req -o sign.der \
      --enc-key-out enc.key --enc-cert-out enc.der
  step "install them on the token (ordinal 36)" \
    "$tool" token install --pin-file ../user.pin --sign-cert sign.der --enc-cert enc.der --enc-key enc.key
  step "the token holds the new certificate" bash -c "'$tool' token cert -o new.der && cmp -s new.der sign.der"
  step "it is a new one" differ old.der new.der
  step "sign and verify with the renewed certificate" \
    bash -c "'$tool' token sign --pin-file ../user.pin -i ../order.xml -o order2.sig &&
             '$tool' token verify -i ../order.xml -s order2.sig"
  step "certificate chain: CA, then the token's certificate" "$tool" cert chain ca.pem new.der
  cd "$work"
  unset QLCRYPT_TOKEN_LIBRARY QLCRYPT_SKF_MODULE SKFSOFT_DIR
}
token_flow rsa
token_flow sm2
if [ -f "$skf_library" ] && [ -f "$skf_module" ] && [ -x "$make_key" ]; then
  token_flow sm2 skf
else
  echo "  skip  SM2 over SKF (the SKF library, the software SKF module or its key maker is not built)"
fi
unset QLCRYPT_TOKEN_KEY_ALG
if [ -x "$make_install" ]; then
  step "sample client installation: encrypted code tables" "$make_install" "$work/client"
  step "a code table decrypts (cipher module ordinals 29, 4)" \
    bash -c "'$tool' config decrypt client/install/SysProp/sysparam.ini | grep -q PBCCYNBR"
  step "Simplified Chinese: 人民币 is currency 10" gives 10 "$tool" config lookup --app QLClient currency 人民币
  step "Simplified Chinese: bank 308584000013 is 招商银行" \
    gives 招商银行 "$tool" config lookup --app QLClient --code bank 308584000013
  step "English: currency 10 is Renminbi" \
    gives Renminbi "$tool" config lookup --app QLClient --language English --code currency 10
  step "English: Shenzhen is city 4403" \
    gives 4403 "$tool" config lookup --app QLClient --language English city Shenzhen
  step "GB to Big5 through the installation's tables" \
    bash -c "printf '中国银行' | iconv -f UTF-8 -t GBK | '$tool' config convert --app QLClient | iconv -f BIG5 -t UTF-8 | grep -qx 中國銀行"
else
  echo "  skip  sample client installation ($make_install is not built)"
fi
echo "  the renewed certificates:"
"$tool" cert show rsa/new.der | sed 's/^/        /' | cut -c1-110
"$tool" cert show sm2/new.der | sed 's/^/        /' | cut -c1-110
[ -f sm2-skf/new.der ] && "$tool" cert show sm2-skf/new.der | sed 's/^/        /' | cut -c1-110
[ "$failed" = 0 ] && echo "demo passed"
