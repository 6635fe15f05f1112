#!/usr/bin/env bash
# Compiles, for the appliance's 32-bit big-endian PowerPC, the sources that
# hold the kernel request numbers and the on-flash records, as an appliance
# build has them (no emulated kernel), so that their static checks of the
# published values run. Nothing is linked: the libraries are not needed.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=${POWERPC_CXX:-powerpc-linux-gnu-g++}
macros=$(echo | "$cxx" -dM -E -x c++ -)
for m in "__powerpc__ 1" "__BIG_ENDIAN__ 1" "__SIZEOF_LONG__ 4"; do
  grep -qx "#define $m" <<<"$macros" || { echo "check-powerpc: $cxx is not a 32-bit big-endian PowerPC compiler" >&2; exit 1; }
done
sources=(sdk/platform/*.cpp sdk/mtd/*.cpp updater/patch_plan.cpp updater/fis_recover.cpp updater/flash_write.cpp)
failed=0
for src in "${sources[@]}"; do
  case $src in *_test.cpp | *_bench.cpp) continue ;; esac
  if "$cxx" -std=c++20 -Wall -Wextra -Wshadow -Wconversion -Wno-unused-parameter -Werror \
       -Isdk -Isdk/include -Iupdater -DORVA_EMULATED_KERNEL=0 -c "$src" -o /dev/null; then
    echo "powerpc: $src"
  else
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "check-powerpc: every source compiles for PowerPC" || exit 1
