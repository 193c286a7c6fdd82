#!/usr/bin/env bash
# pkcs11-tool signing through p11-kit's RPC (p11-kit server with
# p11-kit-client.so), the way sandboxed and remote applications reach a
# token. The RPC layer does not zero the buffers of attribute values: every
# attribute the client asks for must be answered or refused, or a stale
# "true" in CKA_ALWAYS_AUTHENTICATE makes pkcs11-tool log in again with
# CKU_CONTEXT_SPECIFIC and the signature fails.
# Usage: p11kit_sign_test.sh MODULE
set -uo pipefail
module=$(realpath "$1")  # the server runs from /
client=
for c in /usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-client.so /usr/lib/pkcs11/p11-kit-client.so; do
  [ -f "$c" ] && client=$c && break
done
command -v pkcs11-tool >/dev/null || { echo "pkcs11-tool is not installed"; exit 77; }
command -v p11-kit >/dev/null && [ -n "$client" ] || { echo "p11-kit server or client is not installed"; exit 77; }
command -v openssl >/dev/null || { echo "openssl is not installed"; exit 77; }

home=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$home"' EXIT
mkdir -p "$home/t" "$home/run"
chmod 700 "$home/run"
printf 'TOKID=T,TOKPATH=%s\n' "$home/t" > "$home/zudP11.cfg"
export ZUDP11PATH=$home XDG_RUNTIME_DIR=$home/run
fail() { echo "FAILED: $*"; exit 1; }

out=$(pkcs11-tool --module "$module" --login --pin 1234 --keypairgen --key-type rsa:1024 --id 01 --label k 2>&1) ||
  fail "key-pair generation: $out"
out=$(pkcs11-tool --module "$module" --login --pin 1234 --read-object --type pubkey --id 01 -o "$home/pub.der" 2>&1) ||
  fail "public key: $out"

settings=$(p11-kit server -s --provider "$module" "pkcs11:token=T" 2>"$home/server.err") ||
  fail "p11-kit server: $(cat "$home/server.err")"
eval "$settings"
server=${P11_KIT_SERVER_PID:-}
# The server answers once it has set up its socket.
for _ in $(seq 50); do
  pkcs11-tool --module "$client" --list-slots >/dev/null 2>&1 && break
  sleep 0.1
done

printf 'message' > "$home/message"
openssl dgst -sha1 -binary "$home/message" > "$home/hash"
out=$(pkcs11-tool --module "$client" --login --pin 1234 --sign -m RSA-PKCS --id 01 -i "$home/hash" \
        -o "$home/signature" 2>&1) || fail "signing through p11-kit: $out"
openssl pkeyutl -verify -pubin -keyform DER -inkey "$home/pub.der" -pkeyopt digest:sha1 -in "$home/hash" \
  -sigfile "$home/signature" >/dev/null 2>&1 || fail "the signature does not verify"
echo "signed through p11-kit"
