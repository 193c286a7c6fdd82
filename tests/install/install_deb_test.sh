#!/usr/bin/env bash
# `cpack -G DEB` on the built tree makes a Debian package that declares
# OpenSSL's library among its run-time dependencies and nothing of the build,
# whose files, unpacked into a throw-away root, lie under /usr where
# `cmake --install` puts them, with the manual pages readable by man, and on
# which lintian finds no error.
# Usage: install_deb_test.sh BUILD_DIR FILE_LIST [SANITIZED]
set -uo pipefail
build=$1 list=$2 sanitized=${3:-OFF}
. "$(dirname "$0")/common.sh"
# What is installed is read by others, whatever umask ctest was started with.
umask 022
need cpack dpkg-deb dpkg dpkg-shlibdeps

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" 2>&1) || fail "cpack: $out"
debs=("$work"/package/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package: $out"

depends=$(dpkg-deb -f "${debs[0]}" Depends) || fail "no control fields"
echo "Depends: $depends"
grep -Eq '(^|, )libssl3(t64)? ' <<<"$depends" || fail "OpenSSL's library is not a dependency"
grep -Eq -- '-dev\b|cmake|gtest|googletest|benchmark' <<<"$depends" && fail "a build dependency is declared"

dpkg -x "${debs[0]}" "$work/root" || fail "dpkg -x"
[ "$(ls -A "$work/root")" = usr ] || fail "the package installs outside /usr: $(ls -A "$work/root")"
check_tree "$work/root/usr" /usr "$list"
echo "the package holds every file in its place"

# Every page is gzip data that man formats without a complaint.
for page in "$work"/root/usr/share/man/man[15]/*.gz; do
  gzip -t "$page" || fail "$page is not gzip data"
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot read $page"
    [ -z "$warnings" ] || fail "man warns about $page: $warnings"
  fi
done
echo "the manual pages read well"

# Debian's own checks: any error fails; warnings are printed for the record.
[ "$sanitized" = ON ] && skip "lintian: a sanitizer build's package is not the one shipped"
command -v lintian >/dev/null || skip "lintian is not installed (the other checks passed)"
report=$(lintian --allow-root "${debs[0]}" 2>&1)
echo "$report"
if grep -q '^E: ' <<<"$report"; then fail "lintian reports errors"; fi
echo "lintian reports no error"
