#!/usr/bin/env bash
# `cmake --install` into a temporary prefix puts every file where a packager
# expects it. A program built against the installed store library through its
# pkg-config file, and an installed tool, list the tokens through the
# library's default module. p11-kit finds the installed zudP11 through its
# module file alone: with the file linked into a temporary user configuration
# and no module path given anywhere, `p11-kit list-modules` shows the module
# with its manufacturer, and GnuTLS's p11tool lists a configured token and its
# certificate. Without ZUDP11PATH the module finds ~/.config/zudP11; with
# neither it is left out.
# p11-kit reads no user configuration for root: as root, the clients run as
# the unprivileged user 65534.
# Usage: install_prefix_test.sh BUILD_DIR FILE_LIST SANITIZED
set -uo pipefail
build=$1 list=$2 sanitized=$3
. "$(dirname "$0")/common.sh"
# What is installed is read by others, whatever umask ctest was started with.
umask 022
need cmake p11-kit p11tool pkcs11-tool openssl
if [ "$(id -u)" = 0 ]; then
  need setpriv
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
else
  as_user() { "$@"; }
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
prefix=$work/prefix
out=$(cmake --install "$build" --prefix "$prefix" 2>&1) || fail "cmake --install: $out"
check_tree "$prefix" "$prefix" "$list"
module=$(sed -n 's/^module: //p' "$prefix"/*/p11-kit/modules/zudP11.module)

mkdir -p "$work/config/tokens/installed" "$work/home/.config/pkcs11/modules"
printf 'TOKID=Installed,TOKPATH=%s\n' "$work/config/tokens/installed" > "$work/config/zudP11.cfg"
ZUDP11PATH=$work/config make_token "$module" "$work/config/tokens/installed" "Installed cert"

# The store library's default module is the installed zudVP11, over zudP11.
printf 'P11ID=zud,P11DLL=%s\n' "$module" > "$work/config/zudVirtualP11.cfg"
pc=$(grep 'pkgconfig/kestrune\.pc$' "$list")
if [ -n "$pc" ]; then
  need cc pkg-config
  export PKG_CONFIG_PATH=$prefix/$(dirname "$pc")
  libdir=$(pkg-config --variable=libdir kestrune)
  [ "$libdir" = "$(dirname "$PKG_CONFIG_PATH")" ] || fail "kestrune.pc names another library directory: $libdir"
  # shellcheck disable=SC2046
  out=$(cc -std=c99 -Wall -Werror -o "$work/kestrune_client" "$(dirname "$0")/kestrune_client.c" \
        $(pkg-config --cflags --libs kestrune) -Wl,-rpath,"$libdir" 2>&1) ||
    fail "building against the installed library: $out"
  out=$(ZUDP11PATH=$work/config client "$work/kestrune_client" 2>&1) || fail "the installed library: $out"
  [ "$out" = Installed ] || fail "the installed library lists other tokens: $out"
fi
# An installed tool finds the installed library beside its own directory.
tool=$(grep 'WexlGetTokenNameList$' "$list")
if [ -n "$tool" ]; then
  out=$(ldd "$prefix/$tool") || fail "ldd $tool: $out"
  grep -q "libKestrune.so.* => $prefix/" <<<"$out" || fail "the installed tool does not load the installed library: $out"
  out=$(ZUDP11PATH=$work/config client "$prefix/$tool" -outfile "$work/tokens.txt" 2>&1) ||
    fail "the installed $tool: $out"
  grep -q '^TokenLabel=Installed,' "$work/tokens.txt" || fail "the installed tool lists: $(cat "$work/tokens.txt")"
fi

# The user's registration is the installed module file itself. Only the user
# configuration is read, so the system's other modules stay out of the test.
ln -s "$prefix"/*/p11-kit/modules/zudP11.module "$work/home/.config/pkcs11/modules/zudP11.module"
printf 'user-config: only\n' > "$work/home/.config/pkcs11/pkcs11.conf"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$work/home" "$work/config"
user_env=(env -i "PATH=$PATH" "HOME=$work/home" "${client_env[@]}")
registered() { as_user "${user_env[@]}" "ZUDP11PATH=$work/config" "$@" 2>&1; }

out=$(registered p11-kit list-modules) || fail "p11-kit list-modules: $out"
grep -qx "zudP11: $module" <<<"$out" || fail "p11-kit does not list the installed module: $out"
grep -q 'library-manufacturer: Dorvane S.p.A.' <<<"$out" || fail "manufacturer missing: $out"
grep -q 'token: Installed' <<<"$out" || fail "token missing: $out"

out=$(registered p11tool --list-tokens) || fail "p11tool --list-tokens: $out"
grep -q 'URL: pkcs11:.*manufacturer=Dorvane%20S.p.A;.*token=Installed$' <<<"$out" || fail "token not listed: $out"
grep -q "Module: $module" <<<"$out" || fail "the token does not come from the installed module: $out"

out=$(registered p11tool --list-all-certs) || fail "p11tool --list-all-certs: $out"
grep -q 'URL: pkcs11:.*token=Installed;id=%01;object=Installed%20cert;type=cert' <<<"$out" ||
  fail "certificate not listed: $out"
grep -q 'Label: Installed cert' <<<"$out" || fail "certificate label missing: $out"

# Without its configuration the module refuses to start, and p11-kit goes on
# without it.
out=$(as_user "${user_env[@]}" p11-kit list-modules 2>&1) || fail "p11-kit without ZUDP11PATH: $out"
grep -q zudP11 <<<"$out" && fail "listed without ZUDP11PATH: $out"

# The user's own configuration directory needs no environment: a program
# started from a desktop menu finds the tokens too.
mkdir -p "$work/home/.config/zudP11"
cp "$work/config/zudP11.cfg" "$work/home/.config/zudP11/"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$work/home/.config/zudP11"
out=$(as_user "${user_env[@]}" p11-kit list-modules 2>&1) || fail "p11-kit with ~/.config/zudP11: $out"
grep -q 'token: Installed' <<<"$out" || fail "token missing with ~/.config/zudP11: $out"
echo "the installed module is found through p11-kit"
