#!/usr/bin/env bash
# OpenSC's pkcs11-tool and the RSA mechanisms of the module, loaded directly
# or through zudVP11: PSS over a hash and SHA-256 hash-and-sign PSS,
# verified by OpenSSL and in the token; OAEP decryption of what OpenSSL
# encrypted, with SHA-1 and SHA-256; SHA-256 digests; random numbers; and
# pkcs11-tool's own test (-t) without an error.
# Usage: pkcs11_tool_rsa_test.sh LIBZUDP11 [LIBZUDVP11]
set -uo pipefail
zudp11=$1
vp11=${2:-}
command -v pkcs11-tool >/dev/null || { echo "pkcs11-tool is not installed"; exit 77; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir "$home/t"
printf 'TOKID=Modern,TOKPATH=%s\n' "$home/t" > "$home/zudP11.cfg"
export ZUDP11PATH=$home
module=$zudp11
if [ -n "$vp11" ]; then
  printf 'P11ID=zud,P11DLL=%s\n' "$zudp11" > "$home/zudVirtualP11.cfg"
  module=$vp11
fi
tool() { pkcs11-tool --module "$module" --token-label Modern "$@" 2>&1; }
user() { tool --login --pin 1234 "$@"; }
fail() { echo "FAILED: $*"; exit 1; }
ossl() { env -u LD_PRELOAD openssl "$@" 2>&1; }
cd "$home" || exit 1

out=$(user --keypairgen --key-type rsa:2048 --id 01 --label modern) || fail "--keypairgen: $out"
out=$(user --read-object --type pubkey --id 01 -o public.der) || fail "--read-object: $out"
out=$(ossl pkey -pubin -inform DER -in public.der -out public.pem) || fail "public key: $out"
printf 'a message to sign' > message
ossl dgst -sha256 -binary -out hash message >/dev/null || fail "no hash"

out=$(user --sign -m RSA-PKCS-PSS --hash-algorithm SHA256 --mgf MGF1-SHA256 --salt-len 32 --id 01 \
      -i hash -o pss.sig) || fail "--sign -m RSA-PKCS-PSS: $out"
out=$(ossl pkeyutl -verify -pubin -inkey public.pem -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:32 \
      -pkeyopt digest:sha256 -pkeyopt rsa_mgf1_md:sha256 -in hash -sigfile pss.sig) ||
  fail "OpenSSL refuses the PSS signature: $out"

out=$(user --sign -m SHA256-RSA-PKCS-PSS --id 01 -i message -o sha256pss.sig) ||
  fail "--sign -m SHA256-RSA-PKCS-PSS: $out"
out=$(ossl dgst -sha256 -verify public.pem -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:auto \
      -signature sha256pss.sig message) || fail "OpenSSL refuses the SHA256-RSA-PKCS-PSS signature: $out"
out=$(user --verify -m SHA256-RSA-PKCS-PSS --id 01 -i message --signature-file sha256pss.sig) ||
  fail "--verify -m SHA256-RSA-PKCS-PSS: $out"
grep -q 'Signature is valid' <<<"$out" || fail "the token does not verify its signature: $out"

printf 'a secret for the token' > secret
for hash in SHA-1 SHA256; do
  ossl_md=$(tr -d '-' <<<"$hash" | tr '[:upper:]' '[:lower:]')
  mgf=MGF1-$(tr -d '-' <<<"$hash")
  out=$(ossl pkeyutl -encrypt -pubin -inkey public.pem -pkeyopt rsa_padding_mode:oaep \
        -pkeyopt "rsa_oaep_md:$ossl_md" -pkeyopt "rsa_mgf1_md:$ossl_md" -in secret -out oaep.enc) ||
    fail "OpenSSL could not encrypt with OAEP $hash: $out"
  out=$(user --decrypt -m RSA-PKCS-OAEP --hash-algorithm "$hash" --mgf "$mgf" --id 01 -i oaep.enc -o oaep.dec) ||
    fail "--decrypt -m RSA-PKCS-OAEP $hash: $out"
  cmp -s secret oaep.dec || fail "the OAEP $hash message decrypted in the token differs"
done
! grep -q 'a secret for the token' zudP11.log || fail "the decrypted message is in the log"

out=$(tool --hash -m SHA256 -i message -o token.hash) || fail "--hash -m SHA256: $out"
cmp -s hash token.hash || fail "the SHA-256 digest differs from OpenSSL's"
out=$(tool --generate-random 64 -o random) || fail "--generate-random: $out"
[ "$(wc -c < random)" = 64 ] || fail "not 64 random bytes"

out=$(user -t) || fail "-t: $out"
grep -q 'ERR:' <<<"$out" && fail "-t reports an error: $out"
echo "pkcs11-tool uses the RSA mechanisms of the module${vp11:+ through zudVP11}"
