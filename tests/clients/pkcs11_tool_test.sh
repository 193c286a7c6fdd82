#!/usr/bin/env bash
# OpenSC's pkcs11-tool against the module: it loads it and reads its information.
set -euo pipefail
module=$1
command -v pkcs11-tool >/dev/null || { echo "pkcs11-tool is not installed"; exit 77; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export ZUDP11PATH=$home

# The tool lists the slots after the information; until the module offers
# slots that part fails, so only the information is checked here.
out=$(pkcs11-tool --module "$module" --show-info 2>&1 || true)
echo "$out"
grep -q '^Cryptoki version 2\.0$' <<<"$out"
grep -q '^Manufacturer *Dorvane S\.p\.A\.$' <<<"$out"
grep -q '^Library *Cryptoki on Korvalithane Store (ver 2\.0)$' <<<"$out"
grep -q 'Running C_GetInfo' "$home/zudP11.log"
