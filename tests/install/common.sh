# Shared by the installation tests: skipping, the file list check, running a
# Cryptoki client (with the sanitizer runtime when the modules carry it), and
# a token holding one certificate.

skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }
need() {
  local tool
  for tool in "$@"; do command -v "$tool" >/dev/null || skip "$tool is not installed"; done
}

# check_tree DIR PREFIX LIST: DIR, the prefix PREFIX as it lies on disk, holds
# exactly the files of LIST (paths relative to the prefix), and the p11-kit
# module file names the installed zudP11 by its path under PREFIX.
check_tree() {
  local dir=$1 prefix=$2 list=$3 expected actual module_line module
  expected=$(sort -u "$list")
  actual=$(cd "$dir" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
  [ "$expected" = "$actual" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$expected") <(echo "$actual"))"
  module_line=$(grep '^module:' "$dir"/*/p11-kit/modules/zudP11.module) || fail "no module: line"
  module=${module_line#module: }
  case $module in
    "$prefix"/*/pkcs11/libzudP11.so) ;;
    *) fail "the module file names $module, not the zudP11 under $prefix" ;;
  esac
  [ -f "$dir/${module#"$prefix"/}" ] || fail "the module file names $module, which is not installed"
}

# client COMMAND...: a real client loading our modules; a sanitizer build of
# them needs its runtime loaded first into the uninstrumented program
# (client_env holds what that takes, for commands run under env -i).
client_env=()
if [ "${sanitized:-OFF}" = ON ]; then
  client_env=("LD_PRELOAD=$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
              ASAN_OPTIONS=detect_leaks=0)
fi
client() { env "${client_env[@]}" "$@"; }

# make_token MODULE TOKEN_DIR LABEL: through the module with pkcs11-tool, a
# first login (PIN 1234) and a self-signed certificate labelled LABEL, id 01.
# ZUDP11PATH must name the configuration that lists TOKEN_DIR.
make_token() {
  local module=$1 token=$2 label=$3 out
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$token.key.pem" -subj "/CN=$label" -days 30 \
    -outform DER -out "$token.cert.der" 2>/dev/null || fail "openssl could not make a certificate"
  out=$(client pkcs11-tool --module "$module" --login --pin 1234 --show-info 2>&1) || fail "first login: $out"
  out=$(client pkcs11-tool --module "$module" --write-object "$token.cert.der" --type cert --label "$label" \
        --id 01 2>&1) || fail "--write-object: $out"
}
