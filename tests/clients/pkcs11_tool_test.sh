#!/usr/bin/env bash
# OpenSC's pkcs11-tool against the module: slots of two tokens, mechanisms,
# the first login setting the PIN of an empty token, a wrong PIN, a PIN
# change. Usage: pkcs11_tool_test.sh MODULE [sanitized]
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
echo "pkcs11-tool works with the module"
