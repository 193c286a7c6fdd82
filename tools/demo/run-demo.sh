#!/usr/bin/env bash
# Makes a sample store under BUILD_DIR/demo-store (one empty token,
# "Personal") and runs the demo client on the built module with ZUDP11PATH
# pointing there. The demo logs in with the PIN 1234, which the first login
# sets by creating the token's "tokauth" file, generates a key pair, signs,
# and OpenSSL verifies the signature.
set -euo pipefail
build=${1:-build}
store="$build/demo-store"
rm -rf "$store"
mkdir -p "$store/tokens/Personal"
printf 'TOKID=Personal,TOKPATH=%s\n' "$(cd "$store/tokens/Personal" && pwd)" > "$store/zudP11.cfg"
export ZUDP11PATH
ZUDP11PATH=$(cd "$store" && pwd)

echo "Store:   $ZUDP11PATH"
echo "Config:  $(cat "$store/zudP11.cfg")"
echo
"$build/bin/zudDemo" "$build/lib/libzudP11.so" 1234 "$store"
echo
# OpenSSL checks the demo's digest and signature with the public key that
# the demo read back from the module.
if command -v openssl >/dev/null; then
  if openssl dgst -sha1 -binary "$store/message" | cmp -s - "$store/message.sha1"; then
    echo "OpenSSL: same SHA-1 digest"
  else
    echo "OpenSSL: the SHA-1 digests differ"
    exit 1
  fi
  openssl asn1parse -genconf "$store/public.cnf" -out "$store/public.der" -noout
  echo "OpenSSL: $(openssl pkeyutl -verify -pubin -keyform DER -inkey "$store/public.der" -pkeyopt digest:sha1 \
    -in "$store/message.sha1" -sigfile "$store/message.sig")"
else
  echo "(the openssl command is not installed: the independent check is skipped)"
fi
echo
echo "Token:   $(ls "$store/tokens/Personal" | tr '\n' ' ')"
echo
echo "Trace ($ZUDP11PATH/zudP11.log):"
sed 's/^/  | /' "$ZUDP11PATH/zudP11.log"

# The same token through zudVP11, with SoftHSM2 next to zudP11 when it is
# installed: the slots of both modules in one list.
echo
echo "zudVP11 (zudVirtualP11.cfg):"
zudp11=$(cd "$build/lib" && pwd)/libzudP11.so
softhsm=/usr/lib/softhsm/libsofthsm2.so
printf 'P11ID=zud,P11DLL=%s\n' "$zudp11" > "$store/zudVirtualP11.cfg"
if [ -e "$softhsm" ] && command -v softhsm2-util >/dev/null; then
  mkdir -p "$store/softhsm"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$(cd "$store/softhsm" && pwd)" > "$store/softhsm2.conf"
  export SOFTHSM2_CONF=$ZUDP11PATH/softhsm2.conf
  softhsm2-util --init-token --free --label Demo --pin 1234 --so-pin 5678 >/dev/null
  printf 'P11ID=softhsm,P11DLL=%s\n' "$softhsm" >> "$store/zudVirtualP11.cfg"
fi
sed 's/^/  | /' "$store/zudVirtualP11.cfg"
"$build/bin/zudDemo" "$build/lib/libzudVP11.so" 1234
echo
echo "WexlGetP11Properties -dll libzudP11.so:"
"$build/bin/WexlGetP11Properties" -dll "$zudp11" -outfile "$store/properties.txt"
echo "  $(cat "$store/properties.txt")"
