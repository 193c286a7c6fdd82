#!/usr/bin/env bash
# Elliptic-curve keys with real clients: pkcs11-tool generates a P-256 pair
# in the token and signs with ECDSA over a hash and ECDSA-SHA256 over a
# message, directly and through zudVP11, and OpenSSL verifies both; with a
# certificate issued to that key in the token, ssh-keygen -D lists the key,
# ssh logs in with it to an sshd on loopback, and gnutls-cli completes a
# TLS 1.3 handshake with a gnutls-serv whose ECDSA key is in the token.
# Servers run on loopback, bounded by timeout, and are ended by their pid.
# Usage: ec_clients_test.sh MODULE VIRTUAL_MODULE
set -uo pipefail
module=$(realpath "$1")
vp11=$(realpath "$2")
command -v pkcs11-tool >/dev/null || { echo "pkcs11-tool is not installed"; exit 77; }

home=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
mkdir -p "$home/token"
printf 'TOKID=EcToken,TOKPATH=%s\n' "$home/token" > "$home/zudP11.cfg"
printf 'P11ID=zud,P11DLL=%s\n' "$module" > "$home/zudVirtualP11.cfg"
export ZUDP11PATH=$home
fail() { echo "FAILED: $*"; exit 1; }
tool() { local m=$1; shift; pkcs11-tool --module "$m" "$@" 2>&1; }

# Generation and both signatures, through the module given and a slot of it.
sign_and_verify() {
  local m=$1 slot=$2 id=$3 label=$4
  out=$(tool "$m" --slot "$slot" --login --pin 1234 --keypairgen --key-type EC:prime256v1 --id "$id" \
        --label "$label") || fail "$label: --keypairgen: $out"
  grep -q 'EC_POINT 256 bits' <<<"$out" || fail "$label: generated key: $out"
  grep -q 'EC_PARAMS:  06082a8648ce3d030107' <<<"$out" || fail "$label: curve: $out"
  # The public key as OpenSSL reads it: the P-256 SubjectPublicKeyInfo
  # around the point the token answered in CKA_EC_POINT (a DER OCTET STRING,
  # 0441 and the point). pkcs11-tool 0.23's --read-object of an EC public
  # key reads freed memory itself, which a sanitizer build reports.
  point=$(sed -n 's/^ *EC_POINT: *0441\(04[0-9a-f]\{128\}\)$/\1/p' <<<"$out")
  [ -n "$point" ] || fail "$label: no uncompressed P-256 point: $out"
  spki="3059301306072a8648ce3d020106082a8648ce3d030107034200$point"
  printf "$(sed 's/../\\x&/g' <<<"$spki")" > "$home/$label.der"
  openssl pkey -pubin -inform DER -in "$home/$label.der" -out "$home/$label.pem" ||
    fail "$label: OpenSSL cannot read the public key"
  printf 'a message for %s' "$label" > "$home/message"
  openssl dgst -sha256 -binary "$home/message" > "$home/hash"
  out=$(tool "$m" --slot "$slot" --login --pin 1234 --sign -m ECDSA --signature-format openssl --id "$id" \
        -i "$home/hash" -o "$home/sig1") || fail "$label: --sign -m ECDSA: $out"
  out=$(openssl pkeyutl -verify -pubin -inkey "$home/$label.pem" -in "$home/hash" -sigfile "$home/sig1" 2>&1) ||
    fail "$label: OpenSSL refuses the ECDSA signature: $out"
  out=$(tool "$m" --slot "$slot" --login --pin 1234 --sign -m ECDSA-SHA256 --signature-format openssl \
        --id "$id" -i "$home/message" -o "$home/sig2") || fail "$label: --sign -m ECDSA-SHA256: $out"
  out=$(openssl dgst -sha256 -verify "$home/$label.pem" -signature "$home/sig2" "$home/message" 2>&1) ||
    fail "$label: OpenSSL refuses the ECDSA-SHA256 signature: $out"
}

