#!/usr/bin/env bash
# Makes a sample store under BUILD_DIR/demo-store and runs the demo client on
# the built module with ZUDP11PATH pointing there.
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
"$build/bin/zudDemo" "$build/lib/libzudP11.so"
echo
echo "Trace ($ZUDP11PATH/zudP11.log):"
sed 's/^/  | /' "$ZUDP11PATH/zudP11.log"
