#!/usr/bin/env bash
# OpenSC's pkcs11-tool against the module: slots of two tokens, mechanisms,
# the first login setting the PIN of an empty token, a wrong PIN, a PIN
# change, key-pair generation, a signature over a SHA-256 DigestInfo that
# OpenSSL verifies with the exported public key, the decryption of what
# OpenSSL encrypted with that key, binary ids and a label holding ";id=",
# and a SHA-1 digest; then
# objects: writing a certificate, its RSA key pair and a data object, listing
# them before and after login, reading them back, changing an id and
# deleting. Usage: pkcs11_tool_test.sh MODULE [sanitized]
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
grep -q 'RSA-PKCS, keySize={512,16384}, encrypt, decrypt, sign, verify' <<<"$out" || fail "mechanisms: $out"
grep -q 'RSA-PKCS-KEY-PAIR-GEN, keySize={512,4096}, generate_key_pair' <<<"$out" || fail "mechanisms: $out"
grep -q 'SHA-1, digest' <<<"$out" || fail "mechanisms: $out"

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
out=$(tool --slot 200 --login --pin 5678 --keypairgen --key-type rsa:2048 --id 01 \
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

# The pair decrypts in the token what OpenSSL encrypted with its public key.
printf 'a secret for the token' > "$home/plain"
out=$(env -u LD_PRELOAD openssl pkeyutl -encrypt -pubin -inkey "$home/public.der" -keyform DER \
      -in "$home/plain" -out "$home/encrypted" 2>&1) || fail "OpenSSL could not encrypt: $out"
out=$(tool --slot 200 --login --pin 5678 --decrypt -m RSA-PKCS --id 01 -i "$home/encrypted" \
      -o "$home/decrypted") || fail "--decrypt: $out"
cmp -s "$home/plain" "$home/decrypted" || fail "the message decrypted in the token differs"
! grep -q 'a secret for the token' "$home/zudP11.log" || fail "the decrypted message is in the log"

# Ids and labels keep every byte: an id holding ';' (0x3b) finds its key
# again, and a label holding ";id=" is neither cut nor taken for an id.
out=$(tool --slot 200 --login --pin 5678 --keypairgen --key-type rsa:1024 --id 3b02 --label binary) ||
  fail "--keypairgen --id 3b02: $out"
out=$(tool --slot 200 --login --pin 5678 --sign -m RSA-PKCS --id 3b02 -i "$home/digestinfo" \
      -o "$home/signature.3b02") || fail "--sign --id 3b02: $out"
out=$(tool --slot 200 --login --pin 5678 --keypairgen --key-type rsa:1024 --id 0a0c --label 'k;id=0a0b') ||
  fail "--keypairgen with a label holding ';id=': $out"
out=$(tool --slot 200 --login --pin 5678 --list-objects --type privkey) || fail "--list-objects: $out"
grep -q 'label:      k;id=0a0b$' <<<"$out" || fail "the label with ';id=' did not come back whole: $out"
grep -q 'ID:         0a0c$' <<<"$out" || fail "the id of the key labelled 'k;id=0a0b' is not 0a0c: $out"
grep -q 'ID:         3b02$' <<<"$out" || fail "the id 3b02 did not come back: $out"
grep -q 'ID:         0a0b$' <<<"$out" && fail "the label was taken for an id: $out"

out=$(tool --slot 200 --hash -m SHA-1 -i "$home/message" -o "$home/sha1") || fail "--hash: $out"
openssl dgst -sha1 -binary "$home/message" | cmp -s - "$home/sha1" || fail "the SHA-1 digest differs from OpenSSL's"

# Objects, on the second token. A user key with a certificate issued by a CA.
ossl() { env -u LD_PRELOAD openssl "$@" 2>/dev/null; }
ossl req -x509 -newkey rsa:2048 -nodes -keyout "$home/ca.pem" -subj /CN=CA -days 30 -out "$home/ca.crt" &&
  ossl req -new -newkey rsa:2048 -nodes -keyout "$home/user.pem" -subj /CN=User -out "$home/user.csr" &&
  ossl x509 -req -in "$home/user.csr" -CA "$home/ca.crt" -CAkey "$home/ca.pem" -CAcreateserial -days 30 \
    -outform DER -out "$home/user.der" &&
  ossl rsa -in "$home/user.pem" -outform DER -out "$home/user.key.der" &&
  ossl rsa -in "$home/user.pem" -pubout -outform DER -out "$home/user.pub.der" || fail "openssl could not make the test PKI"
printf 'application data\n' > "$home/data.bin"
second() { tool --slot 201 "$@"; }
user() { tool --slot 201 --login --pin 4321 "$@"; }

out=$(user --show-info) || fail "first login on the second token: $out"
out=$(second --list-objects) || fail "--list-objects of an empty token: $out"
out=$(second --write-object "$home/user.der" --type cert --label usercert --id 0102) || fail "write cert: $out"
out=$(user --write-object "$home/user.key.der" --type privkey --label userkey --id 0102) || fail "write privkey: $out"
out=$(user --write-object "$home/user.pub.der" --type pubkey --label userkey --id 0102) || fail "write pubkey: $out"
out=$(second --write-object "$home/data.bin" --type data --label note --application-label app) ||
  fail "write data: $out"

out=$(second --list-objects) || fail "--list-objects: $out"
grep -q 'label:      usercert' <<<"$out" || fail "certificate not listed: $out"
grep -q "label:          'note'" <<<"$out" || fail "data object not listed: $out"
grep -q 'Private Key Object' <<<"$out" && fail "a private key listed before login: $out"
out=$(user --list-objects) || fail "--list-objects after login: $out"
grep -q 'Private Key Object; RSA' <<<"$out" || fail "private key not listed after login: $out"
grep -q 'Public Key Object; RSA 2048 bits' <<<"$out" || fail "public key not listed after login: $out"

# The certificate and the key pair it was issued for share one file name.
names=$(cd "$home/second" && ls -- *.d0 *.key *.pub 2>/dev/null | sed 's/\..*//' | sort -u)
[ "$(wc -l <<<"$names")" = 1 ] || fail "certificate and keys under different names: $names"

out=$(second --read-object --type cert --label usercert -o "$home/back.der") || fail "read cert: $out"
cmp -s "$home/user.der" "$home/back.der" || fail "the certificate read back differs"
out=$(second --read-object --type data --label note -o "$home/back.bin") || fail "read data: $out"
cmp -s "$home/data.bin" "$home/back.bin" || fail "the data read back differs"
out=$(user --read-object --type pubkey --label userkey -o "$home/back.pub.der") || fail "read pubkey: $out"
cmp -s "$home/user.pub.der" "$home/back.pub.der" || fail "the public key read back differs"

out=$(second --type cert --label usercert --set-id 0c0d) || fail "--set-id: $out"
out=$(second --list-objects --type cert) || fail "--list-objects --type cert: $out"
grep -q 'ID:         0c0d' <<<"$out" || fail "the new id is not there: $out"

out=$(second --delete-object --type data --label note) || fail "--delete-object: $out"
out=$(second --list-objects) || fail "--list-objects after the deletion: $out"
grep -q "'note'" <<<"$out" && fail "the deleted data object is still listed: $out"
! ls "$home/second"/*.dat >/dev/null 2>&1 || fail "the data file is still there"
echo "pkcs11-tool works with the module"
