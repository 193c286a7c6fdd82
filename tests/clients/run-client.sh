#!/usr/bin/env bash
# run-client.sh SANITIZED COMMAND...: runs a real Cryptoki client against the
# built module. In a sanitizer build the module needs the ASan runtime loaded
# first into the (uninstrumented) client; leaks of the client are not ours.
set -euo pipefail
sanitized=$1
shift
if [ "$sanitized" = "ON" ]; then
  export LD_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
  export ASAN_OPTIONS=detect_leaks=0
fi
exec "$@"
