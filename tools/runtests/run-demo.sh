#!/usr/bin/env bash
# The whole system at work in one run: lays out a fresh store under
# BUILD_DIR/runtests-store (one empty zudP11 token "Personal", whose first
# login sets the PIN "quendral", reached through zudVP11), writes the
# driver's data files, runs runtests and prints a short account of what the run
# proved: one line per tool, with a command line of it for the installed ones.
# The details (every command line, the lists, the exported and signed files
# read back by openssl) go to BUILD_DIR/runtests-data/runtests-demo.log. Ends
# with a non-zero code when the run or a check went wrong.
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
report=$data/runtests-demo.log
# The account goes to the screen (descriptor 3), the details to the report.
exec 3>&1 > "$report"
say() { echo "$*" >&3; }
# What went wrong, on the screen too.
wrong() { say "  $*"; echo "  $*"; exit 1; }
trap 'say "  the demo stopped at line $LINENO of $0; see $report"' ERR

say
say "The store tools at work: runtests (the test driver, not installed) runs them and four companion"
say "programs of its own, through the store library and zudVP11, on a fresh zudP11 token \"Personal\"."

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
[ "$status" -eq 0 ] || wrong "runtests ended with exit code $status: the run did not complete (see $data/runtests.log)"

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
      if (read != signed) ++meantToFail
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
    printf "%d verifications, %d of them meant to fail\n", verifications, meantToFail > "/dev/stderr"
    exit bad > 0
  }' "$data/runtests.log" 2> "$store/verifications" || wrong "a tool run ended otherwise than it should (see $report)"

section "The last signature (data.p7) checked by openssl smime -verify with the data's CA"
# The CA's own certificate signs too (its key is in the token), though its
# key usage is certificate signing only: any purpose is allowed.
openssl smime -verify -in "$data/data.p7" -purpose any -CAfile "$data/pki/ca.pem" -out "$data/verified" 2>&1 | indent
cmp -s "$data/verified" "$data/data" && echo "  the content openssl took out of data.p7 is the data file" \
  || wrong "the content openssl took out of data.p7 differs from the data file"

section "The token after the run: WexlGetKeyIdListTok finds no certificate"
"$build/bin/WexlGetKeyIdListTok" -tokid Personal -tokpin quendral -indexfile "$store/after" -path "$store"
if [ -s "$store/after" ]; then
  indent < "$store/after"
  wrong "certificates remain in the token after the run (see $report)"
fi
echo "  (no list: every certificate was deleted; token files: $(ls "$store/tokens/Personal" | tr '\n' ' '))"

# The account: what each program proved, with a command line of each
# installed tool as a user types it (the companions belong to the driver).
say
awk -v dir="$data" -v bin="$build/bin/" '
  BEGIN {
    what["WexlGetTokenNameList"] = "listed the tokens"
    what["WexlImportP12"] = "imported the keys and certificates of PKCS#12 files"
    what["WexlImportCertificateTok"] = "imported a CA certificate"
    what["WexlGetKeyIdListTok"] = "listed the certificates, of users and of CAs"
    what["WexlCertificateIsTrusted"] = "found the issuer of each certificate in the token"
    what["WexlViewCertificate"] = "wrote certificates in printable form"
    what["WexlExportP12"] = "exported keys with their chain (exit 31: a CA without its key)"
    what["WexlSignSmime"] = "signed with keys of the token and verified, DER, PEM and S/MIME"
    what["WexlGetP7Properties"] = "read the properties of the signatures"
    what["WexlDeleteCertificate"] = "deleted every certificate"
    split("WexlImportCertificateTok WexlCertificateIsTrusted WexlSignSmime WexlGetP7Properties", c, " ")
    for (i in c) companion[c[i]] = 1
  }
  /^run: / {
    cmd = substr($0, 6); gsub(dir "/", "", cmd); gsub(dir, ".", cmd); gsub(bin, "", cmd)
    split(cmd, word, " "); tool = word[1]
    if (!(tool in runs)) { order[++tools] = tool; first[tool] = cmd }
    ++runs[tool]
  }
  END {
    for (i = 1; i <= tools; ++i) {
      tool = order[i]
      printf "  %-25s %2d run%s: %s\n", tool ((tool in companion) ? "*" : ""), runs[tool], (runs[tool] > 1 ? "s" : " "),
             what[tool] ? what[tool] : "ran"
      if (!(tool in companion)) printf "      $ %s\n", first[tool]
    }
    print "  (* a companion program of the driver; the PINs and passwords are shown as ****)"
  }' "$data/runtests.log" >&3
say "  every run ended with the exit code it should: $(cat "$store/verifications")"
say "  openssl pkcs12 read the exported PKCS#12 back: its certificates and its private key"
say "  openssl smime -verify checked the last signature with the data's CA, and took out the same content"
say "  after the run WexlGetKeyIdListTok finds no certificate in the token"
say
say "Details: $report; the driver's own log: $data/runtests.log"
