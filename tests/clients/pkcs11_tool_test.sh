#!/usr/bin/env bash
# OpenSC's pkcs11-tool against the module: slots of two tokens, mechanisms,
# the first login setting the PIN of an empty token, a wrong PIN, a PIN
# change, key-pair generation, a signature over a SHA-256 DigestInfo that
# OpenSSL verifies with the exported public key, and a SHA-1 digest.
# Usage: pkcs11_tool_test.sh MODULE [sanitized]
set -uo pipefail
module=$1
sanitized=${2:-}
command -v pkcs11-tool >/dev/null || { echo "pkcs11-tool is not installed"; exit 77; }
if [ "$sanitized" = sanitized ]; then
  # pkcs11-tool is not instrumented: the sanitizer runtime comes first.
  export LD_PRELOAD
  LD_PRELOAD=$(gcc -print-file-name=libasan.so)
  export ASAN_OPTIONS=detect_leaks=0
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/first" "$home/second"
printf 'TOKID=First,TOKPATH=%s\nTOKID=Second,TOKPATH=%s\n' "$home/first" "$home/second" > "$home/zudP11.cfg"
export ZUDP11PATH=$home
tool() { pkcs11-tool --module "$module" "$@" 2>&1; }
fail() { echo "FAILED: $*"; exit 1; }

out=$(tool --list-slots) || fail "--list-slots: $out"
grep -q '(0xc8): First' <<<"$out" || fail "slot 200 missing: $out"
grep -q '(0xc9): Second' <<<"$out" || fail "slot 201 missing: $out"
grep -q 'token initialized' <<<"$out" || fail "token not initialised: $out"
out=$(tool --list-token-slots) || fail "--list-token-slots: $out"
[ "$(grep -c 'token label' <<<"$out")" = 2 ] || fail "token slots: $out"
out=$(tool --slot 200 --list-mechanisms) || fail "--list-mechanisms: $out"
grep -q 'RSA-PKCS, keySize={512,4096}' <<<"$out" || fail "mechanisms: $out"

# The first login on the empty token sets its PIN.
out=$(tool --slot 200 --login --pin 1234 --show-info) || fail "first login: $out"
[ -f "$home/first/tokauth" ] || fail "no tokauth after the first login"
out=$(tool --slot 200 --login --pin 9999 --show-info) && fail "a wrong PIN was taken"
grep -q CKR_PIN_INCORRECT <<<"$out" || fail "wrong PIN: $out"

out=$(tool --slot 200 --login --pin 1234 --change-pin --new-pin 5678) || fail "--change-pin: $out"
out=$(tool --slot 200 --login --pin 5678 --show-info) || fail "login with the new PIN: $out"
grep -q "user pin is \*\*\*\*" "$home/zudP11.log" || fail "no masked PIN line in the log"
! grep -q -e 1234 -e 5678 "$home/zudP11.log" || fail "a PIN is in the log"
out=$(tool --slot 200 --login --pin 1234 --show-info) && fail "the old PIN was taken"

# A 2048-bit pair made in the token signs a SHA-256 DigestInfo as given.
# The mechanism is named: the module's mechanism information does not flag
# key-pair generation, which pkcs11-tool looks for otherwise.
out=$(tool --slot 200 --login --pin 5678 --keypairgen -m RSA-PKCS-KEY-PAIR-GEN --key-type rsa:2048 --id 01 \
      --label generated) || fail "--keypairgen: $out"
grep -q 'RSA 2048 bits' <<<"$out" || fail "generated key: $out"
out=$(tool --slot 200 --login --pin 5678 --read-object --type pubkey --id 01 -o "$home/public.der") ||
  fail "--read-object: $out"
printf 'a message to sign' > "$home/message"
openssl dgst -sha256 -binary "$home/message" > "$home/hash"
{ printf '\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20'; cat "$home/hash"; } \
  > "$home/digestinfo"
out=$(tool --slot 200 --login --pin 5678 --sign -m RSA-PKCS --id 01 -i "$home/digestinfo" -o "$home/signature") ||
  fail "--sign: $out"
out=$(openssl pkeyutl -verify -pubin -inkey "$home/public.der" -keyform DER -pkeyopt digest:sha256 \
      -in "$home/hash" -sigfile "$home/signature" 2>&1) || fail "OpenSSL refuses the signature: $out"

out=$(tool --slot 200 --hash -m SHA-1 -i "$home/message" -o "$home/sha1") || fail "--hash: $out"
openssl dgst -sha1 -binary "$home/message" | cmp -s - "$home/sha1" || fail "the SHA-1 digest differs from OpenSSL's"
echo "pkcs11-tool works with the module"
