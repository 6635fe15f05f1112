#!/usr/bin/env bash
# Builds interface_calls.c, a program that calls every function of the
# interface tables as they give it, as C with -Werror against the installed
# headers and shared library, then runs it with every symbol bound at load.
# Usage: interface_test.sh BUILD_DIR [EXTRA_CFLAGS]   (sanitizer flags of the build)
set -euo pipefail
extra=${2:-}
# shellcheck source=tests/install/staged_install.sh
. "$(dirname "$0")/staged_install.sh"

# shellcheck disable=SC2086 # word lists of flags
cc -std=c99 -pedantic -Wall -Wextra -Werror $extra "$here/interface_calls.c" -o "$work/interface_calls" \
  -Wl,-z,now -Wl,--no-as-needed $(pkg-config --cflags --libs orvasdk) || fail "interface_calls.c does not build"
readelf -d "$work/interface_calls" | grep -q 'Shared library: \[liborvasdk.so.1\]' ||
  fail "interface_calls does not link liborvasdk.so.1"
LD_LIBRARY_PATH=$libdir "$work/interface_calls" || fail "interface_calls does not load"
echo "interface of the installed library: ok"