# The first login sets the PIN of the empty token.
out=$(tool "$module" --slot 200 --login --pin 1234 --show-info) || fail "first login: $out"
out=$(tool "$module" --slot 200 --list-mechanisms) || fail "--list-mechanisms: $out"
grep -q 'ECDSA-SHA256, keySize={256,521}, sign, verify' <<<"$out" || fail "mechanisms: $out"
sign_and_verify "$module" 200 0e direct
slot=$(tool "$vp11" --list-slots | sed -n 's/^Slot [0-9]* (0x\([0-9a-f]*\)).*/\1/p' | head -1)
[ -n "$slot" ] || fail "zudVP11 lists no slot"
sign_and_verify "$vp11" $((16#$slot)) 0f virtual

# A certificate issued by a CA for the token's first key, stored beside it:
# public keys are private objects, so OpenSSH sees a key before login only
# through its certificate.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$home/ca.key" -subj /CN=EC-CA \
  -days 2 -out "$home/ca.pem" 2>/dev/null || fail "no CA"
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$home/other.key" -subj /CN=ec-user \
  -out "$home/request.csr" 2>/dev/null || fail "no request"
printf 'subjectAltName=IP:127.0.0.1\n' > "$home/san.ext"
openssl x509 -req -in "$home/request.csr" -CA "$home/ca.pem" -CAkey "$home/ca.key" -CAcreateserial \
  -force_pubkey "$home/direct.pem" -extfile "$home/san.ext" -days 2 -out "$home/cert.pem" 2>/dev/null ||
  fail "no certificate"
openssl x509 -in "$home/cert.pem" -outform DER -out "$home/cert.der"
out=$(tool "$module" --slot 200 --login --pin 1234 --write-object "$home/cert.der" --type cert --id 0e \
      --label direct) || fail "--write-object cert: $out"

command -v ssh-keygen >/dev/null || fail "ssh-keygen is not installed"
ssh-keygen -D "$module" > "$home/authorized_keys" 2>"$home/keygen.err" || fail "ssh-keygen -D: $(cat "$home/keygen.err")"
grep -q '^ecdsa-sha2-nistp256 ' "$home/authorized_keys" || fail "ssh-keygen -D: $(cat "$home/authorized_keys")"
printf '#!/bin/sh\necho 1234\n' > "$home/pin.sh"
chmod +x "$home/pin.sh"

if [ "$(id -u)" = 0 ] && [ -x /usr/sbin/sshd ]; then
  mkdir -p -m 0755 /run/sshd
  ssh-keygen -q -t ed25519 -N '' -f "$home/hostkey"
  port=$((20000 + RANDOM % 20000))
  cat > "$home/sshd_config" <<CONFIG
Port $port
ListenAddress 127.0.0.1
HostKey $home/hostkey
PidFile none
AuthorizedKeysFile $home/authorized_keys
PermitRootLogin yes
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
CONFIG
  timeout 60 /usr/sbin/sshd -D -e -f "$home/sshd_config" > "$home/sshd.log" 2>&1 &
  server=$!
  for _ in $(seq 50); do grep -q 'Server listening' "$home/sshd.log" && break; sleep 0.1; done
  # IdentitiesOnly is left out: this OpenSSH then drops the token's keys.
  out=$(SSH_ASKPASS="$home/pin.sh" SSH_ASKPASS_REQUIRE=force DISPLAY=:0 timeout 30 \
        ssh -F /dev/null -p "$port" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null \
        -o PasswordAuthentication=no -o PubkeyAcceptedAlgorithms=ecdsa-sha2-nistp256 -I "$module" \
        root@127.0.0.1 echo logged-in-with-ecdsa < /dev/null 2>&1)
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=
  grep -q logged-in-with-ecdsa <<<"$out" || fail "ssh -I: $out $(cat "$home/sshd.log")"
else
  echo "the ssh login is skipped: it needs root and sshd"
fi

# gnutls-serv listens on every address: it runs in a network namespace that
# holds only loopback.
if command -v gnutls-serv >/dev/null && [ "$(id -u)" = 0 ] && unshare -n true 2>/dev/null; then
  port=$((20000 + RANDOM % 20000))
  out=$(timeout 60 unshare -n -- sh -c '
    ip link set lo up
    GNUTLS_PIN=1234 timeout 40 gnutls-serv --provider "$1" --port "$2" --x509certfile "$3/cert.pem" \
      --x509keyfile "pkcs11:token=EcToken;object=direct;type=private" --echo > "$3/serv.log" 2>&1 &
    s=$!
    # The server logs in to the token before it listens: the client tries
    # again while the port is still closed.
    for _ in $(seq 40); do
      answer=$(echo ping-over-ecdsa | timeout 20 gnutls-cli --port "$2" --x509cafile "$3/ca.pem" \
               --priority "NORMAL:-VERS-ALL:+VERS-TLS1.3" 127.0.0.1 2>&1)
      case $answer in *"Connection refused"*) sleep 0.25 ;; *) break ;; esac
    done
    echo "$answer"
    kill "$s"' sh "$module" "$port" "$home")
  grep -q 'ECDSA-SECP256R1' <<<"$out" || fail "TLS 1.3 handshake: $out $(cat "$home/serv.log")"
  grep -q 'TLS1.3' <<<"$out" || fail "not TLS 1.3: $out"
  grep -q '^ping-over-ecdsa' <<<"$out" || fail "no echo: $out"
else
  echo "the TLS handshake is skipped: it needs gnutls-serv, root and a network namespace"
fi
echo "EC clients: OK"
