#!/usr/bin/env bash
# Runs a command in a private mount namespace where the host's system folders
# are read-only and /tmp is a fresh tmpfs, so a path that escapes the system
# root fails instead of changing the machine.
set -euo pipefail
if [ "${ORVA_IN_JAIL:-}" = 1 ]; then exec "$@"; fi
exec unshare --mount --propagation private -- bash -c '
  set -e
  for d in /etc /usr /var /dev /opt; do
    [ -d "$d" ] || continue
    mount --bind "$d" "$d"
    mount -o remount,bind,ro "$d"
  done
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  export ORVA_IN_JAIL=1 TMPDIR=/tmp
  exec "$@"' jail "$@"
