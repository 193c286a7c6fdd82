#!/usr/bin/env bash
# Makes a sample store under BUILD_DIR/demo-store (one empty token,
# "Personal") and runs the demo client on the built module with ZUDP11PATH
# pointing there. The demo logs in with the PIN 1234, which the first login
# sets by creating the token's "tokauth" file.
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
"$build/bin/zudDemo" "$build/lib/libzudP11.so" 1234
echo
echo "Token:   $(ls "$store/tokens/Personal" | tr '\n' ' ')"
echo
echo "Trace ($ZUDP11PATH/zudP11.log):"
sed 's/^/  | /' "$ZUDP11PATH/zudP11.log"
