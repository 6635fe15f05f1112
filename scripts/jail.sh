#!/usr/bin/env bash
# Runs a command in a private mount namespace where "/" and every file
# system under it are read-only, except a fresh tmpfs on /tmp and the
# project folder (with its build folders), wherever the clone lives, /tmp
# included. A path that escapes the system root then fails instead of
# changing the machine.
set -euo pipefail
if [ "${ORVA_IN_JAIL:-}" = 1 ]; then exec "$@"; fi
top=$(cd "$(dirname "$0")/.." && pwd -P)
exec unshare --mount --propagation private -- bash -c '
  set -e
  top=$1; shift
  # Stage the project folder first, while its path still leads to it.
  mount -t tmpfs tmpfs /mnt
  mkdir /mnt/project
  mount --bind "$top" /mnt/project
  # Read-only: the root and every mount below it but the kernel'"'"'s own
  # (/proc, /sys) and the staging place.
  for mp in $(awk "{print \$5}" /proc/self/mountinfo); do
    case "$mp" in /proc|/proc/*|/sys|/sys/*|/mnt|/mnt/*) continue ;; esac
    mount -o remount,bind,ro "$mp" || { echo "jail: cannot make $mp read-only" >&2; exit 1; }
  done
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  mkdir -p "$top"
  mount --bind /mnt/project "$top"
  cd "$top"
  export ORVA_IN_JAIL=1 TMPDIR=/tmp
  exec "$@"' jail "$top" "$@"
