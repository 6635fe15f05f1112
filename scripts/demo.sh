#!/usr/bin/env bash
# A whole update on a simulated appliance: makes an old appliance in a temporary
# folder, builds an update package on it, runs updater with a live progress
# bar and shows what the run reported and what its migration changed.
# Usage: scripts/demo.sh [BUILD_DIR]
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
crond=""
# The cron daemon stand-in is this script's own child: it stops it.
stop_crond() { if [ -n "$crond" ]; then kill "$crond" 2>/dev/null || true; wait "$crond" 2>/dev/null || true; crond=""; fi; }
if [ "${ORVA_DEMO_KEEP:-}" = 1 ]; then
  trap 'stop_crond; echo "The appliance stays in $box"' EXIT
else
  trap 'stop_crond; rm -rf "$box" "$box.before"' EXIT
fi
# The files the migration steps of an old appliance change.
migrated=(/etc/orvainfo.conf /etc/crontab /etc/orvalocalbkp.conf /etc/rsyncd.conf /etc/rsyncd.secrets
          /etc/group /etc/passwd /etc/shadow)

if [ "$flash" = raw ]; then
  echo "== A simulated appliance: firmware 2.0 phase 3 build 710, a raw flash of 967 units of 16 KiB"
  "$sim" create "$box" --rawflash
  echo "== An update package: build 720, a kernel one unit larger than its partition, and hda1.tgz"
  package="$("$sim" package "$box" --build 720 --image zImage=0x1A4000 --hda1 65536)"
else
  echo "== A simulated appliance: firmware 2.0 phase 3 build 229, eight flash partitions"
  echo "   (old enough for every migration step), with the old firmware's settings:"
  echo "   an FTP passive range of 4465 ports, a USB backup job, a secret in clear text,"
  echo "   a mail group without admin, rsync without \"use chroot = no\""
  "$sim" create "$box" --build 229
  printf '%s\n' 'ftplowport="55536"' 'ftphighport="60000"' 'usbbkpshares=""' \
    'usbbkpid="20080115123045-1"' 'usbbkpresult="success"' >>"$box/etc/orvainfo.conf"
  printf '30\t2\t*\t*\t1,3\troot\t/usr/orva/bin/orvausbbkp\n' >>"$box/etc/crontab"
  printf '%s\n' 'root:kq0f2AoPBTv.E|0sasoZU=' 'admin:Qx7Yk1Aa|ab:c' >"$box/etc/rsyncd.secrets"
  sed -i 's/^smmsp:x:25:.*/smmsp:x:25:smmsp,nobody/' "$box/etc/group"
  sed -i '/^use chroot = no$/d' "$box/etc/rsyncd.conf"
  mkdir "$box.before"
  for f in "${migrated[@]}"; do
    [ -e "$box$f" ] || continue
    mkdir -p "$box.before$(dirname "$f")"
    cp -p "$box$f" "$box.before$f"
  done
  echo "== An update package: firmware 2.0 phase 3 build 720 with a new kernel, ram disk and hda1.tgz"
  package="$("$sim" package "$box" --build 720 --image zImage=0x1B0000 --image rd.bin=0x2E0000 --hda1 65536)"
fi
echo "   $package"

echo "== The appliance's cron daemon: a stand-in that records each signal to reread /etc/crontab"
"$sim" crond "$box" &
crond=$!
for _ in $(seq 100); do [ -s "$box/var/run/crond.pid" ] && break; sleep 0.05; done

echo "== updater, started from the package folder"
# What the commands it runs print (dd's counts) would break the progress bar.
ORVA_ROOT="$box" "$package/updater" >"$box/updater.out" 2>&1 &
pid=$!
# The watch ends with the run's result; the exit status below is the run's own.
"$sim" watch "$box" --pid "$pid" || true
status=0
wait "$pid" || status=$?
stop_crond

echo
echo "== Result: $("$sim" result "$status")"
if [ "$flash" = raw ]; then
  echo
  echo "== The kernel's partition table now (size and data length in bytes)"
  grep '^raw\.[0-9]' "$box/sys/orva-sim.conf"
fi
if [ "$flash" = nor ]; then
  echo
  echo "== What the migration changed"
  for f in "${migrated[@]}"; do
    before="$box.before$f"
    [ -e "$before" ] || before=/dev/null
    diff -u --label "$f (before)" --label "$f (after)" "$before" "$box$f" || true
  done
  echo
  echo "== The media database step's commands (the database tools are stand-ins that record them)"
  grep -E '^/(bin/su|usr/orva/pgsql|usr/orva/bin/orvaindex|usr/orva/etc/rc.d/S20pgsql)' "$box/var/log/commands.log" || true
  echo "   and the dumps it left for the new firmware (/volume1/@pgsql_upgrade):"
  ls -l "$box/volume1/@pgsql_upgrade" | sed -n 's/^/   /; 2,$p'
fi
echo
echo "== What the cron daemon stand-in received (/var/log/crond.log)"
if [ -s "$box/var/log/crond.log" ]; then
  sed 's/^/   /' "$box/var/log/crond.log"
  echo "   Each crontab change of the migration (the backup job moved to its new command) tells"
  echo "   crond to reread the file through its pid file; two signals sent close together may"
  echo "   arrive as one. Without a cron daemon the system log would say \"Failed to hup crond\"."
else
  echo "   (nothing: no crontab line changed)"
fi
echo
echo "== Update log (/var/log/orvaupdate.log)"
cat "$box/var/log/orvaupdate.log" 2>/dev/null || echo "(none)"
echo
echo "== Message file (/tmp/update.message)"
if [ -s "$box/tmp/update.message" ]; then cat "$box/tmp/update.message"; else echo "(empty: nothing for the user)"; fi
echo
echo "== System log lines (/var/log/messages)"
if [ "$flash" = nor ]; then
  echo "   Expected on a freshly made appliance: \"dbopen failed.\" with errno 2. The share record"
  echo "   store (/tmp/.db.orvashare) does not exist before its first use, here by the local-backup"
  echo "   migration, which reads the shares: the library logs the failed first open, as it is"
  echo "   specified to, then builds the store from the SMB configuration."
fi
cat "$box/var/log/messages" 2>/dev/null || echo "(none)"
echo
echo "== What the commands updater ran printed"
cat "$box/updater.out"
