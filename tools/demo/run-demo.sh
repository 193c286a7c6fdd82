#!/usr/bin/env bash
# The token at work as a user meets it: makes a sample store under
# BUILD_DIR/demo-store (one empty token, "Personal") and drives the built
# modules with the commands a user types (OpenSC's pkcs11-tool, openssl,
# WexlGetP11Properties). Each step prints what it proved and its command;
# the commands' output and the modules' traces go to files named at the end.
# Ends with a non-zero code when a step fails.
set -euo pipefail
build=${1:-build}
for tool in pkcs11-tool openssl; do
  command -v "$tool" >/dev/null || { echo "demo: $tool is not installed (Debian packages opensc, openssl)"; exit 1; }
done
build=$(cd "$build" && pwd)
# The build directory as the user named it from the source tree.
case $build in
  "$PWD"/*) shown_build=\$PWD/${build#"$PWD"/} ;;
  *) shown_build=$build ;;
esac
store=$build/demo-store
rm -rf "$store"
mkdir -p "$store/tokens/Personal"
cd "$store"

# What the commands below expect, as a user would set it in the source tree.
export ZUDP11PATH=$store M=$build/lib/libzudP11.so VM=$build/lib/libzudVP11.so PATH=$build/bin:$PATH
log=$store/commands.log
: > "$log"

steps=0
# run COMMAND: runs the command line as a user types it (through bash, with
# the variables above), keeps its output in the log and each module's trace
# of it in a trace file; stops the demo with the output's tail when it fails.
run() {
  command_line=$1
  printf '\n$ %s\n' "$command_line" >> "$log"
  rm -f zudP11.log zudVirtualP11.log
  if ! bash -c "$command_line" > output 2>&1; then
    cat output >> "$log"
    printf '\nFAILED: %s\n' "$command_line"
    tail -5 output | sed 's/^/  | /'
    exit 1
  fi
  cat output >> "$log"
  local trace
  for trace in zudP11 zudVirtualP11; do
    [ -f "$trace.log" ] || continue
    printf '\n=== $ %s\n' "$command_line" >> "$trace.trace"
    cat "$trace.log" >> "$trace.trace"
  done
}
# proved TEXT: the line of the step just run: what it proved, then its command.
proved() {
  steps=$((steps + 1))
  printf '%2d. %s\n      $ %s\n' "$steps" "$1" "$command_line"
}
fail() { printf 'FAILED: %s\n' "$1"; exit 1; }

printf 'TOKID=Personal,TOKPATH=%s\n' "$store/tokens/Personal" > zudP11.cfg
echo "zudP11 demo: one empty token, \"Personal\", in $shown_build/demo-store. To type the commands yourself:"
echo "  export ZUDP11PATH=$shown_build/demo-store M=$shown_build/lib/libzudP11.so \\"
echo "         VM=$shown_build/lib/libzudVP11.so PATH=$shown_build/bin:\$PATH; cd \$ZUDP11PATH"
echo "  (zudP11.cfg there: TOKID=Personal,TOKPATH=\$ZUDP11PATH/tokens/Personal)"
echo

run 'pkcs11-tool --module $M --list-slots'
grep -q 'token label *: Personal' output || fail "the token Personal is not listed"
proved "the module loads and shows the directory as the token \"Personal\" in a slot"

run 'pkcs11-tool --module $M --login --pin 1234 --list-objects'
[ -f tokens/Personal/tokauth ] || fail "the first login wrote no tokauth"
proved "the first login set the PIN 1234 (the token now holds its \"tokauth\" file)"

run 'openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=Demo User" -keyout user.key -out user.pem'
proved "OpenSSL made a key and a certificate for CN=Demo User (user.key, user.pem)"

run 'pkcs11-tool --module $M --login --pin 1234 --write-object user.pem --type cert --id de01 --label "Demo User"'
proved "the token stored the certificate"

run 'pkcs11-tool --module $M --login --pin 1234 --write-object user.key --type privkey --id de01 --label "Demo User"'
for key in tokens/Personal/*.key; do grep -q ENCRYPTED "$key" || fail "$key is not encrypted"; done
proved "the token stored the private key, encrypted under the PIN"

run 'openssl x509 -in user.pem -noout -pubkey -out user.pub && pkcs11-tool --module $M --login --pin 1234 --write-object user.pub --type pubkey --id de01 --label "Demo User"'
proved "the token stored the public key, taken from the certificate"

run 'pkcs11-tool --module $M --login --pin 1234 --list-objects'
[ "$(grep -c 'label: *Demo User$' output)" = 3 ] || fail "the three \"Demo User\" objects are not listed once each"
proved "the token lists the certificate and its key pair, each once"

run 'pkcs11-tool --module $M --login --pin 1234 --keypairgen --key-type rsa:2048 --id 02 --label demo'
proved "the token generated an RSA 2048 key pair, id 02"

run 'printf "Signed by the zudP11 demo" > message && pkcs11-tool --module $M --hash -m SHA-1 -i message -o message.sha1'
proved "the token computed the SHA-1 digest of a message"

run 'openssl dgst -sha1 -binary message | cmp - message.sha1'
proved "OpenSSL computes the same digest"

run 'pkcs11-tool --module $M --login --pin 1234 --sign -m RSA-PKCS --id 02 -i message.sha1 -o message.sig'
proved "the new private key signed the digest (PKCS #1 v1.5)"

run 'pkcs11-tool --module $M --login --pin 1234 --read-object --type pubkey --id 02 -o public.der'
proved "the token gave out the new public key"

run 'openssl pkeyutl -verify -pubin -keyform DER -inkey public.der -pkeyopt digest:sha1 -in message.sha1 -sigfile message.sig'
proved "OpenSSL verified the signature with that public key"

# zudVP11 over zudP11, with SoftHSM2 next to it when it is installed: the
# slots of both modules in one list.
run 'echo "P11ID=zud,P11DLL=$M" > zudVirtualP11.cfg'
modules=zudP11
softhsm=/usr/lib/softhsm/libsofthsm2.so
if [ -e "$softhsm" ] && command -v softhsm2-util >/dev/null; then
  mkdir softhsm
  printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$store/softhsm" > softhsm2.conf
  export SOFTHSM2_CONF=$store/softhsm2.conf
  softhsm2-util --init-token --free --label Demo --pin 1234 --so-pin 5678 >> "$log" 2>&1
  run 'echo "P11ID=zud,P11DLL=$M" > zudVirtualP11.cfg && echo "P11ID=softhsm,P11DLL=/usr/lib/softhsm/libsofthsm2.so" >> zudVirtualP11.cfg'
  modules="zudP11 and SoftHSM2"
fi
proved "zudVirtualP11.cfg names the modules zudVP11 loads: $modules${SOFTHSM2_CONF:+ (its token \"Demo\" made by softhsm2-util)}"

run 'pkcs11-tool --module $VM --list-slots'
labels=$(sed -n 's/^ *token label *: //p' output | paste -sd, - | sed 's/,/, /g')
proved "zudVP11 shows the slots of $modules in one list: $labels"

run 'pkcs11-tool --module $VM --login --pin 1234 --list-objects'
[ "$(grep -c 'label: *Demo User$' output)" = 3 ] || fail "through zudVP11, \"Demo User\" is not listed once each"
proved "through zudVP11 the first slot is the same token, the same objects each once"

run 'WexlGetP11Properties -dll $M -outfile properties.txt'
proved "WexlGetP11Properties wrote the module's maker and version: $(tr -s ' ' < properties.txt)"

rm -f output
echo
echo "All $steps steps passed. In $shown_build/demo-store:"
echo "  commands.log: the commands' output"
echo "  zudP11.trace, zudVirtualP11.trace: the modules' traces, command by command"
echo "  tokens/Personal: the token's files, $(ls tokens/Personal | tr '\n' ' ')"
