#!/usr/bin/env bash
# A zudP11 token used from another process the way a remote host or a
# sandbox reaches it: `p11-kit server` serves the token on a Unix socket in a
# temporary XDG_RUNTIME_DIR, and pkcs11-tool, loading only p11-kit's client
# module (which finds the socket there), lists the token, logs in and signs;
# OpenSSL verifies the signature with the public key read from the module.
# The RPC layer does not zero attribute buffers: every attribute the client
# asks for must be answered or refused, or a stale "true" in
# CKA_ALWAYS_AUTHENTICATE makes pkcs11-tool log in again with
# CKU_CONTEXT_SPECIFIC and the signature fails.
# Usage: p11kit_server_test.sh MODULE SANITIZED
set -uo pipefail
module=$1 sanitized=$2
. "$(dirname "$0")/common.sh"
need p11-kit pkcs11-tool openssl
p11kit_client=
for candidate in /usr/lib/*/pkcs11/p11-kit-client.so /usr/lib*/pkcs11/p11-kit-client.so; do
  [ -f "$candidate" ] && { p11kit_client=$candidate; break; }
done
[ -n "$p11kit_client" ] || skip "p11-kit-client.so is not installed"

work=$(mktemp -d)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; wait; rm -rf "$work"' EXIT
mkdir -p "$work/tokens/served" "$work/run/p11-kit"
chmod 700 "$work/run"
printf 'TOKID=Served,TOKPATH=%s\n' "$work/tokens/served" > "$work/zudP11.cfg"
export ZUDP11PATH=$work
make_token "$module" "$work/tokens/served" "Served cert"
direct() { client pkcs11-tool --module "$module" --login --pin 1234 "$@" 2>&1; }
out=$(direct --keypairgen --key-type rsa:2048 --id 02 --label served) || fail "--keypairgen: $out"
out=$(direct --read-object --type pubkey --id 02 -o "$work/public.der") || fail "--read-object: $out"

export XDG_RUNTIME_DIR=$work/run
# exec, so that $! is the server itself and the trap's kill reaches it.
(exec env "${client_env[@]}" p11-kit server --foreground --provider "$module" \
  --name "$XDG_RUNTIME_DIR/p11-kit/pkcs11" "pkcs11:token=Served") > "$work/server.out" 2>&1 &
server=$!
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/p11-kit/pkcs11" ] && break
  kill -0 "$server" 2>/dev/null || fail "p11-kit server ended: $(cat "$work/server.out")"
  sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/p11-kit/pkcs11" ] || fail "no socket: $(cat "$work/server.out")"

# The client side knows nothing of zudP11: no module path, no ZUDP11PATH.
remote() { env -u ZUDP11PATH -u P11_KIT_SERVER_ADDRESS pkcs11-tool --module "$p11kit_client" "$@" 2>&1; }
out=$(remote --list-token-slots) || fail "--list-token-slots: $out"
grep -q 'token label *: Served' <<<"$out" || fail "the served token is not listed: $out"
grep -q 'token manufacturer *: Dorvane S.p.A' <<<"$out" || fail "manufacturer: $out"
out=$(remote --login --pin 1234 --list-objects --type privkey) || fail "login: $out"
grep -q 'label: *served' <<<"$out" || fail "the private key is not listed after login: $out"
out=$(remote --login --pin 9999 --list-objects) && fail "a wrong PIN was taken through the server"
grep -q CKR_PIN_INCORRECT <<<"$out" || fail "wrong PIN: $out"

printf 'signed through p11-kit server' > "$work/message"
openssl dgst -sha256 -binary "$work/message" > "$work/hash"
{ printf '\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20'; cat "$work/hash"; } \
  > "$work/digestinfo"
out=$(remote --login --pin 1234 --sign -m RSA-PKCS --id 02 -i "$work/digestinfo" -o "$work/signature") ||
  fail "--sign: $out"
out=$(openssl pkeyutl -verify -pubin -keyform DER -inkey "$work/public.der" -pkeyopt digest:sha256 \
      -in "$work/hash" -sigfile "$work/signature" 2>&1) || fail "OpenSSL refuses the signature: $out"
echo "the token signs through p11-kit server"
