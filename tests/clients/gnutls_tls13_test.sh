#!/usr/bin/env bash
# A TLS 1.3 handshake with GnuTLS where the server's RSA key is in the token:
# gnutls-serv signs its CertificateVerify with PSS in the module, and
# gnutls-cli, which trusts the server's certificate, connects and gets its
# line echoed. gnutls-serv listens on every address, so the test runs in a
# network namespace of its own with only loopback up; the server is bounded
# in time and ended by its process id.
# Usage: gnutls_tls13_test.sh LIBZUDP11
set -uo pipefail
module=$1
for program in gnutls-serv gnutls-cli pkcs11-tool unshare ip; do
  command -v "$program" >/dev/null || { echo "$program is not installed: skipped"; exit 77; }
done
if ! unshare -n true 2>/dev/null; then
  echo "no network namespace can be made here (not root?): skipped"
  exit 77
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir "$home/t"
printf 'TOKID=TLS,TOKPATH=%s\n' "$home/t" > "$home/zudP11.cfg"
export ZUDP11PATH=$home
fail() { echo "FAILED: $*"; exit 1; }
ossl() { env -u LD_PRELOAD openssl "$@" 2>&1; }
cd "$home" || exit 1

out=$(ossl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -subj /CN=localhost -days 30 \
      -addext subjectAltName=IP:127.0.0.1 -out cert.pem) || fail "openssl could not make the certificate: $out"
ossl pkey -in key.pem -outform DER -out key.der >/dev/null && ossl pkey -in key.pem -pubout -outform DER -out pub.der \
  >/dev/null || fail "openssl could not convert the key"
tool() { pkcs11-tool --module "$module" --login --pin 1234 "$@" 2>&1; }
out=$(tool --write-object key.der --type privkey --label server --id 01) || fail "writing the private key: $out"
out=$(tool --write-object pub.der --type pubkey --label server --id 01) || fail "writing the public key: $out"
rm -f key.pem key.der

# gnutls-cli loads no module: it runs without the sanitizer runtime that a
# sanitizer build preloads for the server, whose leak report at exit would
# fail a good handshake.
cat > handshake.sh <<'SCRIPT'
ip link set lo up
GNUTLS_PIN=1234 timeout 60 gnutls-serv --provider "$1" --port 5556 --x509certfile cert.pem \
  --x509keyfile 'pkcs11:token=TLS;object=server;type=private' --echo > server.log 2>&1 &
server=$!
status=1
for _ in $(seq 1 50); do
  if echo 'over TLS 1.3' | env -u LD_PRELOAD timeout 10 gnutls-cli --port 5556 --x509cafile cert.pem \
       --priority 'NORMAL:-VERS-ALL:+VERS-TLS1.3' 127.0.0.1 > client.log 2>&1; then
    status=0
    break
  fi
  grep -q 'Connection refused' client.log || break
  sleep 0.2
done
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
exit $status
SCRIPT
unshare -n -- bash handshake.sh "$module" || fail "the handshake failed: $(cat client.log server.log)"
grep -q 'Description: (TLS1.3-' client.log || fail "not TLS 1.3: $(cat client.log)"
grep -q 'RSA-PSS' client.log || fail "no RSA-PSS signature: $(cat client.log)"
grep -q 'Handshake was completed' client.log || fail "no handshake: $(cat client.log)"
grep -qx 'over TLS 1.3' client.log || fail "the line did not come back: $(cat client.log)"
echo "gnutls-cli completed a TLS 1.3 handshake with a gnutls-serv whose key is in the token"
