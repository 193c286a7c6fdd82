#!/usr/bin/env bash
# pkcs11-dump and p11tool read every attribute of every object of a token that
# holds a key pair, a certificate and a data object, directly and through
# zudVP11. pkcs11-dump takes any length at face value, so it runs to the end
# only when attributes an object does not have are answered as unavailable;
# p11tool shows the keys' flags, which must claim nothing the keys are not.
# Usage: pkcs11_dump_test.sh LIBZUDP11 LIBZUDVP11
set -uo pipefail
module=$1 vp11=$2
for client in pkcs11-dump pkcs11-tool; do
  command -v "$client" >/dev/null || { echo "$client is not installed"; exit 77; }
done

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/token"
printf 'TOKID=Dump,TOKPATH=%s\n' "$home/token" > "$home/zudP11.cfg"
printf 'P11ID=zud,P11DLL=%s\n' "$module" > "$home/zudVirtualP11.cfg"
export ZUDP11PATH=$home
fail() { echo "FAILED: $*"; exit 1; }
tool() { pkcs11-tool --module "$module" --slot 200 --login --pin 1234 "$@" 2>&1; }

# The first login sets the PIN; then a pair, a certificate of another key
# and a data object, each with a label.
out=$(tool --show-info) || fail "first login: $out"
out=$(tool --keypairgen --key-type rsa:1024 --id 01 --label pair) || fail "--keypairgen: $out"
env -u LD_PRELOAD openssl req -x509 -newkey rsa:1024 -nodes -keyout "$home/key.pem" -subj /CN=dumped -days 2 \
  -outform DER -out "$home/cert.der" 2>/dev/null || fail "OpenSSL could not make a certificate"
out=$(tool --write-object "$home/cert.der" --type cert --id 02 --label cert) || fail "certificate: $out"
printf 'a note' > "$home/note"
out=$(tool --write-object "$home/note" --type data --label note --application-label notes) || fail "data: $out"

dump() {  # dump MODULE SLOT NAME
  local out rc
  out=$(timeout 60 pkcs11-dump dump "$1" "$2" 1234 2>&1)
  rc=$?
  [ $rc = 0 ] || fail "pkcs11-dump over $3 ended with $rc: $(tail -5 <<<"$out")"
  for class in CKO_PUBLIC_KEY CKO_PRIVATE_KEY CKO_CERTIFICATE CKO_DATA; do
    grep -q "CKA_CLASS: $class" <<<"$out" || fail "$3: no $class in the dump"
  done
  grep -q 'CKA_APPLICATION: notes' <<<"$out" || fail "$3: the data object's application is missing"
  grep -q 'CKA_NEVER_EXTRACTABLE: FALSE' <<<"$out" || fail "$3: a readable key claims never to have been extractable"
  ! grep -q 'CKA_NEVER_EXTRACTABLE: TRUE' <<<"$out" || fail "$3: CKA_NEVER_EXTRACTABLE TRUE"
}
dump "$module" 200 zudP11
# zudVP11 gives the slot an id of its own.
slot=$(pkcs11-tool --module "$vp11" --list-slots 2>&1 | sed -n 's/^Slot [0-9]* (0x\([0-9a-f]*\)).*/\1/p' | head -1)
[ -n "$slot" ] || fail "zudVP11 lists no slot"
dump "$vp11" $((16#$slot)) zudVP11

if command -v p11tool >/dev/null; then
  out=$(GNUTLS_PIN=1234 p11tool --provider "$module" --login --list-all 2>&1) || fail "p11tool: $out"
  grep -q 'Flags:.*CKA_PRIVATE; CKA_EXTRACTABLE' <<<"$out" || fail "p11tool shows no private key flags: $out"
  for bogus in CKA_TRUSTED CKA_NEVER_EXTRACTABLE CKA_SENSITIVE CKA_ALWAYS_AUTH CKA_WRAP; do
    ! grep -q "Flags:.*$bogus" <<<"$out" || fail "p11tool shows $bogus: $out"
  done
else
  echo "p11tool is not installed: its part is skipped"
fi
echo "pkcs11-dump and p11tool read every object"
