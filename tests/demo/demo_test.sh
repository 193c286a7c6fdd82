#!/usr/bin/env bash
# Runs the demo scripts `make demo` runs, on the built tree, and checks what
# they print: both succeed, together in fewer than 100 lines, and nothing of
# a module's trace or a heap address reaches the screen.
# Usage: demo_test.sh SOURCE_DIR BUILD_DIR [SANITIZED]
set -uo pipefail
source=$1 build=$2 sanitized=${3:-OFF}
for tool in pkcs11-tool openssl; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# The demo's clients are not instrumented: a sanitizer build of the modules
# needs its runtime loaded first.
demo_env=()
if [ "$sanitized" = ON ]; then
  demo_env=("LD_PRELOAD=$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
            ASAN_OPTIONS=detect_leaks=0)
fi
env "${demo_env[@]}" "$source/tools/demo/run-demo.sh" "$build" > "$out" 2>&1 || { cat "$out"; echo "FAILED: the demo"; exit 1; }
"$source/tools/runtests/run-demo.sh" "$build" >> "$out" 2>&1 || { cat "$out"; echo "FAILED: the runtests demo"; exit 1; }
cat "$out"
lines=$(wc -l < "$out")
echo "the demos printed $lines lines"
[ "$lines" -lt 100 ] || { echo "FAILED: the demos print $lines lines, 100 or more"; exit 1; }
if grep -En '0x[0-9a-fA-F]{8,}|\(nil\)|C_[A-Za-z]+: |BIO_|fails' "$out"; then
  echo "FAILED: a trace line, a heap address or an error text reached the screen"
  exit 1
fi
