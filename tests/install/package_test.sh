#!/usr/bin/env bash
# cpack -G DEB of BUILD_DIR: the driver's, the run-time library's and the
# development package, each with its files, and the dependencies between
# them. Usage: package_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb() { find "$work" -maxdepth 1 -name "$1_*.deb" -print -quit; }
driver=$(deb orva-updater) library=$(deb liborvasdk1) dev=$(deb liborvasdk-dev)
[ -n "$driver" ] && [ -n "$library" ] && [ -n "$dev" ] || fail "packages: $(ls "$work")"

has() {  # PACKAGE PATTERN...: every pattern names a file of the package
  local listing
  listing=$(dpkg-deb -c "$1" | awk '{print $6}')
  shift
  for pattern in "$@"; do grep -qE "$pattern" <<<"$listing" || fail "no $pattern in the package"; done
}
has "$driver" '^\./usr/sbin/updater$' '^\./usr/bin/orva-sim$' 'man8/updater\.8\.gz$' 'man1/orva-sim\.1\.gz$'
has "$library" '/liborvasdk\.so\.1\.[0-9.]+$' '/liborvasdk\.so\.1$' '/share/orva/icu/icudt[0-9]+[lb]/orva_win_english\.cnv$'
has "$dev" '/include/orva/err\.h$' '/liborvasdk\.a$' '/liborvasdk\.so$' '/pkgconfig/orvasdk\.pc$' \
  '/cmake/orvasdk/orvasdkConfig\.cmake$'
dpkg-deb -c "$library" | grep -qE '/liborvasdk\.(a|so)$' && fail "the run-time package holds development files"
dpkg-deb -c "$driver" | grep -q '/include/' && fail "the driver package holds headers"

version=$(dpkg-deb -f "$library" Version)
for pkg in "$driver" "$dev"; do
  dpkg-deb -f "$pkg" Depends | grep -q "liborvasdk1 (= $version)" || fail "$(basename "$pkg") does not depend on liborvasdk1"
done
dpkg-deb -f "$library" Depends | grep -q libicu || fail "liborvasdk1 does not depend on ICU"
echo "packages: ok"
