#!/usr/bin/env bash
# Runs a command in a private mount namespace where the host's system folders
# are read-only and /tmp is a fresh tmpfs, so a path that escapes the system
# root fails instead of changing the machine. The project folder (with its
# build folders) stays reachable and writable wherever the clone lives, /tmp
# included.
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
  for d in /etc /usr /var /dev /opt; do
    [ -d "$d" ] || continue
    mount --bind "$d" "$d"
    mount -o remount,bind,ro "$d"
  done
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  mkdir -p "$top"
  mount --bind /mnt/project "$top"
  cd "$top"
  export ORVA_IN_JAIL=1 TMPDIR=/tmp
  exec "$@"' jail "$top" "$@"
