#!/usr/bin/env bash
# The whole system at work in one run: lays out a fresh store under
# BUILD_DIR/runtests-store (one empty zudP11 token "Personal", whose first
# login sets the PIN "quendral", reached through zudVP11), writes the
# driver's data files, runs runtests and shows what the run did. Ends with a
# non-zero code when the run or a check went wrong.
set -euo pipefail
# The data is made, and the signatures checked, with the openssl command.
command -v openssl >/dev/null || { echo "runtests demo: the openssl command is not installed"; exit 77; }
build=${1:-build}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=$(sed -n 's/^ZUD_RUNTESTS_DATA_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
store="$build/runtests-store"

rm -rf "$store" "$data"
mkdir -p "$store/tokens/Personal" "$data"
printf 'TOKID=Personal,TOKPATH=%s\n' "$store/tokens/Personal" > "$store/zudP11.cfg"
printf 'P11ID=zud,P11DLL=%s\n' "$build/lib/libzudP11.so" > "$store/zudVirtualP11.cfg"
export ZUDP11PATH=$store

section() { printf '\n== %s\n' "$*"; }
indent() { sed 's/^/  | /'; }

printf '\n=== The store tools at work: runtests, its companions, the store library, zudVP11 and zudP11\n'

section "The store ($store): an empty token, zudVP11 over zudP11"
indent < "$store/zudP11.cfg"
indent < "$store/zudVirtualP11.cfg"

section "The driver's data ($data), made with the openssl command"
"$here/make-data.sh" "$data"
(cd "$data" && ls -l rulo_ca_2.26082002.p12 0032-1024.p12 cacert22072002.der data | awk '{print $5, $9}' | indent)

section "runtests (it prints nothing; its log is $data/runtests.log)"
status=0
"$build/bin/runtests" || status=$?
echo "  runtests ended with exit code $status"
[ "$status" -eq 0 ] || { echo "  the run did not complete"; exit 1; }

section "Each tool's command line and exit code (from runtests.log; data paths without $data/)"
awk -v dir="$data" -v bin="$build/bin/" '
  /^run: / { cmd = substr($0, 6); gsub(dir "/", "", cmd); gsub(dir, ".", cmd); gsub(bin, "", cmd); next }
  /^end: / { printf "  %-12s %s\n", substr($0, 6), cmd }' "$data/runtests.log" | sed 's/^  exit code /  exit /'
echo "  (exit 31 of WexlExportP12: the second CA has no key in the token to export; exit 3: a verification"
echo "   given a file of another form, see below; exit 1: the signing run without a signer, a bad command line)"

section "Token list (tokenlist)"
indent < "$data/tokenlist"

section "Certificate lists (keyidlist and the lists it names, as the last listing wrote them)"
indent < "$data/keyidlist"
sed -n 's/.*FILEPATH=\([^;,]*\).*/\1/p' "$data/keyidlist" | while read -r list; do
  echo "  $(basename "$list"):"
  indent < "$list"
done

section "The printable certificate (view.txt, the last certificate viewed)"
indent < "$data/view.txt"

section "The exported PKCS#12 (exported.p12, password quendral) read back by openssl pkcs12"
openssl pkcs12 -in "$data/exported.p12" -passin pass:quendral -nokeys 2>/dev/null | grep -E '^(subject|issuer)=' | indent
openssl pkcs12 -in "$data/exported.p12" -passin pass:quendral -nocerts -nodes 2>/dev/null \
  | openssl pkey -noout -text 2>/dev/null | head -1 | indent

section "Every verification ended as it should"
# Also checked, without a line each: every other run ended with 0, but for
# the export of the key-less second CA and the signing run without a signer.
awk -v keyless=31 '
  function form(cmd, option) {
    if (cmd ~ option " DER") return "DER"
    if (cmd ~ option " PEM") return "PEM"
    return "S/MIME"
  }
  /^run: / {
    cmd = substr($0, 6)
    verifying = cmd ~ /WexlSignSmime.* -verify /
    if (cmd ~ /WexlSignSmime.* -sign / && cmd ~ / -out /) signed = form(cmd, "-outform")
    if (verifying) read = form(cmd, "-inform")
    next
  }
  /^end: / {
    code = substr($0, 6)
    if (verifying) {
      ++verifications
      expected = read == signed ? "exit code 0" : "exit code 3"
      why = read == signed ? "verified" : "meant to fail: cannot read the input"
      verdict = code == expected ? "as it should" : "WRONG, expected " expected
      printf "  %-7s signature read as %-7s %-12s (%s) %s\n", signed, read ":", code, why, verdict
    } else if (cmd ~ /WexlExportP12/ && code == "exit code " keyless) {
      expected = code
      ++keylessExports
    } else {
      expected = cmd ~ /WexlSignSmime.* -signer$/ ? "exit code 1" : "exit code 0"
      if (code != expected) printf "  WRONG: %s ended with %s\n", cmd, code
    }
    if (code != expected) bad++
  }
  END {
    if (verifications == 0 || keylessExports != 1) { print "  WRONG: the run did not sign and export as it should"; bad++ }
    exit bad > 0
  }' "$data/runtests.log"

section "The last signature (data.p7) checked by openssl smime -verify with the data's CA"
# The CA's own certificate signs too (its key is in the token), though its
# key usage is certificate signing only: any purpose is allowed.
openssl smime -verify -in "$data/data.p7" -purpose any -CAfile "$data/pki/ca.pem" -out "$data/verified" 2>&1 | indent
cmp -s "$data/verified" "$data/data" && echo "  the content openssl took out of data.p7 is the data file" \
  || { echo "  the content differs from the data file"; exit 1; }

section "The token after the run: WexlGetKeyIdListTok finds no certificate"
"$build/bin/WexlGetKeyIdListTok" -tokid Personal -tokpin quendral -indexfile "$store/after" -path "$store"
if [ -s "$store/after" ]; then
  indent < "$store/after"
  exit 1
fi
echo "  (no list: every certificate was deleted; token files: $(ls "$store/tokens/Personal" | tr '\n' ' '))"
