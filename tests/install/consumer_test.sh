#!/usr/bin/env bash
# Installs the build into a fresh folder and checks it as a Debian library
# consumer sees it: the layout, the SONAME, each public header compiled
# alone as C99 with -pedantic, and a C program built through pkg-config
# (shared and static) and through the CMake package, then run.
# Usage: consumer_test.sh BUILD_DIR [EXTRA_CFLAGS]   (sanitizer flags of the build)
set -euo pipefail
extra=${2:-}
# shellcheck source=tests/install/staged_install.sh
. "$(dirname "$0")/staged_install.sh"
for f in sbin/updater bin/orva-sim include/orva/err.h include/orva/codepage.h \
         share/man/man8/updater.8.gz share/man/man1/orva-sim.1.gz; do
  [ -e "$stage/$f" ] || fail "missing $f"
done
for f in liborvasdk.a liborvasdk.so pkgconfig/orvasdk.pc cmake/orvasdk/orvasdkConfig.cmake \
         cmake/orvasdk/orvasdkTargets.cmake; do
  [ -e "$libdir/$f" ] || fail "missing ${libdir#"$stage"/}/$f"
done
[ -x "$stage/sbin/updater" ] && [ -x "$stage/bin/orva-sim" ] || fail "programs not executable"
soname=$(readelf -d "$libdir/liborvasdk.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = liborvasdk.so.1 ] || fail "SONAME is '$soname'"
[ "$(readlink "$libdir/liborvasdk.so")" = liborvasdk.so.1 ] || fail "liborvasdk.so does not name the SONAME"
[ -e "$libdir/$soname" ] || fail "no $soname"
converters=$(find "$stage/share/orva/icu" -name 'orva_*.cnv' | wc -l)
[ "$converters" -eq "$(grep -c '^[a-z]' "$here/../../sdk/encoding/codepages.txt")" ] ||
  fail "$converters code-page converters installed"
for page in "$stage"/share/man/man*/*.gz; do
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot format $page"
  [ -z "$warnings" ] || fail "$page: $warnings"
done

cflags=$(pkg-config --cflags orvasdk)
for header in "$stage"/include/orva/*.h; do
  echo "#include <orva/$(basename "$header")>" |
    cc -std=c99 -pedantic -Wall -Wextra -Werror $cflags -fsyntax-only -x c - ||
    fail "$(basename "$header") does not compile as C99"
done

mkdir "$work/files"
# shellcheck disable=SC2086 # word lists of flags
cc -std=c99 -pedantic -Wall -Wextra -Werror $extra "$here/consumer.c" -o "$work/consumer" \
  $(pkg-config --cflags --libs orvasdk)
[ "$(readelf -d "$work/consumer" | grep -c 'Shared library: \[liborvasdk.so.1\]')" = 1 ] ||
  fail "the consumer does not link liborvasdk.so.1"
LD_LIBRARY_PATH=$libdir ORVA_ROOT=$work/files "$work/consumer" "$work/files"
resolved=$(LD_LIBRARY_PATH=$libdir ldd "$work/consumer" | awk '$1 == "liborvasdk.so.1" {print $3}')
[ "$resolved" = "$libdir/liborvasdk.so.1" ] || fail "liborvasdk.so.1 resolved to '$resolved'"

# shellcheck disable=SC2086
cc -std=c99 $extra "$here/consumer.c" -o "$work/consumer-static" $cflags \
  -L"$libdir" -Wl,-Bstatic -lorvasdk -Wl,-Bdynamic $(pkg-config --static --libs orvasdk | sed 's/-lorvasdk//')
readelf -d "$work/consumer-static" | grep -q liborvasdk && fail "the static consumer needs the shared library"
rm -f "$work/files/consumer.conf"
ORVA_ROOT=$work/files "$work/consumer-static" "$work/files"

cmake -S "$here/cmake_consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$stage" \
  -DCMAKE_C_FLAGS="$extra" -DCONSUMER_SOURCE="$here/consumer.c" >/dev/null
cmake --build "$work/cmake" >/dev/null
rm -f "$work/files/consumer.conf"
ORVA_ROOT=$work/files "$work/cmake/consumer" "$work/files"
echo "installed library: ok"
