#!/usr/bin/env bash
# A whole update on a simulated appliance: makes the appliance in a temporary
# folder, builds an update package on it, runs updater with a live progress
# bar and shows what the run reported. Usage: scripts/demo.sh [BUILD_DIR]
# [nor|raw] (raw: a raw-flash appliance, whose flash the kernel partitions;
# ORVA_DEMO_KEEP=1 keeps the appliance folder for a look afterwards).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
flash="${2:-nor}"
case "$flash" in nor|raw) ;; *) echo "demo: the flash is nor or raw, not $flash" >&2; exit 2 ;; esac
sim="$build/orva-sim"
for tool in "$sim" "$build/updater"; do
  [ -x "$tool" ] || { echo "demo: $tool is missing; run 'make build' first" >&2; exit 1; }
done

box="$(mktemp -d "${TMPDIR:-/tmp}/orva-demo.XXXXXX")"
if [ "${ORVA_DEMO_KEEP:-}" = 1 ]; then
  trap 'echo "The appliance stays in $box"' EXIT
else
  trap 'rm -rf "$box"' EXIT
fi

if [ "$flash" = raw ]; then
  echo "== A simulated appliance: firmware 2.0 phase 3 build 710, a raw flash of 967 units of 16 KiB"
  "$sim" create "$box" --rawflash
  echo "== An update package: build 720, a kernel one unit larger than its partition, and hda1.tgz"
  package="$("$sim" package "$box" --build 720 --image zImage=0x1A4000 --hda1 65536)"
else
  echo "== A simulated appliance: firmware 2.0 phase 3 build 710, eight flash partitions"
  "$sim" create "$box"
  echo "== An update package: firmware 2.0 phase 3 build 720 with a new kernel, ram disk and hda1.tgz"
  package="$("$sim" package "$box" --build 720 --image zImage=0x1B0000 --image rd.bin=0x2E0000 --hda1 65536)"
fi
echo "   $package"

echo "== updater, started from the package folder"
# What the commands it runs print (dd's counts) would break the progress bar.
ORVA_ROOT="$box" "$package/updater" >"$box/updater.out" 2>&1 &
pid=$!
"$sim" watch "$box" --pid "$pid" || echo "(no progress record)"
status=0
wait "$pid" || status=$?

echo
echo "== Result: $("$sim" result "$status")"
if [ "$flash" = raw ]; then
  echo
  echo "== The kernel's partition table now (size and data length in bytes)"
  grep '^raw\.[0-9]' "$box/sys/orva-sim.conf"
fi
echo
echo "== Update log (/var/log/orvaupdate.log)"
cat "$box/var/log/orvaupdate.log" 2>/dev/null || echo "(none)"
echo
echo "== Message file (/tmp/update.message)"
if [ -s "$box/tmp/update.message" ]; then cat "$box/tmp/update.message"; else echo "(empty: nothing for the user)"; fi
echo
echo "== System log lines (/var/log/messages)"
cat "$box/var/log/messages" 2>/dev/null || echo "(none)"
echo
echo "== What the commands updater ran printed"
cat "$box/updater.out"
