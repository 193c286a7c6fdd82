#!/usr/bin/env bash
# OpenSC's pkcs11-tool through zudVP11, with SoftHSM2 as the foreign module:
# the merged slot list, a key pair made and a signature made through zudVP11
# on a token of each module, verified by OpenSSL; PSS and OAEP parameters
# reaching SoftHSM2 unchanged; and WexlGetP11Properties on each module.
# Usage: pkcs11_tool_softhsm.sh LIBZUDVP11 LIBZUDP11 WEXLGETP11PROPERTIES
# Exits 77 (skipped) when pkcs11-tool or SoftHSM2 is missing.
set -euo pipefail
vp11=$1 zudp11=$2 properties=$3
softhsm=/usr/lib/softhsm/libsofthsm2.so
if ! command -v pkcs11-tool >/dev/null || ! command -v softhsm2-util >/dev/null || [ ! -e "$softhsm" ]; then
  echo "pkcs11-tool or SoftHSM2 missing: skipped"
  exit 77
fi
# A sanitizer build of zudVP11 needs its runtime loaded first into a program
# that was not built with it.
if [ -n "$(nm -D "$vp11" | grep __asan_init || true)" ]; then
  export LD_PRELOAD=$(gcc -print-file-name=libasan.so) ASAN_OPTIONS=detect_leaks=0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tokens"
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\n' "$work" > "$work/softhsm2.conf"
export SOFTHSM2_CONF=$work/softhsm2.conf ZUDP11PATH=$work
for label in Alpha Beta; do
  softhsm2-util --init-token --free --label "$label" --pin 1234 --so-pin 5678 >/dev/null
done
tool() { pkcs11-tool --module "$vp11" "$@"; }

echo "== SoftHSM2 alone: both tokens in one list"
printf 'P11ID=softhsm,P11DLL=%s\n' "$softhsm" > "$work/zudVirtualP11.cfg"
tool --list-slots | tee "$work/slots"
grep -q 'token label *: Alpha' "$work/slots"
grep -q 'token label *: Beta' "$work/slots"

echo "== key pair, signature through zudVP11, verified by OpenSSL"
tool --token-label Alpha --login --pin 1234 --keypairgen --key-type rsa:2048 --id 01 --label signer >/dev/null
printf 'signed through the multiplexer' > "$work/data"
tool --token-label Alpha --login --pin 1234 --sign -m SHA256-RSA-PKCS --id 01 -i "$work/data" -o "$work/sig"
tool --token-label Alpha --read-object --type pubkey --id 01 -o "$work/pub.der"
openssl pkey -pubin -inform DER -in "$work/pub.der" -out "$work/pub.pem"
openssl dgst -sha256 -verify "$work/pub.pem" -signature "$work/sig" "$work/data"

echo "== PSS and OAEP through zudVP11 with their parameters (SoftHSM2 decrypts OAEP with SHA-1 only)"
openssl dgst -sha256 -binary "$work/data" > "$work/alpha.hash"
tool --token-label Alpha --login --pin 1234 --sign -m RSA-PKCS-PSS --hash-algorithm SHA256 --mgf MGF1-SHA256 \
  --salt-len 32 --id 01 -i "$work/alpha.hash" -o "$work/pss.sig"
openssl pkeyutl -verify -pubin -inkey "$work/pub.pem" -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:32 \
  -pkeyopt digest:sha256 -pkeyopt rsa_mgf1_md:sha256 -in "$work/alpha.hash" -sigfile "$work/pss.sig"
printf 'a secret for SoftHSM2' > "$work/secret"
openssl pkeyutl -encrypt -pubin -inkey "$work/pub.pem" -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 \
  -pkeyopt rsa_mgf1_md:sha1 -in "$work/secret" -out "$work/secret.enc"
tool --token-label Alpha --login --pin 1234 --decrypt -m RSA-PKCS-OAEP --hash-algorithm SHA-1 --mgf MGF1-SHA1 \
  --id 01 -i "$work/secret.enc" -o "$work/secret.dec"
cmp "$work/secret" "$work/secret.dec"
if grep -q 1234 "$work/zudVirtualP11.log"; then
  echo "the PIN reached the log"
  exit 1
fi

echo "== zudP11 and SoftHSM2 together: one slot list"
mkdir "$work/personal"
printf 'TOKID=Personal,TOKPATH=%s\n' "$work/personal" > "$work/zudP11.cfg"
printf 'P11ID=zud,P11DLL=%s\nP11ID=softhsm,P11DLL=%s\n' "$zudp11" "$softhsm" > "$work/zudVirtualP11.cfg"
tool --list-slots | tee "$work/both"
grep -q 'token label *: Personal' "$work/both"
grep -q 'token label *: Alpha' "$work/both"
tool --token-label Personal --login --pin 1234 --show-info >/dev/null
[ -f "$work/personal/tokauth" ]

echo "== a zudP11 key pair, a signature through zudVP11 over a SHA-256 DigestInfo, verified by OpenSSL"
# zudP11 signs the DigestInfo as given with RSA-PKCS.
tool --token-label Personal --login --pin 1234 --keypairgen --key-type rsa:2048 --id 02 \
  --label zud >/dev/null
openssl dgst -sha256 -binary "$work/data" > "$work/hash"
{ printf '\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20'; cat "$work/hash"; } \
  > "$work/digestinfo"
tool --token-label Personal --login --pin 1234 --sign -m RSA-PKCS --id 02 -i "$work/digestinfo" -o "$work/zudsig"
# zudP11 reads a public key's modulus from its pair's private key: a login.
tool --token-label Personal --login --pin 1234 --read-object --type pubkey --id 02 -o "$work/zudpub.der"
openssl pkeyutl -verify -pubin -keyform DER -inkey "$work/zudpub.der" -pkeyopt digest:sha256 -in "$work/hash" \
  -sigfile "$work/zudsig"

echo "== WexlGetP11Properties on each module"
for module in "$zudp11" "$vp11" "$softhsm"; do
  "$properties" -dll "$module" -outfile "$work/report"
  echo "$module: $(cat "$work/report")"
done
grep -q '^MANUFACTURER=SoftHSM' "$work/report"
